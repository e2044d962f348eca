// Where "[name]" settings are found, and the console's view of the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "settings_lookup.h"
#include "test_support.h"

namespace boxlift {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Candidates come in a fixed order: the program's own folder, then "boxlift" under the per-user
// folder, then "share/boxlift" under the parent of the program's folder. For "/opt/bx/bin/boxlift"
// the program folder is "/opt/bx/bin" and its parent is "/opt/bx", which gives the first and third
// expected paths.
TEST(SettingsLookup, CandidatesBesideTheProgramThenPerUserThenShared) {
  // One slash, 250 letters and one slash; with "bin/boxlift" after it the program path passes 255
  // characters, so only the per-user place remains.
  const std::string longFolder = "/" + std::string(250, 'd') + "/";
  struct Case {
    const char* what;
    std::string name, executable, configHome;
    Paths expected;
  };
  // Trailing slashes of the per-user folder collapse to one, and an empty per-user folder drops
  // that place. A name without both brackets, or with nothing between them, yields no candidates.
  const Case cases[] = {
      {"installed", "[a.ini]", "/opt/bx/bin/boxlift", "/home/u/.config",
       {"/opt/bx/bin/a.ini", "/home/u/.config/boxlift/a.ini", "/opt/bx/share/boxlift/a.ini"}},
      {"separators at the end of the per-user folder", "[a.ini]", "/usr/bin/boxlift", "/cfg//",
       {"/usr/bin/a.ini", "/cfg/boxlift/a.ini", "/usr/share/boxlift/a.ini"}},
      {"program in the root folder", "[a.ini]", "/boxlift", "/",
       {"/a.ini", "/boxlift/a.ini", "/share/boxlift/a.ini"}},
      {"no per-user folder", "[a.ini]", "/usr/bin/boxlift", "", {"/usr/bin/a.ini", "/usr/share/boxlift/a.ini"}},
      // An unknown program folder is never replaced by the current folder.
      {"program path unknown", "[a.ini]", "", "/c", {"/c/boxlift/a.ini"}},
      {"program path without a folder", "[a.ini]", "boxlift", "/c", {"/c/boxlift/a.ini"}},
      {"program path over 255 characters", "[a.ini]", longFolder + "bin/boxlift", "/c", {"/c/boxlift/a.ini"}},
      // 250 + 2 + 3 = 255 characters fit beside the program; the shared
      // place is shorter than that and fits too.
      {"exactly 255 characters", "[" + std::string(3, 'n') + "]", "/" + std::string(250, 'd') + "/x", "",
       {"/" + std::string(250, 'd') + "/nnn", "/share/boxlift/nnn"}},
      {"256 characters", "[" + std::string(4, 'n') + "]", "/" + std::string(250, 'd') + "/x", "",
       {"/share/boxlift/nnnn"}},
      {"plain name", "a.ini", "/usr/bin/boxlift", "/c", {}},
      {"empty brackets", "[]", "/usr/bin/boxlift", "/c", {}},
      {"opening bracket only", "[a.ini", "/usr/bin/boxlift", "/c", {}},
      {"closing bracket only", "a.ini]", "/usr/bin/boxlift", "/c", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settingsCandidates(c.name, {c.executable, c.configHome}), c.expected) << c.what;
  }
}

// Builds an install layout under a per-process temporary folder: prefix/bin is the program folder,
// prefix/share/boxlift the shared place and config/boxlift the per-user place. The program file in
// places_ is never created.
class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart, and remove_all clears whatever an
    // interrupted earlier run left behind.
    root_ = fs::temp_directory_path() / ("boxlift-lookup-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* folder : {"prefix/bin", "prefix/share/boxlift", "config/boxlift"}) {
      fs::create_directories(root_ / folder);
    }
    places_ = {(root_ / "prefix/bin/boxlift").string(), (root_ / "config").string()};
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes a one-byte file and returns its full path, the form that resolveSettingsName is
  // expected to give back.
  std::string put(const std::string& relative) {
    std::ofstream(root_ / relative) << "x";
    return (root_ / relative).string();
  }

  fs::path root_;
  SettingsPlaces places_;
};

// The file sits in all three places. Each round expects the highest-ranking copy still present,
// then deletes it so that the next place must win: beside the program, then per-user, then shared.
TEST_F(SettingsFiles, TheFirstPlaceThatHoldsTheFileWins) {
  const std::string shared = put("prefix/share/boxlift/s.ini");
  const std::string user = put("config/boxlift/s.ini");
  const std::string beside = put("prefix/bin/s.ini");
  std::string resolved;
  for (const std::string& expected : {beside, user, shared}) {
    ASSERT_TRUE(resolveSettingsName("[s.ini]", places_, resolved));
    EXPECT_EQ(resolved, expected);
    fs::remove(expected);
  }
  // Found nowhere: the name stays as given.
  EXPECT_FALSE(resolveSettingsName("[s.ini]", places_, resolved));
  EXPECT_EQ(resolved, "[s.ini]");
  // Names without brackets are not looked up at all.
  EXPECT_TRUE(resolveSettingsName("s.ini", places_, resolved));
  EXPECT_EQ(resolved, "s.ini");
}

// Sets or unsets environment variables for one scope.
class ScopedEnvironment {
 public:
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    // The getenv text is copied at once, because a later setenv or unsetenv may overwrite it.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
  }
  ~ScopedEnvironment() {
    // Restoring in reverse order means a name set twice ends at the value saved first, which is
    // its state before the scope.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }

 private:
  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// XDG_CONFIG_HOME is used only when it is absolute. Otherwise an absolute HOME gives HOME plus
// "/.config" with a trailing slash merged, so "/h/" becomes "/h/.config". An empty XDG value
// counts as unset. With no absolute candidate the result is empty.
TEST(SettingsLookup, PerUserFolderFromTheEnvironment) {
  using Value = std::optional<std::string>;
  struct Case {
    Value xdgConfigHome, home;
    std::string expected;
  };
  const Case cases[] = {
      {"/x/cfg", "/h", "/x/cfg"},
      {"relative/cfg", "/h", "/h/.config"},
      {"", "/h/", "/h/.config"},
      {std::nullopt, "/h", "/h/.config"},
      {std::nullopt, "/", "/.config"},
      {std::nullopt, "relative", ""},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that each case's variables are restored before the next case
    // sets them.
    ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", c.xdgConfigHome);
    environment.set("HOME", c.home);
    EXPECT_EQ(userConfigHome(), c.expected) << c.xdgConfigHome.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

TEST(Console, RecodesEveryCp866ByteToUtf8) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(cp866ToUtf8(all), test::recode(all, "CP866", "UTF-8"));
}

// A pseudo-terminal supplies a real terminal descriptor whatever the test's own output is. The
// write end of a pipe serves as the non-terminal.
TEST(Console, Utf8OnlyOnATerminalWhoseLocaleUsesIt) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);

  using Value = std::optional<std::string>;
  struct Case {
    Value lcAll, lcCtype, lang;
    bool utf8;
  };
  // LC_ALL outranks LC_CTYPE, which outranks LANG: LC_ALL set to "C" gives false even though LANG
  // names UTF-8. The spellings "UTF-8" and "utf8" both count, including with an "@" modifier after
  // them.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "C.UTF-8", true},
      {"C", std::nullopt, "C.UTF-8", false},
      {std::nullopt, "C.UTF-8", "C", true},
      {std::nullopt, std::nullopt, std::nullopt, false},
      // Locales that are not installed still name their encoding.
      {"xx_YY.utf8@euro", std::nullopt, std::nullopt, true},
      {"xx_YY.KOI8-R", std::nullopt, "C.UTF-8", false},
  };
  for (const Case& c : cases) {
    ScopedEnvironment environment;
    environment.set("LC_ALL", c.lcAll);
    environment.set("LC_CTYPE", c.lcCtype);
    environment.set("LANG", c.lang);
    const std::string what = c.lcAll.value_or("-") + " " + c.lcCtype.value_or("-") + " " + c.lang.value_or("-");
    EXPECT_EQ(isUtf8Terminal(terminal), c.utf8) << what;
    EXPECT_FALSE(isUtf8Terminal(pipeEnds[1])) << what;
  }
  for (int fd : {master, terminal, pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

}  // namespace
}  // namespace boxlift
