// The decoding layer: code pages, UTF-8, column widths, box-drawing arms
// and auto-detection.
#include <gtest/gtest.h>

#ifdef BOXLIFT_HAVE_UTF8PROC
#include <utf8proc.h>
#endif

#include "cell_finder.h"
#include "test_support.h"
#include "text_encoding.h"

namespace boxlift {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  appendUtf8(c, out);
  return out;
}

TEST(CodePages, AgreeWithTheCLibraryBothWays) {
  struct Page {
    const char* iconvName;
    Encoding decoding;  // kUtf8 where the page is only written
    OutputEncoding encoding;
  };
  const std::vector<Page> pages = {
      {"CP866", Encoding::kCp866, OutputEncoding::kCp866},
      {"CP437", Encoding::kCp437, OutputEncoding::kCp437},
      {"CP1251", Encoding::kUtf8, OutputEncoding::kWindows1251},
      {"KOI8-R", Encoding::kUtf8, OutputEncoding::kKoi8r},
  };
  for (const Page& p : pages) {
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      std::string expected;
      try {
        expected = test::recode(byte, p.iconvName, "UTF-8");
      } catch (const std::runtime_error&) {
        continue;  // a byte the code page leaves undefined
      }
      if (p.decoding != Encoding::kUtf8) {
        EXPECT_EQ(utf8(decodeByte(p.decoding, static_cast<uint8_t>(b))), expected) << p.iconvName << " " << b;
      }
      // Every character of the page encodes back to its byte.
      char32_t c = 0;
      decodeUtf8(reinterpret_cast<const uint8_t*>(expected.data()), expected.size(), true, c);
      std::string out;
      ASSERT_TRUE(encodeCharacter(p.encoding, c, out)) << p.iconvName << " " << b;
      EXPECT_EQ(out, byte) << p.iconvName << " " << b;
    }
    std::string out;
    EXPECT_FALSE(encodeCharacter(p.encoding, U'中', out)) << p.iconvName;
    EXPECT_TRUE(out.empty());
  }
}

TEST(Utf8, EveryInvalidByteIsOneReplacementCharacter) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string decoded;
  };
  const std::vector<Case> cases = {
      {"ASCII and box drawing", "a\xE2\x94\x80", U"a─"},
      {"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"lone continuation", "\x80x", U"\uFFFDx"},
      {"cut sequence", "\xE2\x94x", U"\uFFFD\uFFFDx"},
      {"cut at the end", "\xE2\x94", U"\uFFFD\uFFFD"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"encoded replacement character", "\xEF\xBF\xBD", U"\uFFFD"},
  };
  for (const Case& c : cases) {
    std::u32string decoded;
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    for (size_t at = 0; at < c.bytes.size();) {
      char32_t ch = 0;
      at += decodeUtf8(p + at, c.bytes.size() - at, true, ch);
      decoded.push_back(ch);
    }
    EXPECT_EQ(decoded, c.decoded) << c.name;
  }
  // Not at the end of what is known, a valid beginning asks for more bytes.
  char32_t c = 0;
  EXPECT_EQ(decodeUtf8(reinterpret_cast<const uint8_t*>("\xE2\x94"), 2, false, c), 0u);
}

TEST(Widths, CombiningAndZeroWidthTakeNoColumnWideTakeTwo) {
  const std::vector<std::pair<char32_t, int>> cases = {
      {U'a', 1}, {0x07, 1}, {0x1B, 1}, {U'─', 1}, {U'я', 1}, {0x0301, 0}, {0x20DD, 0}, {0x200B, 0},
      {0x200D, 0}, {0xFEFF, 0}, {U'中', 2}, {0xFF21, 2}, {0x1F600, 2}, {0xAC00, 2}, {0x00E9, 1},
  };
  for (const auto& [c, width] : cases) {
    EXPECT_EQ(columnWidth(c), width) << std::hex << uint32_t(c);
    EXPECT_EQ(tableColumnWidth(c), width) << std::hex << uint32_t(c);
  }
}

#ifdef BOXLIFT_HAVE_UTF8PROC
TEST(Widths, GeneratedTablesMatchTheLibraryEverywhere) {
  // The table serves builds without libutf8proc; when the library changes,
  // tools/gen-char-widths.cpp writes it again.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(tableColumnWidth(c), columnWidth(c)) << std::hex << uint32_t(c) << " (utf8proc "
                                                   << utf8proc_version() << ")";
    if (c >= 0x80) {
      ASSERT_EQ(tableIsLetter(c), isLetter(c)) << std::hex << uint32_t(c) << " (utf8proc " << utf8proc_version() << ")";
    }
  }
}
#endif

TEST(BoxArms, ClassesOfTheCp866GlyphsAreTheCp866ByteLists) {
  struct Class {
    const char* name;
    bool (*test)(char32_t);
    std::vector<int> bytes;
  };
  const std::vector<Class> classes = {
      {"top left", isTopLeft, {194, 195, 197, 198, 199, 201, 203, 204, 206, 209, 210, 213, 214, 215, 216, 218}},
      {"top edge", isTopEdge, {193, 196, 202, 205, 207, 208}},
      {"top right", isTopRight, {180, 181, 182, 183, 184, 185, 187, 191, 194, 197, 203, 206, 209, 210, 215, 216}},
      {"right edge", isRightEdge, {179, 186, 195, 198, 199, 204}},
      {"bottom right", isBottomRight, {180, 181, 182, 185, 188, 189, 190, 193, 197, 202, 206, 207, 208, 215, 216, 217}},
      {"bottom edge", isBottomEdge, {194, 196, 203, 205, 209, 210}},
      {"bottom left", isBottomLeft, {192, 193, 195, 197, 198, 199, 200, 202, 204, 206, 207, 208, 211, 212, 215, 216}},
      {"left edge", isLeftEdge, {179, 180, 181, 182, 185, 186}},
  };
  for (const Class& c : classes) {
    std::vector<int> members;
    for (int b = 0; b < 256; ++b) {
      if (c.test(decodeByte(Encoding::kCp866, static_cast<uint8_t>(b)))) members.push_back(b);
    }
    EXPECT_EQ(members, c.bytes) << c.name;
  }
  // The table lines of CP866 text are those with a byte of 179..218.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(isBoxCharacter(decodeByte(Encoding::kCp866, static_cast<uint8_t>(b))), b >= 179 && b <= 218) << b;
  }
}

TEST(BoxArms, EveryWeightAndStyleHasTheArmsOfItsShape) {
  struct Case {
    std::u32string glyphs;
    uint8_t arms;
  };
  const std::vector<Case> cases = {
      {U"─━═┄┅┈┉╌╍╼╾", kArmLeft | kArmRight},
      {U"│┃║┆┇┊┋╎╏╽╿", kArmUp | kArmDown},
      {U"┌┍┎┏╒╓╔╭", kArmDown | kArmRight},
      {U"┐┑┒┓╕╖╗╮", kArmDown | kArmLeft},
      {U"└┕┖┗╘╙╚╰", kArmUp | kArmRight},
      {U"┘┙┚┛╛╜╝╯", kArmUp | kArmLeft},
      {U"┼┽┾┿╀╁╂╃╄╅╆╇╈╉╊╋╪╫╬", kArmUp | kArmDown | kArmLeft | kArmRight},
      {U"╴╸", kArmLeft},
      {U"╵╹", kArmUp},
      {U"╶╺", kArmRight},
      {U"╷╻", kArmDown},
      {U"╱╲╳█░", 0},
  };
  for (const Case& c : cases) {
    for (char32_t g : c.glyphs) EXPECT_EQ(boxArms(g), c.arms) << utf8(g);
  }
  // Half lines and diagonals are text, not table characters.
  for (char32_t g : std::u32string(U"╴╵╶╷╸╹╺╻╱╲╳")) EXPECT_FALSE(isBoxCharacter(g)) << utf8(g);
}

TEST(Detection, Utf8WhenValidThroughoutWithMoreThanAscii) {
  const std::string box = "\xE2\x94\x8C";  // ┌
  struct Case {
    const char* name;
    std::string bytes;
    Encoding expected;
  };
  const std::vector<Case> cases = {
      {"UTF-8 box", "a " + box + " b", Encoding::kUtf8},
      {"byte-order mark first", "\xEF\xBB\xBF" + box, Encoding::kUtf8},
      {"UTF-8 without box drawing", "\xD0\xB4\xD0\xB0", Encoding::kUtf8},
      // German prose: its letters would be CP866's box corners and bars
      // ("├╝" for "ü") and draw rectangles if read so.
      {"UTF-8 prose with umlauts", "Gr\xC3\xBC\xC3\x9F e, sch\xC3\xB6n\n\xC3\x9C" "ber M\xC3\xBCller\n", Encoding::kUtf8},
      {"one sign beyond ASCII", "Copyright \xC2\xA9 2020 A. Author\n", Encoding::kUtf8},
      {"one four-byte character", "ok \xF0\x9F\x98\x80\n", Encoding::kUtf8},
      {"byte-order mark before ASCII", "\xEF\xBB\xBFplain words\n", Encoding::kUtf8},
      {"Latin-1 umlauts", "Gr\xFC\xDF" "e, sch\xF6n\n", Encoding::kCp866},
      {"CP866 prose", test::cp866("Привет, мир: таблица ниже\n"), Encoding::kCp866},
      {"CP866 drawing with letters", test::cp866("┌─────┬──┐\n│Цена │ 5│\n└─────┴──┘\n"), Encoding::kCp866},
      {"UTF-8 letters then one invalid byte", "\xC3\xBC\xC3\xB6 \xB3 x", Encoding::kCp866},
      {"overlong form", "a \xC0\xAF b", Encoding::kCp866},
      {"surrogate", "a \xED\xA0\x80 b", Encoding::kCp866},
      {"one invalid byte at the end", box + "\xFF", Encoding::kCp866},
      {"cut at the end", box + "\xE2\x94", Encoding::kCp866},
      {"CP866 box drawing", test::cp866("┌─┐"), Encoding::kCp866},
      {"ASCII prose", "a - b | c, 1+1", Encoding::kCp866},
      {"ASCII grid", "+--+", Encoding::kUtf8},
      {"header rule of a grid", "|x|\n+==+", Encoding::kUtf8},
      {"pipe table rule", "|-|", Encoding::kUtf8},
      {"Markdown rule row with spaces", "| a | b |\n| --- | ---: |", Encoding::kUtf8},
      {"Markdown rule row aligned", "|a|\n|:--|", Encoding::kUtf8},
      {"Markdown rule after eight spaces", "|         ---|", Encoding::kUtf8},
      {"a bar, a word, a dash", "a | b - c", Encoding::kCp866},
      // A rule parted by spaces, and the same rule with its gap or its
      // junction taken by one character; prose lines of dashes stay prose.
      {"a rule parted by spaces", "id name\n----- -----\n", Encoding::kUtf8},
      {"a rule whose gap a character took", "id name\n-----x-----\n", Encoding::kUtf8},
      {"a rule whose junction a character took", " id | name\n----#-----\n", Encoding::kUtf8},
      {"a short run with a character in it", "--x--\n", Encoding::kCp866},
      {"a run a character ends", "----------x\n", Encoding::kCp866},
      {"a run with two characters in it", "-----8<-----\n", Encoding::kCp866},
      {"a word between dashes", "-----BEGIN KEY-----\n", Encoding::kCp866},
      {"a character then a space", "-----x -----\n", Encoding::kCp866},
      {"UTF-8 letters and a grid", "\xD0\xB4 +-", Encoding::kUtf8},
      {"CP866 letters and a grid", test::cp866("д +-+"), Encoding::kCp866},
      {"empty", "", Encoding::kCp866},
  };
  for (const Case& c : cases) {
    // Whole, and fed one byte at a time so every sequence is split.
    EncodingDetector whole;
    whole.add(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(whole.result(), c.expected) << c.name;
    EncodingDetector pieces;
    for (char ch : c.bytes) pieces.add(reinterpret_cast<const uint8_t*>(&ch), 1);
    EXPECT_EQ(pieces.result(), c.expected) << c.name << " (byte by byte)";
  }
  // Long ASCII text is looked at eight bytes at a time: a pair counts at
  // any offset, across those steps too, while lone rule characters of
  // prose never make a grid.
  const std::string prose = "plain words - more | words + and = so on, and on and on.";
  auto detect = [](const std::string& text) {
    EncodingDetector d;
    d.add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return d.result();
  };
  EXPECT_EQ(detect(prose + prose), Encoding::kCp866);
  for (const char* pair : {"+-", "-+", "+=", "=+", "|-", "-|"}) {
    for (size_t at = 0; at <= 17; ++at) {
      std::string text = prose;
      text.insert(at, pair);
      EXPECT_EQ(detect(text), Encoding::kUtf8) << pair << " at " << at;
    }
  }
  // Once a box-drawing character is seen only validity is left to check,
  // by words and by whole box-drawing characters: a byte that breaks UTF-8
  // counts at any offset, whole or fed in pieces that split sequences,
  // and box-drawing characters split by pieces stay valid.
  const std::string drawn = box + " 12345678 \xE2\x94\x82 abcdefghijkl \xE2\x95\xAC\xE2\x94\x80 x";
  auto detectInPieces = [](const std::string& text, size_t piece) {
    EncodingDetector d;
    for (size_t at = 0; at < text.size(); at += piece) {
      d.add(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min(piece, text.size() - at));
    }
    return d.result();
  };
  // Long runs of ASCII and box-drawing characters go by in blocks of
  // bytes: one cut by a block's end, whichever of its bytes is cut off, and
  // a break at any offset of a block, count.
  std::string table;
  while (table.size() < 300) table += "\xE2\x94\x82 12345 \xE2\x94\x9C\xE2\x94\x80\xE2\x95\xAC abc\r\n";
  for (size_t shift = 0; shift < 70; ++shift) {
    const std::string text = box + std::string(shift, 'a') + table;
    EXPECT_EQ(detectInPieces(text, 1000), Encoding::kUtf8) << shift;
    EXPECT_EQ(detectInPieces(text, 67), Encoding::kUtf8) << shift;
  }
  for (const char* breaking : {"\xFF", "\x80", "\xE2\x94", "\xE2\x94" "a", "\xC4"}) {
    for (size_t at = box.size(); at <= box.size() + 200; ++at) {
      std::string text = box + table;
      text.insert(at, breaking);
      EXPECT_EQ(detectInPieces(text, 1000), Encoding::kCp866) << "at " << at;
    }
  }
  for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{1000}}) {
    EXPECT_EQ(detectInPieces(drawn + drawn, piece), Encoding::kUtf8) << piece;
    for (const char* breaking : {"\xFF", "\x80", "\xE2\x94", "\xE2\x94" "a", "\xC4"}) {
      for (size_t at = box.size(); at <= drawn.size(); ++at) {
        std::string text = drawn + drawn;
        text.insert(at, breaking);
        // Inside a box-drawing character the insert breaks it too.
        EXPECT_EQ(detectInPieces(text, piece), Encoding::kCp866) << "piece " << piece << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace boxlift
