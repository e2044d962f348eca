// The HTML writer and the cell text it writes.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "html_writer.h"
#include "run_driver.h"
#include "source_text.h"
#include "table_grid.h"
#include "table_model.h"
#include "table_grouping.h"
#include "test_support.h"

namespace boxlift {
namespace {

using test::settingsText;

// Runs passes 2 to 4 over a drawing into a sink; returns the pass-4 result.
struct Converted {
  Converted(const std::vector<std::string>& lines, const std::string& settingsLines, uint64_t capacity = UINT64_MAX)
      : Converted(test::document(lines), Encoding::kCp866, settingsLines, capacity) {}
  Converted(const std::string& source, Encoding encoding, const std::string& settingsLines,
            uint64_t capacity = UINT64_MAX)
      : indexed(source, encoding), settings(test::parseSettings(settingsText(settingsLines))), sink(capacity) {
    SourceText text(indexed.source, indexed.index);
    StringConsole passes;
    EXPECT_EQ(findCells(text, passes, cells), Result::kOk);
    EXPECT_EQ(groupTables(cells, passes, tables), Result::kOk);
    HtmlWriter writer(sink, settings, outputEncoding(settings.Recode, encoding));
    CellTextReader texts(text, settings.DelSpaceInCells == 1);
    result = convertTables(cells, tables, settings, captionText(settings.text(settings.TextCaption), encoding), writer,
                           texts, console);
  }
  test::IndexedSource indexed;
  ConverterSettings settings;
  MemorySink sink;
  CellTable cells;
  uint32_t tables = 0;
  StringConsole console;
  Result result = Result::kOk;
};

const std::vector<std::string> kPriceTable = {
    "┌─────┬─────┐", "│ Name│ Qty │", "├─────┼─────┤", "│ a<b │  12 │",
    "│ c&d │     │", "├─────┼─────┘", "│\"Sum\"│", "└─────┘"};

const std::string kPriceSettings =
    "AttributesTable={align=\"center\" border=\"1\"}\r\nUseCaption=Y\r\nAttributesCaption={align=\"bottom\"}\r\n"
    "FirstTagsInCaption={<i>}\r\nLastTagsInCaption={</i>}\r\nTextCaption={Table }\r\n"
    "AttributesTR=2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"}\r\nUpTH=1\r\nAttributesTD={align=\"center\"}\r\n"
    "DelSpaceInCells=Y\r\nUseNbspInSpaceCells=Y\r\nUseLRaquo=Y\r\n";

const std::string kPriceHtml =
    "<table align=\"center\" border=\"1\">\r\n"
    "<caption align=\"bottom\"><i>Table 1</i></caption>\r\n"
    "<tr bgcolor=\"#ccffff\">\r\n<th>Name</th>\r\n<th>Qty</th>\r\n</tr>\r\n"
    "<tr bgcolor=\"#ccffcc\">\r\n<td align=\"center\">a&lt;b\r\nc&amp;d</td>\r\n<td align=\"center\">12</td>\r\n</tr>\r\n"
    "<tr bgcolor=\"#ccffff\">\r\n<td align=\"center\">&laquo;Sum&raquo;</td>\r\n<td align=\"center\"></td>\r\n</tr>\r\n"
    "</table>\r\n\r\n";

TEST(WriteTable, WritesTheTableWithCaptionHeadersAndFiller) {
  Converted c(kPriceTable, kPriceSettings);
  EXPECT_EQ(c.result, Result::kOk);
  EXPECT_EQ(c.sink.bytes(), kPriceHtml);
  EXPECT_EQ(c.console.text(), "\rPass 4... 0%\rPass 4... 33%\rPass 4... 66%");
}

TEST(WriteTable, UntrimmedCellsKeepEveryPosition) {
  Converted c(kPriceTable, kPriceSettings + "DelSpaceInCells=N\r\n");
  EXPECT_NE(c.sink.bytes().find("<th> Name</th>\r\n<th> Qty </th>"), std::string::npos);
  EXPECT_NE(c.sink.bytes().find("<td align=\"center\">  12 \r\n     </td>"), std::string::npos);
  EXPECT_NE(c.sink.bytes().find("<td align=\"center\"> a&lt;b \r\n c&amp;d </td>"), std::string::npos);
}

TEST(WriteTable, StopsAtTheFirstFailingWriteWithoutWritingMore) {
  const size_t full = kPriceHtml.size();
  for (size_t capacity = 0; capacity < full; ++capacity) {
    Converted c(kPriceTable, kPriceSettings, capacity);
    ASSERT_EQ(c.result, Result::kWriteFailed) << capacity;
    ASSERT_LE(c.sink.bytes().size(), capacity);
    ASSERT_EQ(kPriceHtml.compare(0, c.sink.bytes().size(), c.sink.bytes()), 0) << capacity;
  }
}

TEST(WriteTable, SpansHeadersAndListEntriesByGridColumn) {
  // Grid columns 0..2; the tall cell starts in column 0 and spans two rows,
  // so the second row starts at column 1 and takes entry 1 of the lists.
  const std::vector<std::string> lines = {
      "┌──┬──┬──┐", "│a │b │c │", "│  ├──┴──┤", "│  │ d   │", "└──┴─────┘"};
  Converted c(lines,
              "UpTH=0\r\nLeftTH=1\r\nAttributesTD=3 {c0} {c1} {c2}\r\nAttributesTH=2 {h0} {h1}\r\n"
              "FirstTagsInTD=2 {<b>} {<i>}\r\nLastTagsInTD=2 {</b>} {</i>}\r\nDelSpaceInCells=Y\r\n"
              "AttributesTable={}\r\nAttributesTR=1 {}\r\n");
  EXPECT_EQ(c.result, Result::kOk);
  EXPECT_EQ(c.sink.bytes(),
            "<table>\r\n"
            "<tr>\r\n<th rowspan=\"2\" h0>a</th>\r\n<td c1><i>b</i></td>\r\n<td c2><b>c</b></td>\r\n</tr>\r\n"
            "<tr>\r\n<td colspan=\"2\" c1><i>d</i></td>\r\n</tr>\r\n"
            "</table>\r\n\r\n");
}

TEST(WriteTable, ListEntriesHoldInEveryColumnOfAWideTable) {
  // Tags of plain elements are made once per column, up to a bound; past
  // it, and for joined cells, they are joined each time. Both give every
  // column its list entries: a header row and a body row whose one joined
  // cell straddles the bound.
  constexpr uint32_t kColumns = 1030;
  constexpr uint32_t kJoinedFrom = 1020;
  constexpr uint32_t kJoined = 8;
  std::string top = "┌";
  std::string names = "│";
  std::string rule = "├";
  std::string values = "│";
  std::string bottom = "└";
  for (uint32_t x = 0; x < kColumns; ++x) {
    const bool last = x + 1 == kColumns;
    const bool inJoined = x >= kJoinedFrom && x + 1 < kJoinedFrom + kJoined;
    const std::string label = std::to_string(x % 1000);
    top += std::string("───") + (last ? "┐" : "┬");
    names += label + std::string(3 - label.size(), ' ') + "│";
    rule += std::string("───") + (last ? "┤" : inJoined ? "┴" : "┼");
    values += (x == kJoinedFrom ? "j  " : x > kJoinedFrom && x < kJoinedFrom + kJoined ? "   " : label +
               std::string(3 - label.size(), ' ')) + std::string(inJoined ? " " : "│");
    bottom += std::string("───") + (last ? "┘" : inJoined ? "─" : "┴");
  }
  Converted c({top, names, rule, values, bottom},
              "UpTH=1\r\nAttributesTD=3 {c0} {c1} {c2}\r\nAttributesTH=2 {h0} {h1}\r\nFirstTagsInTD=2 {<b>} {<i>}\r\n"
              "LastTagsInTD=2 {</b>} {</i>}\r\nFirstTagsInTH=1 {<u>}\r\nLastTagsInTH=1 {</u>}\r\n"
              "DelSpaceInCells=Y\r\nAttributesTable={}\r\nAttributesTR=1 {}\r\n");
  ASSERT_EQ(c.result, Result::kOk);
  std::string expected = "<table>\r\n<tr>\r\n";
  for (uint32_t x = 0; x < kColumns; ++x) {
    expected += "<th h" + std::to_string(x % 2) + "><u>" + std::to_string(x % 1000) + "</u></th>\r\n";
  }
  expected += "</tr>\r\n<tr>\r\n";
  for (uint32_t x = 0; x < kColumns; ++x) {
    const std::string first = x % 2 == 0 ? "<b>" : "<i>";
    const std::string last = x % 2 == 0 ? "</b>" : "</i>";
    const std::string attributes = " c" + std::to_string(x % 3) + ">";
    if (x == kJoinedFrom) {
      expected += "<td colspan=\"" + std::to_string(kJoined) + "\"" + attributes + first + "j" + last + "</td>\r\n";
      x += kJoined - 1;
      continue;
    }
    expected += "<td" + attributes + first + std::to_string(x % 1000) + last + "</td>\r\n";
  }
  expected += "</tr>\r\n</table>\r\n\r\n";
  EXPECT_EQ(c.sink.bytes(), expected);
}

TEST(WriteTable, CaptionsCountFromFirstCaptionNum) {
  const std::vector<std::string> lines = {"┌─┐ ┌─┐", "│\"│ │x│", "└─┘ └─┘"};
  Converted c(lines, "UseCaption=Y\r\nFirstCaptionNum=0\r\nTextCaption={\"T\" }\r\nUseLRaquo=Y\r\n");
  EXPECT_EQ(c.tables, 2u);
  EXPECT_EQ(c.sink.bytes(),
            "<table>\r\n<caption>&quot;T&quot; 0</caption>\r\n<tr>\r\n<td>&laquo;</td>\r\n</tr>\r\n</table>\r\n\r\n"
            "<table>\r\n<caption>&quot;T&quot; 1</caption>\r\n<tr>\r\n<td>x</td>\r\n</tr>\r\n</table>\r\n\r\n");
  EXPECT_EQ(c.console.text(), "\rPass 4... 0%\rPass 4... 50%");
}

// Cell text through a one-cell table whose interior is `inside`.
std::string cellHtml(const std::vector<std::string>& inside, const std::string& settingsLines) {
  // Columns after the left border, tabs expanded from column 1.
  auto columns = [](const std::string& utf8) {
    size_t column = 1;
    for (char ch : utf8) {
      if (ch == '\t') column += 8 - column % 8;
      else column += (static_cast<uint8_t>(ch) & 0xC0) != 0x80;
    }
    return column - 1;
  };
  size_t width = 0;
  for (const std::string& line : inside) width = std::max(width, columns(line));
  std::vector<std::string> lines;
  std::string bar;
  for (size_t i = 0; i < width; ++i) bar += "─";
  lines.push_back("┌" + bar + "┐");
  for (const std::string& line : inside) lines.push_back("│" + line + std::string(width - columns(line), ' ') + "│");
  lines.push_back("└" + bar + "┘");
  Converted c(lines, settingsLines);
  const std::string& html = c.sink.bytes();
  size_t start = html.find("<td>") + 4;
  return html.substr(start, html.find("</td>") - start);
}

TEST(CellText, TrimsEscapesPairsQuotesAndMarksBlankCells) {
  struct Case {
    const char* name;
    std::vector<std::string> inside;
    std::string settings;
    std::string html;
  };
  const std::vector<Case> cases = {
      {"quotes pair up", {"\"yes\" \"no\""}, "UseLRaquo=Y\r\n", "&laquo;yes&raquo; &laquo;no&raquo;"},
      {"quotes across lines", {"\"a", "b\""}, "UseLRaquo=Y\r\nDelSpaceInCells=Y\r\n", "&laquo;a\r\nb&raquo;"},
      {"plain quotes", {"\"a\""}, "UseLRaquo=N\r\n", "&quot;a&quot;"},
      {"apostrophe and others", {"'&<>"}, "", "'&amp;&lt;&gt;"},
      {"blank lines kept between", {"", " a ", "   ", "  b", ""}, "DelSpaceInCells=Y\r\n", "a\r\n\r\nb"},
      {"blank cell trimmed with marker", {"   ", "   "}, "DelSpaceInCells=Y\r\nUseNbspInSpaceCells=Y\r\n",
       "&nbsp;"},
      {"blank cell trimmed without marker", {"   "}, "DelSpaceInCells=Y\r\n", ""},
      {"blank cell untrimmed with marker", {"   ", "   "}, "UseNbspInSpaceCells=Y\r\n", "   \r\n   &nbsp;"},
      {"blank line untrimmed with marker", {"   "}, "UseNbspInSpaceCells=Y\r\n", "   &nbsp;"},
      {"no-break space is text", {"\u00A0"}, "DelSpaceInCells=Y\r\nUseNbspInSpaceCells=Y\r\n", "\xFF"},
      {"tab becomes trimmed spaces", {"\tz"}, "DelSpaceInCells=Y\r\n", "z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cellHtml(c.inside, c.settings), c.html) << c.name;
  }
}

TEST(CellText, ACharacterAmongPlainOnesIsWrittenAsItIsAlone) {
  // Plain text goes out in runs, their last few characters weighed
  // together with those before; whatever a character needs must not depend
  // on where in a run it falls, nor on how long the run is.
  // Beside the characters that need care, their plain neighbours and the
  // ends of printable ASCII.
  const std::vector<std::string> odd = {"\"", "&", "<", ">", "~", " ", "\u0436", "\x7F", "!", "'", "=", "?"};
  for (const std::string& c : odd) {
    const std::string alone = cellHtml({"a" + c + "a"}, "");
    const std::string escaped = alone.substr(1, alone.size() - 2);
    for (size_t before : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 254, 255, 256, 257}) {
      for (size_t after : {1, 2, 3, 4, 5, 6, 7, 258}) {
        const std::string prefix(before, 'b');
        const std::string suffix(after, 'z');
        EXPECT_EQ(cellHtml({prefix + c + suffix}, ""), prefix + escaped + suffix) << c << " after " << before;
      }
    }
  }
}

TEST(CellText, AnElementOfAnyLengthIsWrittenAsAShortOneIs) {
  // A short element goes out in one go, a long one or one that needs care
  // in pieces: around the lengths where one way gives way to the next (one
  // line with room for both tags, an element that fits), the element, its
  // lines and what ends it come out the same.
  const std::string trim = "DelSpaceInCells=Y\r\nUseNbspInSpaceCells=Y\r\n";
  for (size_t n = 470; n <= 515; ++n) {
    const std::string plain(n, 'a');
    EXPECT_EQ(cellHtml({plain}, trim), plain) << n;
    EXPECT_EQ(cellHtml({plain + "<"}, trim), plain + "&lt;") << n;
    EXPECT_EQ(cellHtml({"<" + plain}, trim), "&lt;" + plain) << n;
    EXPECT_EQ(cellHtml({"b", plain, "c"}, trim), "b\r\n" + plain + "\r\nc") << n;
    EXPECT_EQ(cellHtml({plain.substr(0, n / 2), plain.substr(n / 2)}, trim),
              plain.substr(0, n / 2) + "\r\n" + plain.substr(n / 2))
        << n;
  }
  EXPECT_EQ(cellHtml({"   "}, trim), "&nbsp;");
  // A row goes out in one go the same way: rows of nine such elements, one
  // of them needing care or none, around the length where that gives way.
  for (size_t n : {440, 445, 450, 455, 460}) {
    for (size_t odd : {0, 4, 8, 9}) {
      std::string bar;
      for (size_t k = 0; k < n; ++k) bar += "─";
      std::string top = "┌", middle = "│", bottom = "└";
      std::string expected = "<tr>\r\n";
      for (size_t k = 0; k < 9; ++k) {
        top += bar + (k < 8 ? "┬" : "┐");
        bottom += bar + (k < 8 ? "┴" : "┘");
        const std::string text = std::string(n - 1, 'a') + (k == odd ? "&" : "b");
        middle += text + "│";
        expected += "<td>" + (k == odd ? text.substr(0, n - 1) + "&amp;" : text) + "</td>\r\n";
      }
      expected += "</tr>\r\n";
      Converted c({top, middle, bottom}, "UpTH=0\r\n");
      EXPECT_NE(c.sink.bytes().find(expected), std::string::npos) << n << " " << odd;
    }
  }
}

TEST(CellText, RecodesLettersLikeThePublishedCodePages) {
  // Every CP866 byte that is a Russian letter, against the C library.
  std::string letters;
  for (int b = 0x80; b <= 0xAF; ++b) letters += static_cast<char>(b);
  for (int b = 0xE0; b <= 0xF1; ++b) letters += static_cast<char>(b);
  const std::string win = test::recode(letters, "CP866", "CP1251");
  const std::string koi = test::recode(letters, "CP866", "KOI8-R");
  ASSERT_EQ(win.size(), letters.size());
  ASSERT_EQ(koi.size(), letters.size());
  for (size_t i = 0; i < letters.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(letters[i]);
    EXPECT_EQ(recodeWin(b), static_cast<uint8_t>(win[i])) << std::hex << int(b);
    EXPECT_EQ(recodeKoi(b), static_cast<uint8_t>(koi[i])) << std::hex << int(b);
  }
  // Everything else passes through: ASCII, pseudographics, 0xF2..0xFF.
  for (int b = 0; b < 256; ++b) {
    if ((b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1)) continue;
    EXPECT_EQ(recodeWin(static_cast<uint8_t>(b)), b);
    EXPECT_EQ(recodeKoi(static_cast<uint8_t>(b)), b);
  }
}

TEST(CellText, RecodeAppliesToCellAndCaptionButNotToMarkup) {
  const std::string word = test::cp866("Итог №");
  const std::vector<std::string> lines = {"┌────┐", "│Итог│", "└────┘"};
  Converted c(lines, "Recode=1\r\nUseCaption=Y\r\nTextCaption={" + word + "}\r\nAttributesTable={" + word + "}\r\n");
  const std::string win = test::recode(test::cp866("Итог"), "CP866", "CP1251");
  EXPECT_NE(c.sink.bytes().find("<table " + word + ">"), std::string::npos);
  EXPECT_NE(c.sink.bytes().find("<caption>" + win + " \xFC" + "1</caption>"), std::string::npos);
  EXPECT_NE(c.sink.bytes().find("<td>" + win + "</td>"), std::string::npos);
}

// The text of the single cell of a UTF-8 source whose interior is `inside`
// (lines of equal width in columns), written with `settingsLines`.
std::string utf8CellHtml(const std::vector<std::string>& inside, size_t width, const std::string& settingsLines) {
  std::string bar;
  for (size_t i = 0; i < width; ++i) bar += "─";
  std::string source = "┌" + bar + "┐\n";
  for (const std::string& line : inside) source += "│" + line + "│\n";
  source += "└" + bar + "┘\n";
  Converted c(source, Encoding::kUtf8, settingsLines);
  EXPECT_EQ(c.result, Result::kOk) << source;
  const std::string& html = c.sink.bytes();
  size_t start = html.find("<td>") + 4;
  return html.substr(start, html.find("</td>") - start);
}

TEST(CellText, CharactersOfAUtf8SourceByColumnsNotBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> inside;
    size_t width;
    std::string settings;
    std::string html;
  };
  const std::string trim = "DelSpaceInCells=Y\r\n";
  auto marks = [](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "\u0301";
    return out;
  };
  const std::vector<Case> cases = {
      {"UTF-8 kept", {" ёж «x» "}, 8, "Recode=0\r\n", " ёж «x» "},
      {"wide character taken whole", {"中 a", "ab  "}, 4, "Recode=3\r\n", "中 a\r\nab  "},
      {"combining mark stays with its letter", {"e\u0301 "}, 2, trim + "Recode=3\r\n", "e\u0301"},
      {"zero-width characters right after the left border stay in the cell", {"\u0301x ", "\u200dxy"}, 2,
       "Recode=3\r\n", "\u0301x \r\n\u200dxy"},
      {"a block keeps four zero-width characters per column at most",
       {"a" + marks(SourceText::kMaxZeroWidthPerBlock + 500) + "b"}, 2, "Recode=3\r\n",
       "a" + marks(SourceText::kMaxZeroWidthPerBlock) + "b"},
      {"colour codes take no column and are left out", {"\x1B[1;31mred\x1B[0m "}, 4, trim, "red"},
      {"true colour on true colour, bold italic underline",
       {"\x1B[1;3;4;38;2;255;255;255;48;2;200;200;200mab\x1B[0m  "}, 4, trim, "ab"},
      {"colour with colon sub-parameters", {"\x1B[38:2::10:20:30mab\x1B[m  "}, 4, trim, "ab"},
      {"erasing, character set and cursor sequences take no column", {"\x1B[K\x1B(Bab\x1B[2J\x1B[?25l\x1B" "7  "}, 4,
       trim, "ab"},
      {"a hyperlink keeps its text", {"\x1B]8;;https://a.example/x\x1B\\link\x1B]8;;\x1B\\"}, 4, trim, "link"},
      {"a command string may end with BEL", {"\x1B]0;title\x07" "ab  "}, 4, trim, "ab"},
      {"an escape that begins no sequence is text", {"\x1B\x01" "ab"}, 4, "", "\x1B\x01" "ab"},
      {"a string not ended on its line is text", {"\x1B]8;;ab"}, 7, "", "\x1B]8;;ab"},
      {"Windows-1251 with references for what it lacks", {"ж中"}, 3, "Recode=1\r\n", "\xE6&#20013;"},
      {"KOI8-R", {"ж─"}, 2, "Recode=2\r\n", "\xD6\x80"},
      {"quotes and entities by character", {"\"ж&\""}, 4, "UseLRaquo=Y\r\n", "&laquo;ж&amp;&raquo;"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8CellHtml(c.inside, c.width, c.settings), c.html) << c.name;
}

TEST(CellText, InUtf8OutputACharacterIsWrittenAsItIsAloneWhereverItFalls) {
  // UTF-8 output writes letters and box-drawing characters in runs of
  // their UTF-8 bytes as it does plain ASCII: a character at the edges of
  // that range, or one that needs care, comes out the same at any place in
  // a run of one-, two- or three-byte characters, and quotes still pair.
  const std::vector<std::string> odd = {"\u00A0", "\u00FF", "\u07FF", "\u0800", "─", "\uFB01", "\"", "&", "<", "~"};
  const std::vector<std::string> fillers = {"b", "ж", "─"};
  const std::string settings = "Recode=3\r\nUseLRaquo=Y\r\n";
  for (const std::string& c : odd) {
    const std::string alone = utf8CellHtml({"a" + c + "a"}, 3, settings);
    const std::string escaped = alone.substr(1, alone.size() - 2);
    for (const std::string& f : fillers) {
      for (size_t before : {1, 2, 3, 84, 85, 86, 127, 128, 129, 254, 255, 256, 257}) {
        for (size_t after : {1, 3, 258}) {
          std::string prefix, suffix;
          for (size_t k = 0; k < before; ++k) prefix += f;
          for (size_t k = 0; k < after; ++k) suffix += f;
          EXPECT_EQ(utf8CellHtml({prefix + c + suffix}, before + 1 + after, settings), prefix + escaped + suffix)
              << c << " after " << before << " of " << f;
        }
      }
    }
  }
}

TEST(CellText, InASingleByteOutputACharacterIsWrittenAsItIsAloneWhereverItFalls) {
  // A single-byte output writes the letters and box-drawing characters it
  // has in runs as it does plain ASCII: a character at the edges of that
  // range, one the code page lacks, or one that needs care, comes out the
  // same at any place in a run of letters, box-drawing characters, plain
  // ASCII or references.
  const std::vector<std::string> odd = {"\u00A0", "\u00FF", "ж", "─", "\u25FF", "\u2600", "\"", "&", "~"};
  const std::vector<std::string> fillers = {"b", "ж", "─"};
  for (const std::string recode : {"Recode=1\r\n", "Recode=2\r\n"}) {
    for (const std::string& c : odd) {
      const std::string alone = utf8CellHtml({"a" + c + "a"}, 3, recode);
      const std::string escaped = alone.substr(1, alone.size() - 2);
      for (const std::string& f : fillers) {
        const std::string written = utf8CellHtml({f}, 1, recode);
        for (size_t before : {1, 2, 7, 8, 9, 85, 86, 254, 255, 256, 257}) {
          for (size_t after : {1, 3, 258}) {
            std::string prefix, suffix, expected;
            for (size_t k = 0; k < before; ++k) prefix += f, expected += written;
            expected += escaped;
            for (size_t k = 0; k < after; ++k) suffix += f, expected += written;
            EXPECT_EQ(utf8CellHtml({prefix + c + suffix}, before + 1 + after, recode), expected)
                << recode << c << " after " << before << " of " << f;
          }
        }
      }
    }
  }
}

TEST(CellText, InvalidUtf8BytesAreOneColumnEachAndWrittenAsReplacement) {
  // Under an explicit UTF-8 reading, the two stray bytes keep the border
  // columns where they are.
  Converted c(std::string("┌──┐\n│\xFF\x80│\n└──┘\n"), Encoding::kUtf8, "Recode=0\r\n");
  EXPECT_EQ(c.result, Result::kOk);
  EXPECT_NE(c.sink.bytes().find("<td>\uFFFD\uFFFD</td>"), std::string::npos) << c.sink.bytes();
}

TEST(Caption, FollowsTheOutputEncoding) {
  struct Case {
    const char* name;
    std::string source;
    Encoding encoding;
    std::string caption;
    std::string recode;
    std::string html;
  };
  const std::string cp866Box = test::document({"┌┐", "└┘"});
  const std::string utf8Box = "┌┐\n└┘\n";
  const std::vector<Case> cases = {
      {"CP866 caption into UTF-8", cp866Box, Encoding::kCp866, test::cp866("Табл. "), "3", "Табл. 1"},
      {"CP866 caption beside a UTF-8 source", utf8Box, Encoding::kUtf8, test::cp866("Табл. "), "0", "Табл. 1"},
      {"UTF-8 caption beside a UTF-8 source", utf8Box, Encoding::kUtf8, "Табл. ", "0", "Табл. 1"},
      // E0 A0 AC is valid UTF-8, a mark of an unrelated script, and no letter.
      {"CP866 caption that is valid UTF-8 without letters", utf8Box, Encoding::kUtf8, test::cp866("рам "), "0",
       "рам 1"},
      {"UTF-8 caption beside a CP866 source is CP866", cp866Box, Encoding::kCp866, "\xD0\xA2", "3", "╨в1"},
  };
  for (const Case& c : cases) {
    Converted run(c.source, c.encoding, "UseCaption=Y\r\nTextCaption={" + c.caption + "}\r\nRecode=" + c.recode + "\r\n");
    EXPECT_NE(run.sink.bytes().find("<caption>" + c.html + "</caption>"), std::string::npos)
        << c.name << ": " << run.sink.bytes();
  }
}

}  // namespace
}  // namespace boxlift

namespace boxlift {
namespace {

TEST(CellText, TextGatheredInOneSweepIsTheTextReadCellByCell) {
  // Random overlapping rectangles (nested, side by side, tall, empty) with
  // random text around and inside them: letters, blanks, wide characters,
  // combining marks and tabs. Whatever cells come out, reading them all in
  // one sweep gives each the lines, first line and blankness that reading
  // it alone gives.
  std::mt19937 rng(1919);
  const std::map<int, std::string> byArms = {{12, "─"}, {3, "│"}, {10, "┌"}, {6, "┐"}, {9, "└"}, {5, "┘"},
                                             {11, "├"}, {7, "┤"}, {14, "┬"}, {13, "┴"}, {15, "┼"}};
  size_t cellsSeen = 0;
  for (int round = 0; round < 200; ++round) {
    const uint32_t width = 6 + rng() % 30;
    const uint32_t height = 3 + rng() % 14;
    std::vector<int> arms(width * height, 0);
    for (uint32_t k = 1 + rng() % 5; k > 0; --k) {
      const uint32_t l = rng() % (width - 1), t = rng() % (height - 1);
      const uint32_t r = l + 1 + rng() % (width - 1 - l), b = t + 1 + rng() % (height - 1 - t);
      test::addRectangleArms(arms, width, l, t, r, b);
    }
    std::string source;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const int a = arms[y * width + x];
        if (a != 0) {
          source += byArms.at(a);
          continue;
        }
        const bool nextFree = x + 1 < width && arms[y * width + x + 1] == 0;
        switch (rng() % 8) {
          case 0:
            source += "x\u0301";  // a letter with a combining mark
            break;
          case 1:
            if (nextFree) {
              source += "中";  // two columns
              ++x;
            } else {
              source += "y";
            }
            break;
          case 2:
            source += "b";
            break;
          default:
            source += ' ';
        }
      }
      source += rng() % 10 == 0 ? "\t|\n" : "\n";
    }
    test::IndexedSource indexed(source, Encoding::kUtf8);
    SourceText text(indexed.source, indexed.index);
    StringConsole console;
    CellTable cells;
    if (findCells(text, console, cells) != Result::kOk) continue;
    std::vector<Rect> borders;
    for (const CellRecord& c : cells) borders.push_back(c.border);
    cellsSeen += cells.size();
    for (bool trim : {false, true}) {
      CellTextReader reader(text, trim);
      std::vector<CellText> swept(borders.size());
      std::vector<CellText*> sweptPointers;
      for (CellText& t : swept) sweptPointers.push_back(&t);
      readCellTexts(borders, reader, sweptPointers);
      for (size_t k = 0; k < borders.size(); ++k) {
        CellText alone;
        alone.read(reader, borders[k]);
        ASSERT_EQ(swept[k].lineCount(), alone.lineCount()) << round;
        for (size_t line = 0; line < alone.lineCount(); ++line) ASSERT_EQ(swept[k].line(line), alone.line(line)) << round;
        ASSERT_EQ(swept[k].firstLine(), alone.firstLine()) << round;
        ASSERT_EQ(swept[k].blank(), alone.blank()) << round;
      }
    }
  }
  EXPECT_GT(cellsSeen, 400u);
}

TEST(ControlCharacters, EdgesOfTheRangesAndWhatShowsThem) {
  struct Case {
    char32_t c;
    char32_t shown;  // 0: not a control character
  };
  const Case cases[] = {
      {0x00, 0x2400}, {0x1B, 0x241B}, {0x1F, 0x241F}, {0x20, 0},       {0x7E, 0},
      {0x7F, 0x2421}, {0x80, 0xFFFD}, {0x9F, 0xFFFD}, {0xA0, 0},       {0xFDCF, 0},
      {0xFDD0, 0xFFFD}, {0xFDEF, 0xFFFD}, {0xFDF0, 0}, {0xFFFD, 0},    {0xFFFE, 0xFFFD},
      {0xFFFF, 0xFFFD}, {0x1FFFE, 0xFFFD}, {0x10FFFF, 0xFFFD}, {0x10000, 0}, {0x110000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isControlCharacter(c.c), c.shown != 0) << std::hex << static_cast<uint32_t>(c.c);
    if (c.shown == 0) continue;
    EXPECT_EQ(shownCharacter(c.c, ControlCharacters::kShow), std::optional<char32_t>(c.shown));
    EXPECT_EQ(shownCharacter(c.c, ControlCharacters::kDrop), std::nullopt);
    EXPECT_EQ(shownCharacter(c.c, ControlCharacters::kKeep), std::optional<char32_t>(c.c));
  }
}

}  // namespace
}  // namespace boxlift
