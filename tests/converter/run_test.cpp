// The run's failures around its files: read errors that must never pass as
// the end of the data, and the destination that only takes the output when
// the run keeps it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "destination_file.h"
#include "run_driver.h"
#include "test_support.h"

namespace boxlift {
namespace {

namespace fs = std::filesystem;
using test::settingsText;

std::string twoTables() {
  return test::document(
      {"┌──┬──┐", "│ab│cd│", "└──┴──┘", "prose between", "╔══╗", "║xy║", "╚══╝"});
}

struct Outcome {
  Result code;
  std::string console;
  std::string html;
};

Outcome convert(MemorySource& settings, MemorySource& source) {
  MemorySink destination;
  StringConsole console;
  RunTables tables;
  Result code = convertFiles(settings, source, destination, console, tables);
  return {code, console.text(), destination.bytes()};
}

TEST(ReadFailures, AnyFailedReadOfTheSourceStopsTheRun) {
  const std::string text = twoTables();
  MemorySource settings0(settingsText());
  MemorySource whole(text);
  const Outcome full = convert(settings0, whole);
  ASSERT_EQ(full.code, Result::kOk) << full.console;
  for (uint64_t at = 0; at <= text.size(); ++at) {
    MemorySource settings(settingsText());
    MemorySource source(text, at);
    const Outcome o = convert(settings, source);
    if (at == text.size()) {
      // Failing where the data ends anyway is no failure: the same run.
      EXPECT_EQ(o.code, Result::kOk);
      EXPECT_EQ(o.html, full.html);
      continue;
    }
    // Pass 1 reads every byte, so the failure is met there, whatever it
    // would otherwise have found: no tables are written, no OK is printed.
    EXPECT_EQ(o.code, Result::kReadFailed) << "offset " << at;
    EXPECT_TRUE(o.console.ends_with("\rPass 1... ")) << "offset " << at << ": " << o.console;
    EXPECT_EQ(o.html, "") << "offset " << at;
  }
}

TEST(ReadFailures, AFailedReadOfTheSettingsFilePrintsNoLineMessage) {
  const std::string text = settingsText();
  for (uint64_t at = 0; at < text.size(); ++at) {
    MemorySource settings(text, at);
    MemorySource source(twoTables());
    const Outcome o = convert(settings, source);
    EXPECT_EQ(o.code, Result::kReadFailed) << "offset " << at;
    EXPECT_EQ(o.console, "") << "offset " << at;
  }
}

class DestinationFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("boxlift-destination-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir_)) all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path dir_;
};

TEST_F(DestinationFileTest, TheOutputTakesTheNameOnlyWhenKept) {
  struct Case {
    const char* name;
    bool existing;
    bool keep;
    const char* expected;  // null: no destination
  };
  const Case cases[] = {
      {"kept, new", false, true, "<table>"},
      {"kept over an earlier output", true, true, "<table>"},
      {"dropped, new", false, false, nullptr},
      {"dropped, earlier output stays", true, false, "old"},
  };
  // Beside the destination, or held aside as where the folder takes no
  // temporary file: the name shows the same at every step.
  for (const bool temporary : {true, false})
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string out = path("out.html");
    if (c.existing) put(out, "old");
    {
      DestinationFile destination;
      ASSERT_TRUE(destination.open(out, temporary)) << c.name;
      EXPECT_EQ(destination.mode(), temporary ? DestinationFile::Mode::kReplace : DestinationFile::Mode::kHeldAside)
          << c.name;
      ASSERT_TRUE(destination.write("<table>", 7));
      // Until the end the name still shows the earlier state.
      EXPECT_EQ(contents(out), c.existing ? "old" : "") << c.name;
      if (c.keep) {
        EXPECT_TRUE(destination.keep()) << c.name;
      } else {
        destination.drop();
      }
    }
    const std::vector<std::string> expectedNames =
        c.expected == nullptr ? std::vector<std::string>{} : std::vector<std::string>{"out.html"};
    EXPECT_EQ(names(), expectedNames) << c.name;
    if (c.expected != nullptr) EXPECT_EQ(contents(out), c.expected) << c.name;
  }
}

TEST_F(DestinationFileTest, AnOutputHeldAsideIsCopiedIntoTheSameFile) {
  // A copy, not a rename: a hard link to the destination sees the output,
  // and a longer old file is cut to the output's length.
  const std::string out = path("out.html");
  put(out, std::string(100000, 'o'));
  fs::create_hard_link(out, path("other-name.html"));
  std::string big(70000, 'n');
  DestinationFile destination;
  ASSERT_TRUE(destination.open(out, false));
  ASSERT_TRUE(destination.write(big.data(), big.size()));
  ASSERT_TRUE(destination.keep());
  EXPECT_EQ(contents(path("other-name.html")), big);
  EXPECT_EQ(names(), (std::vector<std::string>{"other-name.html", "out.html"}));
}

#ifndef _WIN32
TEST_F(DestinationFileTest, ALinkToNoFileGetsItsTargetOnlyWhenKept) {
  fs::create_directories(dir_ / "real");
  fs::create_symlink("real/out.html", dir_ / "link1.html");
  fs::create_symlink("link1.html", dir_ / "link2.html");
  for (const bool keep : {false, true}) {
    DestinationFile destination;
    ASSERT_TRUE(destination.open(path("link2.html")));
    ASSERT_TRUE(destination.write("<table>", 7));
    if (keep) {
      ASSERT_TRUE(destination.keep());
    } else {
      destination.drop();
    }
    EXPECT_EQ(fs::exists(dir_ / "real" / "out.html"), keep);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link1.html"));
    EXPECT_EQ(names(), (std::vector<std::string>{"link1.html", "link2.html", "real"}));
  }
  EXPECT_EQ(contents(path("real/out.html")), "<table>");
  // A loop of links leads nowhere.
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  DestinationFile looped;
  EXPECT_FALSE(looped.open(path("loop-a")));
  EXPECT_EQ(looped.reason(), std::strerror(ELOOP));
}
#endif

TEST_F(DestinationFileTest, NamesThatLeadNowhereAreRefusedWithTheirReason) {
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {"", ENOENT},
      {path("no/such/folder/out.html"), ENOENT},
  };
  for (const Case& c : cases) {
    DestinationFile destination;
    EXPECT_FALSE(destination.open(c.name)) << c.name;
    EXPECT_EQ(destination.reason(), std::strerror(c.error)) << c.name;
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(DestinationFileTest, AnOutputNeitherKeptNorDroppedIsDropped) {
  const std::string out = path("out.html");
  put(out, "old");
  {
    DestinationFile destination;
    ASSERT_TRUE(destination.open(out));
    ASSERT_TRUE(destination.write("new", 3));
  }
  EXPECT_EQ(names(), std::vector<std::string>{"out.html"});
  EXPECT_EQ(contents(out), "old");
}

TEST_F(DestinationFileTest, ABufferLargerWriteIsKeptWhole) {
  const std::string out = path("out.html");
  std::string big(200 * 1024 + 17, 'x');
  for (size_t i = 0; i < big.size(); i += 101) big[i] = static_cast<char>('a' + i % 26);
  DestinationFile destination;
  ASSERT_TRUE(destination.open(out));
  ASSERT_TRUE(destination.write(big.data(), 3));
  ASSERT_TRUE(destination.write(big.data() + 3, big.size() - 3));
  ASSERT_TRUE(destination.keep());
  EXPECT_EQ(contents(out), big);
}

TEST_F(DestinationFileTest, ReadOnlyDestinationIsRefusedAndNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const std::string out = path("out.html");
  put(out, "old");
  fs::permissions(out, fs::perms::owner_read);
  DestinationFile destination;
  EXPECT_FALSE(destination.open(out));
  EXPECT_EQ(contents(out), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"out.html"});
}

TEST_F(DestinationFileTest, NonRegularDestinationsAreWrittenInPlace) {
  DestinationFile device;
  ASSERT_TRUE(device.open("/dev/null"));
  EXPECT_EQ(device.mode(), DestinationFile::Mode::kInPlace);
  EXPECT_TRUE(device.write("x", 1));
  EXPECT_TRUE(device.keep());
  DestinationFile folder;
  EXPECT_FALSE(folder.open(dir_.string()));
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace boxlift

namespace boxlift {
namespace {

// The pass-4 percentages the console shows, in order.
std::vector<long> pass4Percentages(const std::string& console) {
  std::vector<long> shown;
  const std::string label = "\rPass 4... ";
  for (size_t at = console.find(label); at != std::string::npos; at = console.find(label, at + 1)) {
    const size_t digits = at + label.size();
    if (digits < console.size() && console[digits] >= '0' && console[digits] <= '9') {
      shown.push_back(std::stol(console.substr(digits)));
    }
  }
  return shown;
}

TEST(Progress, ALineWrittenAgainIsTheLineFormattedAfresh) {
  // A progress line repeated for the same pass and percentage is written
  // again as kept: it matches what a console that never printed one writes,
  // when the pass or the percentage alone changes too, and at the extremes.
  const std::vector<std::pair<int, long>> calls = {
      {1, 0}, {1, 0}, {1, 7}, {2, 7}, {2, 7}, {3, 7}, {3, 100}, {3, 100}, {3, -5}, {3, -5},
      {9, 123456789}, {9, LONG_MAX}, {9, LONG_MAX}, {4, LONG_MIN}, {4, LONG_MIN}, {4, 0}, {1, 0}};
  StringConsole kept;
  std::string fresh;
  for (const auto& [pass, percent] : calls) {
    kept.progress(pass, percent);
    StringConsole once;
    once.progress(pass, percent);
    fresh += once.text();
  }
  EXPECT_EQ(kept.text(), fresh);
  EXPECT_NE(fresh.find("\rPass 3... 100%\rPass 3... 100%\rPass 3... -5%"), std::string::npos);
}

TEST(Progress, ARunOfLinesIsWrittenAsThatManyLines) {
  // A run is written once and then in copies: what as many calls write,
  // for no line, one, runs of every length around the copies' room, and
  // lines of every width (LONG_MIN's is the widest).
  const std::vector<std::pair<int, long>> lines = {{3, 0}, {3, 7}, {3, 100}, {9, LONG_MIN}, {3, 7}};
  for (const uint32_t times : {0u, 1u, 2u, 31u, 32u, 33u, 40u, 41u, 1000u}) {
    StringConsole runs;
    StringConsole calls;
    for (const auto& [pass, percent] : lines) {
      runs.progressRun(pass, percent, times);
      for (uint32_t k = 0; k < times; ++k) calls.progress(pass, percent);
    }
    EXPECT_EQ(runs.text(), calls.text()) << times;
  }
}

TEST(Progress, ATallRowOfAnUnboundedSourceMovesPassFour) {
  // A header over one body row of 9000 lines: by rows the percentage would
  // stand at 0 while nearly all the text is read. A UTF-8 source shows it
  // by lines instead; a CP866 source keeps its percentage by rows.
  std::string utf8 = "┌────┬────┐\n│ id │ v  │\n├────┼────┤\n";
  for (int i = 0; i < 9000; ++i) utf8 += "│ " + std::to_string(i % 100) + (i % 100 < 10 ? " " : "") + " │ x  │\n";
  utf8 += "└────┴────┘\n";
  for (const bool unbounded : {true, false}) {
    MemorySource settings(settingsText());
    MemorySource source(unbounded ? utf8 : test::recode(utf8, "UTF-8", "CP866"));
    MemorySink destination;
    StringConsole console;
    RunTables tables;
    ASSERT_EQ(convertFiles(settings, source, destination, console, tables,
                           unbounded ? SourceEncoding::kUtf8 : SourceEncoding::kCp866),
              Result::kOk);
    const std::vector<long> shown = pass4Percentages(console.text());
    if (unbounded) {
      EXPECT_GE(shown.size(), 5u);
      EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
      EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "each value once";
      EXPECT_GE(shown.back(), 80);
    } else {
      EXPECT_EQ(shown, (std::vector<long>{0, 50}));
    }
  }
}

}  // namespace
}  // namespace boxlift
