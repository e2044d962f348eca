/*
 * Checks how readSettings parses a settings file held in memory, and the exact messages the driver
 * prints when it rejects one. The rejection helper turns a file into its printed text, while
 * lineError and missingKeys build the expected text, so each case compares whole messages with
 * their line numbers. Further tests cover every kind of value, LF and mixed line ends, and the
 * built-in plain-data settings against the shipped file. They also cover filling the string pool
 * exactly, and numbers out of range or NUL bytes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "test_support.h"

namespace boxlift {
namespace {

using test::settingsText;

struct ErrorCase {
  const char* name;
  std::string file;
  std::string message;
};

// The message of a rejected file as the run driver prints it.
std::string rejection(const std::string& file) {
  // Any result other than a rejection returns "accepted", so a file wrongly let through shows up
  // as a readable mismatch. The press-any-key text is appended, as the driver does.
  MemorySource source(file);
  ConverterSettings s;
  SettingsError error;
  if (readSettings(source, s, error) != Result::kSettingsRejected) return "accepted";
  return settingsMessage(error) + std::string(kPressAnyKey);
}

// The text with its CR LF line ends made LF alone.
std::string lfOnly(std::string text) {
  // Only the CR of each pair is removed, and the search restarts from the beginning, so "\r\r\n"
  // ends as a lone LF.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

std::string lineError(const char* start, int line) {
  return std::string(start) + std::to_string(line) + " of ini-file!\n\nPress any key for exit...\n\n";
}

// The missing-keys message naming `keys`.
std::string missingKeys(const std::string& keys) {
  return "Error: parameter(s) not defined in ini-file!\nNot defined: " + keys + "\n\nPress any key for exit...\n\n";
}

TEST(ReadSettings, RejectsBadFilesWithTheLineOfTheFailingSetting) {
  // Lists every key name in key-table order, since an empty file lacks them all and the message
  // names each one.
  const std::string all =
      "AttributesTable, UseCaption, AttributesCaption, FirstTagsInCaption, LastTagsInCaption, TextCaption, "
      "FirstCaptionNum, AttributesTR, UpTH, LeftTH, AttributesTH, FirstTagsInTH, LastTagsInTH, AttributesTD, "
      "FirstTagsInTD, LastTagsInTD, DelSpaceInCells, UseNbspInSpaceCells, Recode, UseLRaquo";
  std::string allButUpTHText = settingsText();
  // Drops the 8-byte line "UpTH=0\r\n" to leave a complete file that is short one key.
  allButUpTHText.erase(allButUpTHText.find("UpTH=0\r\n"), 8);
  const char* unknown = "Error: unknown variable name in line ";
  const char* unexpected = "Error: unexpected end in line ";
  const char* incorrect = "Error: incorrect value in line ";
  // Line numbers count from 1. Names are matched exactly, so a lower-case or space-padded name is
  // unknown. A flag rejects a lower-case letter or a space after the equals sign. A list count
  // must lie between 1 and 255 and be followed by exactly one space before its first brace.
  const std::vector<ErrorCase> cases = {
      {"empty file", "", missingKeys(all)},
      {"only comments and empty lines", ";a\r\n\r\n;b\r\n", missingKeys(all)},
      {"first key missing", settingsText().substr(settingsText().find("UseCaption")), missingKeys("AttributesTable")},
      {"two keys missing, named in the order of the key table",
       settingsText().substr(0, settingsText().find("Recode")), missingKeys("Recode, UseLRaquo")},
      {"section header runs into the next line", "[]\r\n" + settingsText(), lineError(unknown, 1)},
      {"space before the name", "\r\n UpTH=1\r\n", lineError(unknown, 2)},
      {"space before equals", ";c\r\nUpTH =1\r\n", lineError(unknown, 2)},
      {"line of spaces", "   \r\nUpTH=1\r\n", lineError(unknown, 1)},
      {"name starting with equals", "=UpTH=1\r\n", lineError(unknown, 1)},
      {"lower-case name", "upth=1\r\n", lineError(unknown, 1)},
      {"31-byte name", std::string(31, 'A') + "=1\r\n", lineError(unknown, 1)},
      {"end of file inside a name", "UpTH", lineError(unexpected, 1)},
      {"long name cut by end of file", std::string(29, 'A'), lineError(unexpected, 1)},
      {"text open at line end", "UseCaption=Y\r\nTextCaption={abc\r\n", lineError(unexpected, 2)},
      {"text open at end of file", "TextCaption={abc", lineError(unexpected, 1)},
      {"lower-case flag", "UseCaption=y\r\n", lineError(incorrect, 1)},
      {"flag missing at end of file", "UseCaption=", lineError(incorrect, 1)},
      {"space after equals in a flag", "UseCaption= Y\r\n", lineError(incorrect, 1)},
      {"code page 4", "Recode=4\r\n", lineError(incorrect, 1)},
      {"byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBFUpTH=1\r\n", lineError(unknown, 1)},
      {"text without brace", "TextCaption=abc\r\n", lineError(incorrect, 1)},
      {"list count 0", "AttributesTR=0 {a}\r\n", lineError(incorrect, 1)},
      {"list count 256", "AttributesTR=256 {a}\r\n", lineError(incorrect, 1)},
      {"count followed by brace", "AttributesTR=1{a}\r\n", lineError(incorrect, 1)},
      {"two spaces before a text", "AttributesTR=1  {a}\r\n", lineError(incorrect, 1)},
      {"fewer texts than counted", "AttributesTR=2 {a}\r\n", lineError(incorrect, 1)},
      {"list of neither digit nor brace", "AttributesTR=x\r\n", lineError(incorrect, 1)},
      {"list at end of file", "AttributesTR=", lineError(incorrect, 1)},
      // With LF line ends a key left out is reported, and only that one.
      {"LF-only file missing a key", lfOnly(allButUpTHText), missingKeys("UpTH")},
      {"LF-only line without equals", "\n\nUpTH\nLeftTH=0\n", lineError(unknown, 3)},
      {"LF-only text open at line end", "UseCaption=Y\nTextCaption={abc\n", lineError(unexpected, 2)},
      // A name running across a line end is reported where it started.
      {"name across line ends", "\r\nUp\r\nTH=1\r\n", lineError(unknown, 2)},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(rejection(c.file), c.message) << c.name;
}

// Later lines override the defaults from settingsText(). Numbers stop at the first non-digit, so
// "12abc" gives 12; "-5" and an empty value both give 0, and Recode=31 reads as 3. A text ends at
// its first closing brace, so "rest}" is ignored.
TEST(ReadSettings, ReadsEveryValueKind) {
  // A UTF-8 byte-order mark before the first line is skipped.
  ConverterSettings s = test::parseSettings(
      "\xEF\xBB\xBF; comment\r\n\r\n" + settingsText() +
      "UseCaption=Yes please\r\n"
      "Recode=31\r\n"
      "UpTH=12abc\r\n"
      "LeftTH=-5\r\n"
      "FirstCaptionNum=\r\n"
      "TextCaption={a{b\"=;}rest}\r\n"
      "AttributesTR=2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"} {ignored}\r\n"
      "AttributesTD={x}\r\n"
      "AttributesTH=1 {}\r\n"
      "FirstTagsInTD=1 {only}\r\n"
      "UseLRaquo=N");                         // no line end after the last line
  EXPECT_EQ(s.UseCaption, 1u);
  EXPECT_EQ(s.Recode, 3u);
  EXPECT_EQ(s.UpTH, 12u);
  EXPECT_EQ(s.LeftTH, 0u);
  EXPECT_EQ(s.FirstCaptionNum, 0u);
  EXPECT_EQ(s.UseLRaquo, 0u);
  EXPECT_EQ(s.text(s.TextCaption), "a{b\"=;");
  EXPECT_EQ(s.listEntry(s.AttributesTR, 0), "bgcolor=\"#ccffff\"");
  EXPECT_EQ(s.listEntry(s.AttributesTR, 1), "bgcolor=\"#ccffcc\"");
  // List indexes wrap around the count: index 2 of a two-entry list is entry 0, and the third text
  // given on the line is ignored.
  EXPECT_EQ(s.listEntry(s.AttributesTR, 2), "bgcolor=\"#ccffff\"");
  // A text given with no count reads as a one-entry list, so every index returns it.
  EXPECT_EQ(s.listEntry(s.AttributesTD, 7), "x");
  EXPECT_EQ(s.listEntry(s.AttributesTH, 3), "");
  EXPECT_EQ(s.listEntry(s.FirstTagsInTD, 5), "only");
}

// The parsed results are compared, pool bytes included, against the CR LF original, so LF-only and
// mixed files must store exactly the same bytes.
TEST(ReadSettings, LfAndMixedLineEndsReadAsCrLf) {
  const std::string crlf = "; comment\r\n\r\n" + settingsText("TextCaption={a\nb}\r\nAttributesTR=2 {x} {y}\r\nUpTH=2\r\n");
  const ConverterSettings expected = test::parseSettings(crlf);
  std::string mixed = crlf;
  // Every other line end made LF alone.
  for (size_t at = 0, k = 0; (at = mixed.find("\r\n", at)) != std::string::npos; ++k) {
    // k counts the pairs found, and the even-numbered ones lose their CR. Stepping one past at
    // skips the LF or CR now there, so the same pair is not found again.
    if (k % 2 == 0) mixed.erase(at, 1);
    at += 1;
  }
  for (const std::string& file : {lfOnly(crlf), mixed}) {
    const ConverterSettings s = test::parseSettings(file);
    // Inside braces the LF is a byte of the text.
    EXPECT_EQ(s.text(s.TextCaption), "a\nb");
    EXPECT_EQ(s.listEntry(s.AttributesTR, 1), "y");
    EXPECT_EQ(s.UpTH, 2u);
    EXPECT_EQ(s.PoolUsed, expected.PoolUsed);
    EXPECT_EQ(s.StringPool, expected.StringPool);
  }
}

TEST(ReadSettings, BuiltInPlainDataSettingsAreTheShippedFile) {
  // BOXLIFT_SHIPPED_SETTINGS must be a string literal naming a folder for the concatenation to
  // work. The built-in text must match utf-8.ini byte for byte.
  std::ifstream shipped(BOXLIFT_SHIPPED_SETTINGS "/utf-8.ini", std::ios::binary);
  ASSERT_TRUE(shipped);
  const std::string bytes((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, plainDataSettings());
  const ConverterSettings s = test::parseSettings(std::string(plainDataSettings()));
  EXPECT_EQ(s.UseCaption, 0u);
  EXPECT_EQ(s.UseLRaquo, 0u);
  EXPECT_EQ(s.Recode, static_cast<uint32_t>(kRecodeUtf8));
}

TEST(ReadSettings, PoolHoldsExactly5000Bytes) {
  // The twenty keys of settingsText() use 5 empty texts (1 byte each) and 7
  // lists of one empty text (2 bytes each); a value given again keeps its
  // old bytes in the pool.
  const uint32_t base = 5 + 7 * 2;
  // The base uses 5 + 14 = 19 bytes, including TextCaption's old empty text, which stays in the
  // pool. The new text plus its one extra byte takes kStringPoolSize - 19 bytes, which fills the
  // pool exactly.
  const std::string fits(kStringPoolSize - base - 1, 'x');
  ConverterSettings s = test::parseSettings(settingsText("TextCaption={" + fits + "}\r\n"));
  EXPECT_EQ(s.PoolUsed, kStringPoolSize);

  // One byte more is rejected, and the message gives the line in parentheses rather than in the
  // line-error form.
  EXPECT_EQ(rejection(settingsText(";\r\nTextCaption={" + fits + "x}\r\n")), "Error: no memory for strings (line 22 of ini-file)!\n\nPress any key for exit...\n\n");
}

TEST(ReadSettings, LaterLinesWin) {
  ConverterSettings s = test::parseSettings(settingsText("UpTH=3\r\nUpTH=7\r\nFirstCaptionNum=4294967294\r\n"));
  EXPECT_EQ(s.UpTH, 7u);
  EXPECT_EQ(s.FirstCaptionNum, 4294967294u);  // the largest number there is
}

TEST(ReadSettings, NumbersBeyondTheirRangeAndNulBytesAreIncorrectOnTheirLine) {
  // settingsText() is 20 lines; ";" makes the case's own line 22.
  const std::string incorrect = "Error: incorrect value in line 22 of ini-file!\n\nPress any key for exit...\n\n";
  const std::string nul = "Error: incorrect value in line 22 of ini-file!\n(a NUL byte)\n\nPress any key for exit...\n\n";
  // The explicit lengths in the NUL cases keep the NUL and the bytes after it inside the string.
  // Each NUL message adds the line "(a NUL byte)".
  const std::vector<ErrorCase> cases = {
      // The "not set" marker itself, and what wraps to it or to a small value.
      {"2^32 - 1", "FirstCaptionNum=4294967295", incorrect},
      {"2^33 - 1", "UpTH=8589934591", incorrect},
      {"many digits", "LeftTH=" + std::string(40, '9'), incorrect},
      {"a list count wrapping to 1", "FirstTagsInTD=4294967297 {only}", incorrect},
      // In a text a NUL would end it early and shift the entries after it.
      {"NUL in a list entry", std::string("AttributesTR=2 {class=\"a\0X\"} {b}", 33), nul},
      {"NUL in a text", std::string("TextCaption={ab\0cd}", 20), nul},
      {"NUL in a key name", std::string("Up\0TH=1", 8), nul},
      {"NUL after a value", std::string("UpTH=1 \0", 8), nul},
      {"NUL in a comment", std::string(";\0", 2), nul},
      {"NUL in place of an empty line's LF", std::string("\r\0", 2), nul},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(rejection(settingsText(";\r\n" + c.file + "\r\n")), c.message) << c.name;
  }
}

}  // namespace
}  // namespace boxlift
