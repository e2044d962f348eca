// Reading the source without copies: a view shows the bytes a copy reads,
// a conversion through views is the one through copies, and a file cut
// short under its map fails as a file cut short under a read does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "run_driver.h"
#include "test_support.h"

namespace boxlift {
namespace {

namespace fs = std::filesystem;

// The same bytes as a MemorySource, shown through no view: every pass
// reads them with copies.
class CopiedSource final : public ByteSource {
 public:
  explicit CopiedSource(std::string bytes) : inner_(std::move(bytes)) {}
  uint64_t size() override { return inner_.size(); }
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    return inner_.readAt(offset, buffer, count);
  }
  bool readFailed() const override { return inner_.readFailed(); }

 private:
  MemorySource inner_;
};

class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& bytes) {
    path_ = fs::temp_directory_path() / ("boxlift-source-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter_++) + ".txt");
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TemporaryFile() { fs::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// A document of every kind of frame the passes look for, and prose,
// repeated until it is `size` bytes or more: large enough that the passes
// read it through views, with ends of lines and tables at every distance
// from the ends of the windows.
std::string everyFrame(size_t size) {
  std::mt19937 random(7);
  std::string text;
  for (int n = 0; text.size() < size; ++n) {
    const std::string k = std::to_string(random() % 100000);
    switch (random() % 7) {
      case 0:
        text += "┌────┬──────────┐\n│ id │ name     │\n├────┼──────────┤\n│ " + k + " │ 名前 " + k +
                " │\n│ 2  │ NULL     │\n└────┴──────────┘\n";
        break;
      case 1:
        text += "| a | b |\n|---|:-:|\n| " + k + " | x |\n\n";
        break;
      case 2:
        text += "+----+-----+\n| id | v   |\n+====+=====+\n| " + k + " | w |\n+----+-----+\n";
        break;
      case 3:
        text += "-[ RECORD " + std::to_string(n) + " ]-\nid   | " + k + "\nname | n\n\n";
        break;
      case 4:
        text += "  id    name\n  ----  ------\n  " + k + "   x\n  2     y\n\n";
        break;
      case 5:
        text += "╔══╦═══╗\n║" + k + "║ z ║\n╚══╩═══╝\n";
        break;
      default:
        text += "prose line " + k + " with | a bar and + a plus\n";
        break;
    }
  }
  return text;
}

struct Outcome {
  Result code;
  std::string console;
  std::string html;
};

// Without the single-byte capacities, which the document of many small
// tables would pass.
Outcome convert(ByteSource& source) {
  MemorySource settings(test::settingsText());
  MemorySink destination;
  StringConsole console;
  RunTables tables;
  const Result code =
      convertFiles(settings, source, destination, console, tables, SourceEncoding::kAuto, /*noLimits=*/true);
  return {code, console.text(), destination.bytes()};
}

TEST(SourceViews, AConversionThroughViewsIsTheOneThroughCopies) {
  const std::string utf8 = everyFrame(600'000);
  // A single-byte document: its box frames alone are read.
  std::string boxes;
  while (boxes.size() < 400'000) boxes += test::cp866("┌──┬───┐\n│ab│cde│\n└──┴───┘\nтекст\n");
  for (const std::string* text : std::vector<const std::string*>{&utf8, &boxes}) {
    CopiedSource copied(*text);
    const Outcome expected = convert(copied);
    ASSERT_EQ(expected.code, Result::kOk) << expected.console.substr(0, 300);
    MemorySource memory(*text);
    const Outcome viewed = convert(memory);
    EXPECT_EQ(viewed.code, expected.code);
    EXPECT_EQ(viewed.console, expected.console);
    EXPECT_TRUE(viewed.html == expected.html);
    // A file large enough to be mapped.
    TemporaryFile file(*text);
    FileSource mapped;
    ASSERT_TRUE(mapped.open(file.path()));
    const Outcome fromFile = convert(mapped);
    EXPECT_EQ(fromFile.code, expected.code);
    EXPECT_EQ(fromFile.console, expected.console);
    EXPECT_TRUE(fromFile.html == expected.html);
  }
}

TEST(SourceViews, ViewsAndReadsShowTheFilesBytes) {
  // One file too small to be mapped, one mapped and kept whole, one mapped
  // whose pages are let go as it is read.
  for (const size_t size : {size_t{200'000}, size_t{1'500'000}, size_t{17} << 20}) {
    const bool mapped = size > 256 * 1024;
    std::string bytes(size, '\0');
    std::mt19937 random(static_cast<unsigned>(size));
    for (char& b : bytes) b = static_cast<char>(random());
    TemporaryFile file(bytes);
    FileSource source;
    ASSERT_TRUE(source.open(file.path()));
    const std::vector<uint64_t> offsets = {0, 1, 4095, 4096, 65535, 65536, 65537, size / 2, size - 70'000,
                                           size - 4097, size - 100, size - 64, size - 1, size};
    for (const uint64_t offset : offsets) {
      for (const size_t count : {size_t{1}, size_t{32}, size_t{4096}, size_t{4097}, size_t{65536}}) {
        SCOPED_TRACE("size " + std::to_string(size) + ", " + std::to_string(count) + " bytes at " +
                     std::to_string(offset));
        const size_t expected = offset >= size ? 0 : std::min<size_t>(count, size - offset);
        std::vector<uint8_t> copy(count);
        ASSERT_EQ(source.readAt(offset, copy.data(), count), expected);
        EXPECT_EQ(std::memcmp(copy.data(), bytes.data() + offset, expected), 0);
        if (const uint8_t* shown = source.view(offset, count)) {
          ASSERT_GE(size - offset, count + ByteSource::kViewSlack);
          EXPECT_EQ(std::memcmp(shown, bytes.data() + offset, count + ByteSource::kViewSlack), 0);
        } else {
          // Only a small file, or the bytes near the end, are not shown.
          EXPECT_TRUE(!mapped || size - std::min<uint64_t>(offset, size) < count + ByteSource::kViewSlack);
        }
      }
    }
    if (mapped) {
      // Views stay valid after their pages are let go, which reads of a few
      // MiB bring about in a file larger than those kept whole.
      const uint8_t* first = source.view(0, 65536);
      ASSERT_NE(first, nullptr);
      std::vector<uint8_t> copy(65536);
      for (int round = 0; round < 8; ++round) {
        for (uint64_t at = 0; at + 65536 + ByteSource::kViewSlack <= size; at += 65536) {
          ASSERT_NE(source.view(at, 65536), nullptr);
          source.readAt(at, copy.data(), copy.size());
        }
      }
      EXPECT_EQ(std::memcmp(first, bytes.data(), 65536), 0);
    }
    EXPECT_FALSE(source.readFailed());
    EXPECT_TRUE(source.stillWhole());
  }
}

TEST(SourceViews, AFileCutUnderItsMapFailsAsCutShort) {
  const std::string bytes(2 << 20, 'x');
  TemporaryFile file(bytes);
  FileSource source;
  ASSERT_TRUE(source.open(file.path()));
  const uint8_t* shown = source.view(1 << 20, 4096);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown[0], 'x');
  EXPECT_FALSE(source.readFailed());
  fs::resize_file(file.path(), 100);
  // The page is gone with the file's end: the read goes on, on zeros,
  // instead of ending the program, and the run is told.
  int sum = 0;
  for (size_t k = 0; k < 4096; ++k) sum += shown[k];
  EXPECT_EQ(sum, 0);
  EXPECT_TRUE(source.readFailed());
  EXPECT_EQ(source.failure(), "The file got shorter while it was read");
  source.close();

  // A cut within the page that holds the new end shows zeros without a
  // fault: the size tells.
  TemporaryFile other(bytes);
  FileSource second;
  ASSERT_TRUE(second.open(other.path()));
  ASSERT_NE(second.view(0, 4096), nullptr);
  EXPECT_FALSE(second.readFailed());
  fs::resize_file(other.path(), 100);
  EXPECT_TRUE(second.readFailed());
  EXPECT_EQ(second.failure(), "The file got shorter while it was read");
}

}  // namespace
}  // namespace boxlift
