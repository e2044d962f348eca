#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>

#include "test_support.h"

namespace boxlift {
namespace {

using test::cp866;

TEST(IndexLines, KeepsTableLinesAndOneSeparatorPerRunOfProse) {
  const std::string text = cp866("Intro text\r\n┌──┐\r\n│ab│\r\n└──┘\r\n\r\nMore text\r\n\t┌─┐\r\n");
  test::IndexedSource s(text);
  ASSERT_EQ(s.result, Result::kOk);
  const std::vector<std::pair<uint64_t, uint32_t>> expected = {
      {12, 4}, {18, 4}, {24, 4}, {30, 0}, {43, 11}, {49, 0}};
  ASSERT_EQ(s.index.lineCount(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s.index.lines[i].offset, expected[i].first) << i;
    EXPECT_EQ(s.index.lines[i].width, expected[i].second) << i;
  }
  EXPECT_EQ(s.index.maxWidth, 11u);

  SourceText source(s.source, s.index);
  EXPECT_EQ(source.fetchChar(8, 4), U'┌');    // the corner after the tab
  EXPECT_EQ(source.fetchChar(3, 4), U' ');    // inside the tab
  EXPECT_EQ(source.fetchChar(11, 4), U' ');   // beyond the width
  EXPECT_EQ(source.fetchChar(0, 3), U' ');    // a separator record
  EXPECT_EQ(source.fetchChar(1, 1), U'a');
}

TEST(IndexLines, EachEntryKnowsTheNumberOfItsLine) {
  // Runs of prose of every length between table lines, with every line end,
  // in both encodings; a line's number is one more than the line ends
  // before its first byte (a separator's is its first line's, the leading
  // separator of a UTF-8 index its table line's).
  std::mt19937 rng(16);
  const char* const ends[] = {"\r\n", "\n", "\r"};
  for (int round = 0; round < 200; ++round) {
    const bool utf8 = round % 2 == 0;
    std::string text;
    const int lines = 2 + static_cast<int>(rng() % 40);
    for (int i = 0; i < lines; ++i) {
      const int kind = static_cast<int>(rng() % 4);
      if (kind == 0) text += utf8 ? "│ab│" : cp866("│ab│");
      else if (kind == 1) text += "+--+";
      else if (kind == 2) text += "prose";
      const char* end = ends[utf8 ? rng() % 3 : 0];
      if (i + 1 < lines || rng() % 2 == 0) text += end;
    }
    test::IndexedSource s(text, utf8 ? Encoding::kUtf8 : Encoding::kCp866);
    if (s.result != Result::kOk) continue;
    for (uint32_t i = 0; i < s.index.lineCount(); ++i) {
      uint64_t number = 1;
      for (uint64_t k = 0; k < s.index.lines[i].offset; ++k) {
        if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= text.size() || text[k + 1] != '\n'))) ++number;
      }
      ASSERT_EQ(s.index.number(i), number) << "round " << round << " entry " << i;
    }
  }
}

TEST(IndexLines, ProgressIsPrintedBeforeEvery4096thByteRead) {
  std::string text = cp866("┌┐\r\n└┘\r\n") + std::string(10000, 'x');
  test::IndexedSource s(text);
  ASSERT_EQ(s.result, Result::kOk);
  // Reads at 0, 4096 and 8192 bytes; after the last 'x' the end-of-file read
  // and the skip are reads 10008 and 10009, neither a multiple of 4096.
  EXPECT_EQ(s.console.text(), "\rPass 1... 0%\rPass 1... 40%\rPass 1... 81%");
}

TEST(IndexLines, EveryCharacterCountsWhereverItFallsInALongRun) {
  // Plain ASCII goes by eight bytes at a time: a character that ends the
  // line, takes other than one column or makes it a table line counts at
  // every offset of such a step. In a UTF-8 source + and | draw grids.
  const std::string prose(40, 'a');
  struct Insert {
    const char* what;
    std::string bytes;
    uint32_t columns;  // it takes where it stands (a tab: to its stop)
    bool tableLine;    // it makes its line one
  };
  const std::vector<Insert> inserts = {
      {"plus", "+", 1, true},         {"bar", "|", 1, true},       {"tab", "\t", 8, false},
      {"box corner", "\u250C", 1, true}, {"wide", "\u4E2D", 2, false}, {"colour", "\x1B[1m", 0, false},
      // U+FE0F widens a one-column symbol right before it, nothing else.
      {"emoji pair", "\u2600\uFE0F", 2, false}, {"wide with selector", "\u4E2D\uFE0F", 2, false},
      {"ASCII with selector", "#\uFE0F", 1, false}, {"selector after a colour code", "\u2764\x1B[1m\uFE0F", 1, false},
      {"two selectors", "\u2714\uFE0F\uFE0F", 2, false},
  };
  auto indexed = [](const std::string& line) {
    // Between two table lines, so a line that is no table line leaves a
    // separator entry of width 0.
    return std::make_unique<test::IndexedSource>("\u250C\u2510\n" + line + "\n\u2514\u2518\n", Encoding::kUtf8);
  };
  // The entry of the k-th line (from 0): read with ASCII grids, the index
  // may begin with a separator of its own.
  auto entry = [](const test::IndexedSource& s, uint32_t k) { return s.index.lines[k + (s.index.leadingSeparator ? 1 : 0)]; };
  for (size_t at = 0; at <= 17; ++at) {
    for (const Insert& in : inserts) {
      std::string line = prose;
      line.insert(at, in.bytes);
      const uint32_t columns = std::string(in.what) == "tab" ? 8 - at % 8 : in.columns;
      EXPECT_EQ(entry(*indexed(line), 1).width, in.tableLine ? 40 + columns : 0u) << in.what << " at " << at;
      EXPECT_EQ(entry(*indexed(line + "|"), 1).width, 40 + columns + 1) << in.what << " at " << at;
    }
    // A line end splits the run: prose, then a table line.
    std::string split = prose + "|";
    split.insert(at, "\n");
    auto s = indexed(split);
    ASSERT_EQ(s->index.lineCount(), s->index.leadingSeparator ? 6u : 5u) << at;
    EXPECT_EQ(entry(*s, 1).width, 0u) << at;
    EXPECT_EQ(entry(*s, 2).width, 40 - at + 1) << at;
  }
}

TEST(IndexLines, EveryByteOfASingleByteSourceCountsWhereverItFallsInALongRun) {
  // Lines of box-drawing bytes and letters from 0x80 on go by eight or
  // sixteen bytes at a time too: a byte that ends the line, takes other
  // than one column or makes it a table line counts at every offset of such
  // a step.
  const std::string prose(40, '\xA0');  // CP866 a
  struct Insert {
    const char* what;
    std::string bytes;
    uint32_t columns;
    bool tableLine;
  };
  const std::vector<Insert> inserts = {
      {"box corner", "\xDA", 1, true}, {"bar", "\xB3", 1, true},     {"tab", "\t", 8, false},
      {"escape", "\x1B[1m", 4, false}, {"plus", "+", 1, false},     {"letter", "\xE0", 1, false},
  };
  auto indexed = [](const std::string& line) {
    return std::make_unique<test::IndexedSource>("\xDA\xBF\r\n" + line + "\r\n\xC0\xD9\r\n");
  };
  auto entry = [](const test::IndexedSource& s, uint32_t k) { return s.index.lines[k + (s.index.leadingSeparator ? 1 : 0)]; };
  for (size_t at = 0; at <= 33; ++at) {
    for (const Insert& in : inserts) {
      std::string line = prose;
      line.insert(at, in.bytes);
      const uint32_t columns = std::string(in.what) == "tab" ? 8 - at % 8 : in.columns;
      EXPECT_EQ(entry(*indexed(line), 1).width, in.tableLine ? 40 + columns : 0u) << in.what << " at " << at;
      EXPECT_EQ(entry(*indexed(line + "\xB3"), 1).width, 40 + columns + 1) << in.what << " at " << at;
    }
    for (const char* end : {"\r\n", "\r", "\n"}) {
      std::string split = prose + "\xB3";
      split.insert(at, end);
      auto s = indexed(split);
      ASSERT_EQ(s->index.lineCount(), s->index.leadingSeparator ? 6u : 5u) << at;
      EXPECT_EQ(entry(*s, 1).width, 0u) << at;
      EXPECT_EQ(entry(*s, 2).width, 40 - at + 1) << at;
    }
  }
}

TEST(IndexLines, AnEmojiPairIsTwoColumnsWhereverTheReadsCutIt) {
  // The symbol and its selector may fall on either side of a progress
  // check (every 4096th byte), where the line is read a character at a time.
  for (size_t pad = 4088; pad <= 4100; ++pad) {
    const std::string line = "|" + std::string(pad, 'a') + "\u2600\uFE0F|";
    test::IndexedSource s(line + "\n" + line + "\n", Encoding::kUtf8);
    ASSERT_EQ(s.result, Result::kOk);
    const uint32_t first = s.index.leadingSeparator ? 1 : 0;
    EXPECT_EQ(s.index.lines[first].width, pad + 4) << pad;
    EXPECT_EQ(s.index.lines[first + 1].width, pad + 4) << pad;
  }
}

// What a plain decode of `line` (no line end) gives for it: the columns,
// whether it draws a table, where its last box-drawing character ends, and
// whether it is spaces and rule characters alone.
struct DecodedLine {
  uint32_t width = 0;
  bool tableLine = false;
  size_t boxEnd = 0;
  bool ruleShape = true;
  uint32_t strays = 0;
};

DecodedLine decodeLine(const std::string& line, bool gridBytes) {
  DecodedLine d;
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  for (size_t at = 0; at < line.size();) {
    char32_t c = 0;
    const size_t n = decodeUtf8(bytes + at, line.size() - at, true, c);
    d.width += static_cast<uint32_t>(columnWidth(c));
    d.tableLine = d.tableLine || isBoxCharacter(c) || (gridBytes && (c == U'+' || c == U'|'));
    // A rule keeps its shape with one stray character in it.
    const bool stray = c != U' ' && !isSpacedRuleCharacter(c);
    d.ruleShape = d.ruleShape && !(stray && d.strays++ > 0);
    at += n;
    if (c >= kBoxFirst && c <= kBoxLast) d.boxEnd = at;
  }
  return d;
}

TEST(ReadPlainLine, AgreesWithADecodeOfTheLineAtEveryLengthAndEnding) {
  // Box-drawing characters draw tables, or (other borders read) none does,
  // and then every one of them is looked at.
  bool drawsTable[kBoxLast - kBoxFirst + 1];
  bool drawsNone[kBoxLast - kBoxFirst + 1] = {};
  for (char32_t c = kBoxFirst; c <= kBoxLast; ++c) drawsTable[c - kBoxFirst] = isBoxCharacter(c);
  // Lines of every length up to a few blocks of bytes, box-drawing
  // characters at every offset, so some are cut by a block's end.
  const std::vector<std::string> pieces = {"a", " ", "-", "=", "+", "|", "\u250C", "\u2500", "\u2502", "\u2574", "\u2550"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    const size_t length = rng() % 200;
    while (line.size() < length) line += pieces[rng() % (round % 3 == 0 ? 4 : pieces.size())];
    for (const bool gridBytes : {false, true}) {
      for (const bool rules : {false, true}) {
        DecodedLine want = decodeLine(line, gridBytes);
        const bool* table = round % 2 == 0 ? drawsTable : drawsNone;
        if (table == drawsNone) want.tableLine = gridBytes && line.find_first_of("+|") != std::string::npos;
        for (const char* ending : {"\n", "\r\n"}) {
          const std::string text = line + ending + std::string(100, 'x');
          const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
          const size_t whole = line.size() + std::strlen(ending);
          PlainLine got;
          const bool read = readPlainLine(bytes, text.size(), whole, gridBytes, rules, table, got);
          ASSERT_EQ(read, !(rules && want.ruleShape)) << line;
          if (!read) continue;
          EXPECT_EQ(got.length, whole) << line;
          EXPECT_EQ(got.width, want.width) << line;
          EXPECT_EQ(got.tableLine, want.tableLine) << line;
          EXPECT_EQ(got.boxEnd, want.boxEnd) << line;
          // A window or a progress check that cuts the line or its end
          // leaves it to the character-wise read.
          PlainLine untouched;
          EXPECT_FALSE(readPlainLine(bytes, text.size(), whole - 1, gridBytes, rules, table, untouched)) << line;
          for (size_t count = 0; count < whole; count += 1 + rng() % 8) {
            EXPECT_FALSE(readPlainLine(bytes, count, whole, gridBytes, rules, table, untouched)) << count;
          }
        }
      }
    }
  }
  // Anything else in the line, at any offset, leaves it to the
  // character-wise read: a tab, an escape, another control byte, a lone CR,
  // text other than ASCII and box drawing, a box-drawing character cut short.
  std::string line;
  while (line.size() < 150) line += "ab \u2502 cd \u250C\u2500\u2500";
  for (const char* other : {"\t", "\x1B[1m", "\x01", "\rx", "\xD0\xB4", "\xE2\x94", "\xE2\x94" "a", "\x80", "\xFF"}) {
    for (size_t at = 0; at <= line.size(); ++at) {
      const std::string text = line.substr(0, at) + other + line.substr(at) + "\n" + std::string(100, 'x');
      const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
      PlainLine got;
      EXPECT_FALSE(readPlainLine(bytes, text.size(), text.size(), true, true, drawsTable, got)) << at;
      EXPECT_FALSE(readPlainLine(bytes, text.size(), text.size(), false, false, drawsNone, got)) << at;
    }
  }
}

TEST(IndexLines, ALineReadWholeGetsTheSameEntryAsOneReadCharacterWise) {
  // A line with a progress check among its bytes is read a character at a
  // time: a prose line before the document is lengthened so that the check
  // falls on every byte of it, and every entry stays as it was.
  const std::string document =
      "\u250C\u2500\u2500\u2500\u2500\u2500\u252C\u2500\u2500\u2500\u2510\n"
      "\u2502 ab  \u2502 1 \u2502\r\n"
      "\u251C\u2500\u2500\u2500\u2500\u2500\u253C\u2500\u2500\u2500\u2524\n"
      "\u2502 \u0434\u0430  \u2502 2 \u2502\n"
      "\u2502 a\tb \u2502 3 \u2502\n"
      "\u2502 x+y \u2502 4 \u2502 \u2600\uFE0F\n"
      "\u2514\u2500\u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2518\n"
      "\n"
      "prose between | the tables\n"
      "  name    value\n"
      "  ------  -----\n"
      "  one     1\n"
      "\n\n\n\n"
      "+-----+---+\n"
      "| abc | 5 |\n"
      "+=====+===+\n";
  auto entries = [&](size_t pad) {
    const std::string text = std::string(pad, 'p') + "\n" + document;
    test::IndexedSource s(text, Encoding::kUtf8);
    EXPECT_EQ(s.result, Result::kOk);
    // The progress counts every byte read, whatever reads it: as in a
    // single-byte source of the same length.
    EXPECT_EQ(s.console.text(), test::IndexedSource(text, Encoding::kCp866).console.text()) << pad;
    std::vector<std::tuple<uint64_t, uint32_t, bool, uint64_t>> list;
    for (uint32_t i = 0; i < s.index.lineCount(); ++i) {
      const LineRecord& r = s.index.lines[i];
      list.emplace_back(r.offset - pad, r.width, r.direct, s.index.number(i));
    }
    return std::make_pair(list, s.index.maxWidth);
  };
  const auto expected = entries(10);
  for (size_t pad = 4096 - document.size() - 2; pad <= 4096; ++pad) {
    ASSERT_EQ(entries(pad), expected) << pad;
  }
}

struct QuirkCase {
  const char* name;
  std::string text;
  Result result;
  uint32_t lineCount;
};

TEST(IndexLines, LineEndAndLimitQuirks) {
  const std::string wide(65535, '\xC4');
  const std::string corners = cp866("┌┐");
  std::string full;  // 15000 table lines of two corners each
  for (uint32_t i = 0; i < kMaxLines; ++i) full += corners + "\r\n";
  const std::vector<QuirkCase> cases = {
      {"empty file", "", Result::kTableNotFound, 0},
      {"one table line", corners, Result::kTableNotFound, 1},
      {"one table line and the empty line after CR LF", corners + "\r\n", Result::kOk, 2},
      {"two lines of width 1", "\xC4\r\n\xC4\r", Result::kTableNotFound, 2},
      {"end-of-file read widens the last line", "\xC4\r\n\xC4", Result::kOk, 2},
      {"LF-only lines", corners + "\n" + corners + "\n", Result::kOk, 3},
      {"LF-only lines, one wider than the limit", corners + "\n" + wide + "\xC4\n", Result::kStringTooLong, 0},
      {"CR-only lines: the last CR takes the end-of-file read", corners + "\r" + corners + "\r", Result::kOk, 2},
      {"mixed line ends", corners + "\r" + corners + "\n" + corners + "\r\n" + corners, Result::kOk, 4},
      {"65535 columns then CR", wide + "\r\n" + corners, Result::kOk, 2},
      {"65536 columns", wide + "\xC4\r\n", Result::kStringTooLong, 0},
      {"end-of-file read is column 65536", corners + "\r\n" + wide, Result::kStringTooLong, 0},
      {"tab at width 65528", std::string(65528, '\xC4') + "\t\r\n", Result::kStringTooLong, 0},
      {"15000 lines then CR LF", full, Result::kTooManyStrings, kMaxLines},
      {"15000 lines without final CR LF", full.substr(0, full.size() - 2), Result::kOk, kMaxLines},
  };
  for (const QuirkCase& c : cases) {
    test::IndexedSource s(c.text);
    EXPECT_EQ(s.result, c.result) << c.name;
    if (c.result != Result::kStringTooLong) EXPECT_EQ(s.index.lineCount(), c.lineCount) << c.name;
  }
}

TEST(IndexLines, ALoneCrOrLfEndsItsLineAndTheNextLineKeepsItsFirstByte) {
  for (const char* end : {"\r", "\n"}) {
    test::IndexedSource s(cp866("x┌─┐") + end + cp866("┌─┐x") + end + cp866("x└─┘"));
    ASSERT_EQ(s.result, Result::kOk) << end;
    ASSERT_EQ(s.index.lineCount(), 3u);
    EXPECT_EQ(s.index.lines[1].offset, 5u);
    EXPECT_EQ(s.index.lines[1].width, 4u);  // "┌─┐x"
    SourceText source(s.source, s.index);
    EXPECT_EQ(source.fetchChar(0, 1), U'┌');
    // The last line has no line end: its end-of-file read is a column of its own.
    EXPECT_EQ(s.index.lines[2].width, 5u);
    EXPECT_EQ(source.fetchChar(4, 2), kEndOfSource);
  }
}

// fetchChar as a plain re-read of the line from its offset on every call.
char32_t referenceFetch(const std::string& bytes, const LineRecord& record, uint32_t column) {
  if (column >= record.width) return U' ';
  uint32_t pos = 0;
  for (uint64_t at = record.offset;; ++at) {
    if (at >= bytes.size()) {
      if (pos == column) return kEndOfSource;  // the failed read
      ++pos;
      continue;
    }
    const uint8_t b = static_cast<uint8_t>(bytes[at]);
    if (b == '\t') {
      uint32_t span = 8 - pos % 8;
      if (column < pos + span) return U' ';
      pos += span;
    } else {
      if (pos == column) return decodeByte(Encoding::kCp866, b);
      ++pos;
    }
  }
}

TEST(SourceText, AgreesWithRereadingTheLineOnEveryCall) {
  // Random wide lines with and without tabs, CR-only and CR LF ends, a last
  // line without a line end, read in random order through caches from tiny
  // to large.
  std::mt19937 rng(7);
  const char alphabet[] = {'a', ' ', '\t', '\xB3', '\xC4', '\xDA', '\r'};
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < lines; ++i) {
      const int length = static_cast<int>(rng() % 900);
      text += '\xC5';
      for (int k = 0; k < length; ++k) {
        char c = alphabet[rng() % 6];
        if (c == '\t' && rng() % 4 != 0) c = 'b';
        text += c;
      }
      if (i + 1 < lines || rng() % 2 == 0) text += rng() % 3 == 0 ? "\r" : "\r\n";
    }
    test::IndexedSource s(text);
    if (s.result != Result::kOk) continue;
    for (size_t budget : {size_t{1}, size_t{700}, size_t{5000}, SourceText::kDefaultBudget}) {
      SourceText source(s.source, s.index, budget);
      for (int q = 0; q < 3000; ++q) {
        const uint32_t line = static_cast<uint32_t>(rng() % s.index.lineCount());
        const uint32_t column = static_cast<uint32_t>(rng() % (s.index.maxWidth + 3));
        const char32_t expected = referenceFetch(text, s.index.lines[line], column);
        ASSERT_EQ(source.fetchChar(column, line), expected)
            << "round " << round << " budget " << budget << " line " << line << " column " << column;
        const uint32_t other = static_cast<uint32_t>(rng() % s.index.lineCount());
        ASSERT_EQ(source.peekChar(column, other), referenceFetch(text, s.index.lines[other], column))
            << "round " << round << " budget " << budget << " peeked line " << other << " column " << column;
      }
    }
  }
}

// A UTF-8 line decoded whole and plainly: its columns and the characters
// without a column, each with the column it follows.
struct PlainLine {
  std::vector<char32_t> columns;
  std::vector<std::pair<uint32_t, char32_t>> zeroWidth;
};

PlainLine plainDecode(const std::string& bytes, const LineRecord& record, bool trailing = false) {
  PlainLine out;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t at = record.offset;
  size_t symbolEnd = SIZE_MAX;  // just after the last one-column symbol
  while (out.columns.size() < record.width) {
    if (at >= bytes.size()) {
      out.columns.push_back(kEndOfSource);
      continue;
    }
    bool more = false;
    if (size_t n = escapeSequenceLength(p + at, bytes.size() - at, true, more); n > 0) {
      at += n;
      continue;
    }
    if (p[at] == '\t') {
      do out.columns.push_back(U' ');
      while (out.columns.size() % 8 != 0 && out.columns.size() < record.width);
      ++at;
      continue;
    }
    char32_t c = 0;
    const size_t start = at;
    at += decodeUtf8(p + at, bytes.size() - at, true, c);
    const int w = columnWidth(c);
    if (c == 0xFE0F && start == symbolEnd) {
      // The selector after a one-column symbol: the pair's second column.
      out.zeroWidth.push_back({static_cast<uint32_t>(out.columns.size() - 1), c});
      out.columns.push_back(kWideTail);
      continue;
    }
    if (w == 1 && c >= 0x80) symbolEnd = at;
    if (w == 0) {
      out.zeroWidth.push_back({out.columns.empty() ? 0 : static_cast<uint32_t>(out.columns.size() - 1), c});
      continue;
    }
    out.columns.push_back(c);
    if (w == 2 && out.columns.size() < record.width) out.columns.push_back(kWideTail);
  }
  // With `trailing`, the characters without a column that follow the last
  // column, before the next one that takes a column (a line end does), go
  // with that last column too.
  while (trailing && at < bytes.size()) {
    bool more = false;
    if (size_t n = escapeSequenceLength(p + at, bytes.size() - at, true, more); n > 0) {
      at += n;
      continue;
    }
    char32_t c = 0;
    at += decodeUtf8(p + at, bytes.size() - at, true, c);
    if (p[at - 1] == '\t' || columnWidth(c) != 0) break;
    out.zeroWidth.push_back({static_cast<uint32_t>(out.columns.size() - 1), c});
  }
  return out;
}

TEST(SourceText, AnEmojiPairAcrossABlockBoundaryKeepsBothColumnsAndItsSelector) {
  // The symbol on a block's last column and its selector's column in the
  // next block: the next block, decoded again from its note after the cache
  // dropped it, still starts with the pair's second column, and the
  // selector stays with the symbol's block.
  const uint32_t boundary = SourceText::kBlockColumns;
  for (uint32_t symbolColumn = boundary - 3; symbolColumn <= boundary + 1; ++symbolColumn) {
    const std::string line = "\u250C" + std::string(symbolColumn - 1, 'a') + "\u2600\uFE0F" + std::string(300, 'b');
    const std::string text = line + "\n" + line + "\n";
    test::IndexedSource s(text, Encoding::kUtf8);
    ASSERT_EQ(s.result, Result::kOk);
    const uint32_t y = s.index.leadingSeparator ? 1 : 0;
    const PlainLine plain = plainDecode(text, s.index.lines[y]);
    ASSERT_EQ(plain.columns[symbolColumn + 1], kWideTail);
    for (const auto& [budget, checkpointBudget] : {std::pair<size_t, size_t>{1, SIZE_MAX}, {1, 0}, {1u << 20, SIZE_MAX}}) {
      SourceText source(s.source, s.index, budget, checkpointBudget);
      // Both lines decoded whole, which takes their notes; with the least
      // budget, every later load then drops what was cached before it.
      ASSERT_EQ(source.fetchChar(0, y), U'\u250C');
      ASSERT_EQ(source.fetchChar(0, y + 1), U'\u250C');
      ASSERT_EQ(source.fetchChar(0, y), U'\u250C');
      for (uint32_t x : {symbolColumn + 2, symbolColumn + 1, symbolColumn, boundary, boundary - 1}) {
        ASSERT_EQ(source.fetchChar(x, y), plain.columns[x]) << symbolColumn << " " << x;
        ASSERT_EQ(source.peekChar(x, y + 1), plain.columns[x]) << symbolColumn << " " << x;
      }
      std::vector<ZeroWidthCharacter> zeroWidth;
      source.zeroWidthCharacters(y, symbolColumn - 1, symbolColumn + 2, zeroWidth);
      ASSERT_EQ(zeroWidth.size(), 1u) << symbolColumn;
      EXPECT_EQ(zeroWidth[0].column, symbolColumn);
      EXPECT_EQ(zeroWidth[0].c, U'\uFE0F');
    }
  }
}

TEST(SourceText, DecodedLinesAgreeWithAPlainDecodeInEveryBlockAndBudget) {
  // Wide UTF-8 lines with wide characters, combining marks, colour codes,
  // emoji pairs and stray selectors, tabs and invalid bytes (lines of up to about 12 blocks), and lines of
  // plain ASCII among them, read in random order through caches so small
  // that blocks are decoded again from their notes, and peeked at.
  std::mt19937 rng(9);
  const std::vector<std::string> pieces = {"a", " ", "─", "┼", "中", "e\xCC\x81", "\x1B[1;31m", "\x1B[0m",
                                           "\x1B[1;3;4;38;2;255;255;255;48;2;200;200;200m", "\x1B[38:2::1:2:3m", "\x1B[K", "\x1B(B",
                                           "\x1B]8;;https://a.example/\x1B\\", "\x1B]0;t\x07",
                                           "\t", "\xFF", "\xE2\x80\x8B", "ж", "\xF0\x9F\x98\x80",
                                           "\u2600\uFE0F", "\uFE0F"};
  for (int round = 0; round < 20; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(rng() % 12);
    // Lines of about one block after them, which the cache reads whole
    // without notes, their characters without a column included.
    const int shortLines = static_cast<int>(rng() % 4);
    for (int i = 0; i < lines + shortLines; ++i) {
      // Some lines of ASCII alone, some of characters that take columns
      // alone (no tab, escape or invalid byte), the rest of everything.
      const uint32_t kind = rng() % 4;
      const size_t choices = kind == 0 ? 2 : kind == 1 ? 5 : pieces.size();
      text += kind == 0 ? "|" : "┌";
      const int length = static_cast<int>(rng() % (i < lines ? 3000 : 300));
      for (int k = 0; k < length; ++k) text += pieces[rng() % choices];
      if (i + 1 < lines + shortLines || rng() % 2 == 0) text += rng() % 2 == 0 ? "\n" : "\r\n";
    }
    test::IndexedSource s(text, Encoding::kUtf8);
    if (s.result != Result::kOk) continue;
    std::vector<PlainLine> plain;
    for (const LineRecord& record : s.index.lines) plain.push_back(plainDecode(text, record));
    // Block budgets, each with notes for every block or, with no budget
    // for notes, only the few evenly spaced ones of each line.
    const std::pair<size_t, size_t> budgets[] = {{1, SIZE_MAX}, {3000, SIZE_MAX}, {SourceText::kDefaultBudget, SIZE_MAX},
                                                 {1, 0}, {3000, 0}};
    for (auto [budget, checkpointBudget] : budgets) {
      SourceText source(s.source, s.index, budget, checkpointBudget);
      for (int q = 0; q < 2000; ++q) {
        const uint32_t line = static_cast<uint32_t>(rng() % s.index.lineCount());
        const uint32_t width = s.index.lines[line].width;
        const uint32_t column = static_cast<uint32_t>(rng() % (s.index.maxWidth + 3));
        const char32_t expected = column < width ? plain[line].columns[column] : U' ';
        ASSERT_EQ(source.fetchChar(column, line), expected) << "round " << round << " line " << line << " column " << column;
        const uint32_t other = static_cast<uint32_t>(rng() % s.index.lineCount());
        const char32_t peeked = column < s.index.lines[other].width ? plain[other].columns[column] : U' ';
        ASSERT_EQ(source.peekChar(column, other), peeked) << "round " << round << " peeked line " << other << " column " << column;
        if (q % 20 == 0) {
          // A stretch of columns, cut at the line's width.
          const uint32_t to = column + static_cast<uint32_t>(rng() % 700);
          std::vector<char32_t> stretch;
          source.peekColumns(other, column, to, stretch);
          const uint32_t width = s.index.lines[other].width;
          const uint32_t begin = std::min(column, width);
          const uint32_t end = std::max(begin, std::min(to, width));
          ASSERT_EQ(stretch, std::vector<char32_t>(plain[other].columns.begin() + begin, plain[other].columns.begin() + end))
              << "round " << round << " line " << other << " from " << column << " to " << to;
        }
        if (q % 50 == 0 && width > 1) {
          // Up to the line's last column but one: what follows the last
          // column is never inside a cell.
          const uint32_t first = static_cast<uint32_t>(rng() % (width - 1));
          const uint32_t last = std::min(first + static_cast<uint32_t>(rng() % 600), width - 2);
          std::vector<ZeroWidthCharacter> got;
          source.zeroWidthCharacters(line, first, last, got);
          std::vector<std::pair<uint32_t, char32_t>> want;
          for (const auto& z : plain[line].zeroWidth) {
            if (z.first >= first && z.first <= last) want.push_back(z);
          }
          std::vector<std::pair<uint32_t, char32_t>> gotPairs;
          for (const ZeroWidthCharacter& z : got) gotPairs.push_back({z.column, z.c});
          ASSERT_EQ(gotPairs.size(), want.size()) << "round " << round << " line " << line << " from " << first;
          for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(gotPairs[i], want[i]) << "round " << round << " line " << line << " from " << first << " at " << i;
          }
        }
      }
    }
  }
}

TEST(SourceText, ALineWalkedInStretchesAgreesWithAPlainDecodeWhereverTheStretchesEnd) {
  // Each stretch goes on from where the one before it stopped: one may end
  // inside a tab's spaces, on a wide character's first column, before a
  // combining mark or a selector, or inside an emoji pair. Walked by
  // stretches, by single columns and by blocks, with notes for every block
  // and with the few of a line past the notes' budget.
  std::mt19937 rng(24);
  const std::vector<std::string> pieces = {"a", " ", "─", "中", "e\xCC\x81", "\x1B[1m", "\t", "\xFF", "ж",
                                           "\xE2\x80\x8B", "\u2600\uFE0F", "\uFE0F", "\xF0\x9F\x98\x80"};
  for (int round = 0; round < 12; ++round) {
    std::string text;
    for (int i = 0; i < 3; ++i) {
      text += "┌";
      const int length = 2000 + static_cast<int>(rng() % 4000);
      for (int k = 0; k < length; ++k) text += pieces[rng() % pieces.size()];
      text += "\n";
    }
    test::IndexedSource s(text, Encoding::kUtf8);
    ASSERT_EQ(s.result, Result::kOk);
    for (size_t checkpointBudget : {SIZE_MAX, size_t{0}}) {
      SourceText source(s.source, s.index, 3000, checkpointBudget);
      for (uint32_t line = 0; line < s.index.lineCount(); ++line) {
        const PlainLine plain = plainDecode(text, s.index.lines[line]);
        const uint32_t width = s.index.lines[line].width;
        if (width == 0) continue;  // a separator entry
        // A first look far along the line takes its notes.
        ASSERT_EQ(source.peekChar(width - 1, line), plain.columns[width - 1]);
        std::vector<char32_t> stretch;
        for (uint32_t from = 0; from < width;) {
          const uint32_t to = std::min(width, from + 1 + static_cast<uint32_t>(rng() % 40));
          if (rng() % 3 == 0) {
            for (uint32_t x = from; x < to; ++x) {
              ASSERT_EQ(source.peekChar(x, line), plain.columns[x]) << "round " << round << " line " << line << " x " << x;
            }
          } else {
            source.peekColumns(line, from, to, stretch);
            ASSERT_EQ(stretch, std::vector<char32_t>(plain.columns.begin() + from, plain.columns.begin() + to))
                << "round " << round << " line " << line << " from " << from;
          }
          from = to;
        }
        // Block after block, the cache too small to keep them.
        for (uint32_t x = 0; x < width; x += 97) {
          ASSERT_EQ(source.fetchChar(x, line), plain.columns[x]) << "round " << round << " line " << line << " x " << x;
        }
      }
    }
  }
}

// Every line of the UTF-8 `text` as SourceText::readLine gives it: the
// columns and the characters without a column of a plain decode, told
// plain exactly when no column is a wide character's second and nothing
// lies between the columns.
void expectLinesReadAsDecoded(const std::string& text) {
  test::IndexedSource s(text, Encoding::kUtf8);
  ASSERT_EQ(s.result, Result::kOk);
  SourceText source(s.source, s.index);
  std::vector<char32_t> columns;
  std::vector<ZeroWidthCharacter> zeroWidth;
  for (uint32_t line = 0; line < s.index.lineCount(); ++line) {
    const PlainLine plain = plainDecode(text, s.index.lines[line], true);
    const bool plainColumns = source.readLine(line, columns, zeroWidth);
    ASSERT_EQ(columns, plain.columns) << "line " << line;
    ASSERT_EQ(plainColumns, plain.zeroWidth.empty() && std::count(columns.begin(), columns.end(), kWideTail) == 0)
        << "line " << line;
    std::vector<std::pair<uint32_t, char32_t>> pairs;
    for (const ZeroWidthCharacter& z : zeroWidth) pairs.push_back({z.column, z.c});
    ASSERT_EQ(pairs, plain.zeroWidth) << "line " << line;
  }
}

TEST(SourceText, WholeLinesReadInRunsAgreeWithAPlainDecode) {
  // Whole lines are read in runs of one-column characters: ASCII sixteen
  // or eight bytes at a time and box-drawing characters by their three
  // bytes. Every character that must leave the run (tab, escape, control
  // bytes, wide and combining characters, a selector widening the
  // box-drawing character before it, a box-drawing sequence cut or broken,
  // its neighbours outside the block) stands at every offset of a
  // sixteen-byte step; long escape
  // sequences make a line outgrow the decoder's first read, so runs meet
  // its refills.
  std::mt19937 rng(19);
  const std::vector<std::string> breaks = {"\t", "\x1B[1m", "\x01", "\x7F", "\x1F", "\xC2\x80", "中", "e\xCC\x81",
                                           "─\uFE0F", "\uFE0F", "\xE2\x94", "\xE2\x94" "a", "\xE2\x95\xC0", "\xE2\x96\x80",
                                           "\xE2\x93\xBF", "\xE2", "\xFF", "▀", "╿", "┼", "|", "+-"};
  std::string text;
  for (const std::string& piece : breaks) {
    for (size_t at = 0; at < 17; ++at) {
      text += "│" + std::string(at, 'a') + piece + std::string(17, 'b') + "┤\n";
      text += "│" + std::string(at, ' ') + "─" + piece + "─┼" + std::string(19 - at, '.') + "\n";
      // Last on its line, where a character without a column still
      // belongs to the line's last column.
      text += "│" + std::string(at, 'a') + "┤" + piece + (at % 2 == 0 ? "\n" : "\r\n");
      // After a rule of every length, whose glyphs go five at a time.
      std::string rule;
      for (size_t k = 0; k < at; ++k) rule += k % 3 == 0 ? "═" : "─";
      text += "┌" + rule + piece + "┐" + rule + "\n";
    }
  }
  for (int i = 0; i < 20; ++i) {
    std::string line = "┌";
    const size_t length = rng() % 2 == 0 ? rng() % 40 : 3000 + rng() % 3000;
    for (size_t k = 0; k < length; ++k) {
      const uint32_t kind = rng() % 16;
      if (kind < 6) line += static_cast<char>('a' + rng() % 26);
      else if (kind < 11) line += std::string("─│┼═║╬").substr(3 * (rng() % 6), 3);
      else if (kind < 13) line += "\x1B[38;2;1;2;3m";
      else line += breaks[rng() % breaks.size()];
    }
    text += line + (i % 2 == 0 ? "\n" : "\r\n");
  }
  // Rows: short plain stretches between bars, so that bars and the
  // stretches after them start at every offset of a sixteen-byte step and
  // straddle its edge, with a tab, an escape, a wide character or a cut
  // glyph in the second stretch.
  for (size_t first = 0; first < 18; ++first) {
    for (size_t second = 0; second < 18; ++second) {
      const std::string odd = second % 4 == 1 ? "\t" : second % 4 == 2 ? "\x1B[0m" : second % 4 == 3 ? "中" : "\xE2\x94";
      text += "│" + std::string(first, 'a') + "│" + std::string(second, ' ') + "┼" + std::string(first, '.') + "│\n";
      text += "│" + std::string(first, 'a') + "│" + std::string(second, 'b') + odd + "│" + std::string(second, 'c') + "│\r\n";
    }
  }
  text += "└" + std::string(5, 'x') + "\xE2\x94";  // cut by the end of the source
  expectLinesReadAsDecoded(text);
}

TEST(SourceText, RowsAfterRowsOfOneLayoutAgreeWithAPlainDecode) {
  // Rows of one table share their layout, and a row like the ones before
  // it may be decoded by that layout. Each row here follows two rows of a
  // layout (cell runs longer and shorter than a sixteen-byte step, bars
  // at every offset of it) and differs from them in its text, in which
  // glyph stands at a bar, in a character of three bytes or of two at a
  // bar's place or in a cell, in a tab (one a column wide too), an
  // escape, a selector or a combining mark, in its width, its line end or
  // its length (a mark or an escape after its last column); then it comes
  // again, after itself.
  auto row = [](size_t a, size_t b, const std::string& left, const std::string& middle, const std::string& cell) {
    return left + std::string(a, 'a') + middle + cell + std::string(b, ' ') + "┼" + std::string(a + b, '.') + "│";
  };
  std::string text;
  for (const size_t a : {0, 1, 5, 15, 16, 17, 33}) {
    for (const size_t b : {0, 3, 14}) {
      const std::string layout = row(a, b, "│", "│", "xy");
      const std::vector<std::string> variants = {
          row(a, b, "│", "│", "zw"),        row(a, b, "│", "┃", "xy"),       row(a, b, "┼", "│", "xy"),
          row(a, b, "│", "中", "xy"),       row(a, b, "│", "│", "é"),        row(a, b, "│", "│", "─"),
          row(a, b, "│", "│", "x\t"),       row(a, b, "│", "│", "\x1B[m"),   row(a, b, "│", "│", "─\uFE0F"),
          row(a, b, "│", "│", "e\xCC\x81"), row(a, b, "│", "│", "xyz"),      row(a, b, "│", "│", "x"),
          row(a, b, "│", "│", "\x01y"),     row(a, b, "│", "▀", "xy"),      row(a, b, "\xE2\x94\xFF", "│", "xy"),
          row(a, b, "│", "│", "x") + "\xE2\x94\x80", row(a, b, "│", "│", "xy") + "\xCC\x81",
          row(a, b, "│", "│", "xy") + "\x1B[m"};
      // A tab a column wide (just before a tab stop): the same width and
      // bytes at the same places.
      std::vector<std::string> withTab = variants;
      for (size_t k = 0; k < 2 + b; ++k) {
        if ((a + 2 + k) % 8 == 7) {
          withTab.push_back(row(a, 0, "│", "│", std::string(k, 'x') + "\t" + std::string(1 + b - k, 'y')));
        }
      }
      for (const std::string& variant : withTab) {
        for (const char* end : {"\n", "\r\n"}) {
          text += layout + end + layout + end + variant + end + variant + end;
        }
      }
    }
  }
  text += row(2, 2, "│", "│", "xy") + "\n" + row(2, 2, "│", "│", "xy") + "\n" + row(2, 2, "│", "│", "xy");
  expectLinesReadAsDecoded(text);
}

TEST(SourceText, PlainPrefixAgreesWithFetchCharAndStopsOnlyWhereDecodingIsNeeded) {
  // A line's first columns read from its bytes: spaces, ASCII and UTF-8
  // box-drawing characters go by one column a byte (a glyph's three bytes),
  // and it stops at whatever needs the decoder: tabs, escapes, controls,
  // wide and combining characters, invalid or cut sequences, other
  // characters beyond ASCII. Each piece stands after indents and glyphs of
  // every length and first on a line, with LF, CR LF and lone CR ends.
  const std::vector<std::string> breaks = {"\t", "\x1B[1m", "\x01", "\x7F", "\xC2\x80", "中", "e\xCC\x81", "\xCC\x81",
                                           "─\uFE0F", "\xE2\x94", "\xE2\x95\xC0", "\xE2\x96\x80", "\xE2\x93\xBF",
                                           "\xFF", "\x80", "▀", "é", "╿", "|", "+-", ":", "["};
  const char* const ends[] = {"\n", "\r\n", "\r"};
  std::string text;
  std::vector<uint32_t> plainBefore;  // per line: the columns before its piece
  for (const std::string& piece : breaks) {
    for (uint32_t at = 0; at < 6; ++at) {
      text += std::string(at, ' ') + "│" + std::string(at, 'a') + piece + "──┤" + ends[at % 3];
      plainBefore.push_back(2 * at + 1);
      text += piece + std::string(at, ' ') + "┼─" + ends[(at + 1) % 3];
      plainBefore.push_back(0);
    }
  }
  test::IndexedSource s(text, Encoding::kUtf8);
  ASSERT_EQ(s.result, Result::kOk);
  SourceText source(s.source, s.index);
  uint32_t checked = 0;
  for (uint32_t line = 0; line < s.index.lineCount(); ++line) {
    if (s.index.lines[line].width == 0) continue;  // a separator
    ++checked;
    char32_t begins[24];
    const uint32_t n = source.plainPrefix(line, 24, begins);
    ASSERT_LE(n, std::min<uint32_t>(24, s.index.lines[line].width)) << "line " << line;
    const uint64_t number = s.index.number(line);
    ASSERT_GE(n, std::min<uint32_t>(plainBefore[number - 1], s.index.lines[line].width)) << "line " << line;
    for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(begins[k], source.fetchChar(k, line)) << "line " << line << " column " << k;
    // The lost-text check reads such lines by peekColumns() where it read
    // them by peekChar(): stretches ending at every column, so each piece
    // (a U+FE0F that widens the glyph before it among them) comes right
    // after a stretch's end and inside one.
    const uint32_t width = s.index.lines[line].width;
    for (uint32_t from : {0u, 1u, 4u}) {
      for (uint32_t to = from + 1; to <= width + 1; ++to) {
        std::vector<char32_t> stretch;
        source.peekColumns(line, from, to, stretch);
        ASSERT_EQ(stretch.size(), from < width ? std::min(to, width) - from : 0) << "line " << line << " to " << to;
        for (uint32_t k = 0; k < stretch.size(); ++k) {
          ASSERT_EQ(stretch[k], source.peekChar(from + k, line)) << "line " << line << " to " << to;
        }
      }
    }
  }
  EXPECT_EQ(checked, plainBefore.size());

  // A single-byte source: every byte from 0x80 on is one column of its own.
  const std::string dos = "  \xB3 ab\xDA\xC4\xFF\x8F[\t\xB3x\r\n\x1B\xB3\r\n\xC4\xC4\xC5 \xB3";
  test::IndexedSource d(dos);
  ASSERT_EQ(d.result, Result::kOk);
  SourceText dosSource(d.source, d.index);
  const uint32_t expected[] = {11, 0, 5};
  for (uint32_t line = 0; line < d.index.lineCount(); ++line) {
    if (d.index.lines[line].width == 0) continue;
    char32_t begins[24];
    const uint32_t n = dosSource.plainPrefix(line, 24, begins);
    EXPECT_EQ(n, expected[d.index.number(line) - 1]) << "line " << line;
    for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(begins[k], dosSource.fetchChar(k, line)) << "line " << line;
  }
}

TEST(SourceText, TextOutsideSpansAgreesWithReadingTheColumns) {
  // The lost-text check asks whether a line holds anything but spaces and
  // frame characters outside its cells' spans, told from the bytes of a
  // line of ASCII and box-drawing characters. It must give what reading
  // the columns gives, whatever stands where: text and ASCII frame
  // characters just inside and just outside a span, at the ends of the
  // stretch looked at, spans that overlap or reach past the line, and
  // pieces that need the decoder (then it does not answer) before, inside
  // and after the stretch, each at every offset of an eight-byte step and
  // after rules of every length.
  const std::vector<std::string> pieces = {"x",  "+",  "-",  ":",  "|",        " ",  "─",  "╋",     "\t", "\x1B[1m",
                                           "\x01", "\x7F", "中", "é",  "e\xCC\x81", "─\uFE0F", "\xE2\x94", "\xE2\x96\x80"};
  std::string text;
  for (const std::string& piece : pieces) {
    for (size_t at = 0; at < 9; ++at) {
      text += "│" + std::string(at, ' ') + piece + std::string(9, 'a') + "│  " + std::string(at, 'b') + "┃ x\n";
      text += "┼" + std::string(at, '-') + piece + "──┼" + std::string(12, ' ') + "+\r\n";
      std::string rule;
      for (size_t k = 0; k < 2 * at; ++k) rule += k % 3 == 0 ? "╪" : "─";
      text += "├" + rule + piece + "┤" + rule + "┤\n";
    }
  }
  text += "│ cut by the end │ \xE2\x94";
  // A single-byte source is told from its bytes on every line.
  std::string dos;
  for (size_t at = 0; at < 9; ++at) {
    dos += "\xB3" + std::string(at, ' ') + "x\x01+-\xC4\xC5\xFF\x7F" + std::string(9, 'a') + "\xB3 |\r\n";
  }
  dos += "\xB3 cut by the end \xB3";
  std::mt19937 rng(32);
  auto isFrame = [](char32_t c, bool ascii) {
    return (c >= kBoxFirst && c <= kBoxLast) || (ascii && (c == U'+' || c == U'-' || c == U'=' || c == U'|' || c == U':'));
  };
  uint32_t answered = 0;
  uint32_t unanswered = 0;
  for (const bool utf8 : {true, false}) {
    test::IndexedSource s(utf8 ? text : dos, utf8 ? Encoding::kUtf8 : Encoding::kCp866);
    ASSERT_EQ(s.result, Result::kOk);
    SourceText source(s.source, s.index);
    for (uint32_t line = 0; line < s.index.lineCount(); ++line) {
      const uint32_t width = s.index.lines[line].width;
      if (width == 0) continue;
      for (int round = 0; round < 40; ++round) {
        std::vector<ColumnSpan> spans;
        for (uint32_t x = rng() % 4; x < width + 4; x += 1 + rng() % 6) {
          const uint32_t last = x + static_cast<uint32_t>(rng() % 8);
          spans.push_back({x, last});
          if (rng() % 4 == 0) spans.push_back({x + 1, x + static_cast<uint32_t>(rng() % 3)});  // overlapping
          x = last;
        }
        const uint32_t from = rng() % 3 == 0 ? 0 : rng() % (width + 1);
        const uint32_t to = std::min<uint32_t>(width + 2, from + rng() % (width + 3));
        for (const bool ascii : {false, true}) {
          std::vector<char32_t> row;
          source.peekColumns(line, from, to, row);
          bool want = false;
          size_t k = 0;
          for (uint32_t x = from; x < std::min(to, width) && !want;) {
            while (k < spans.size() && spans[k].last < x) ++k;
            if (k < spans.size() && spans[k].first <= x) {
              x = spans[k].last + 1;
              continue;
            }
            const char32_t c = row[x - from];
            want = c != U' ' && c != kWideTail && c != kEndOfSource && !isFrame(c, ascii);
            ++x;
          }
          const std::optional<bool> got = source.textOutside(line, from, to, spans, ascii);
          if (!got) {
            ASSERT_TRUE(utf8) << "line " << line;
            ++unanswered;
            continue;
          }
          ++answered;
          ASSERT_EQ(*got, want) << "line " << line << " from " << from << " to " << to << " ascii " << ascii
                                << " utf8 " << utf8;
        }
      }
    }
  }
  // Both ways were taken.
  EXPECT_GT(answered, 1000u);
  EXPECT_GT(unanswered, 1000u);
}

TEST(SourceText, TextOutsideOfARowAfterAnotherIsWhatTheRowAloneGives) {
  // A row checked after a row of the same stretch and spans may reuse that
  // row's layout: whatever differs in the second row must give what the
  // second row asked alone gives. The first row of each pair is a plain
  // table row (or one whose check finds text, does not answer, or holds a
  // glyph or a multi-byte character in a cell); the second differs in its
  // cells' text, in a bar, in what stands beside the table, in where
  // glyphs and wide or multi-byte characters stand, or in tabs, escapes,
  // control bytes and its length.
  const std::string row = "│ abc │ de  │  ";
  const std::vector<std::string> firsts = {row, "│ abc │ de  │ x", "│ a\tc │ de  │  ", "│ ─bc │ de  │  ",
                                           "│ abc │ dé  │  "};
  const std::vector<std::string> seconds = {
      row,                 "│ xyz │ fg h│  ", "│     │     │  ", "x abc │ de  │  ",      "│ abc x de  │  ",
      "│ abc │ de  │ x",   "│ abc ┃ de  │  ", "│ abc │ de  ┼  ", "│ abc │ de  │ +",      "│ ─bc │ de  │  ",
      "│ ┼bc │ de  │  ",   "│ 中c │ de  │  ", "│ ab中│ de  │  ", "│ abé │ de  │  ",      "│ ab\t│ de  │  ",
      "│ a\x1B[m │ de  │  ", "│ abc │ de  │",  "│ abc │ de",     "│ abc │ de  │   x",    "│ abcd│ de  │  ",
      "│ é c │ de  │  ",   "│ a\x01" "c │ de  │  ",
      // The bars at the same bytes, the columns shifted by a character of
      // two bytes where the first row has plain ones.
      "│ éb │de   │   "};
  const std::vector<std::vector<ColumnSpan>> spanSets = {{{1, 5}, {7, 11}}, {{1, 5}}, {{0, 3}, {9, 20}}, {}};
  for (const std::string& first : firsts) {
    for (const std::string& second : seconds) {
      // The second row twice, so it is also checked after a row of its own
      // layout.
      test::IndexedSource s(first + "\n" + second + "\n" + second + "\n", Encoding::kUtf8);
      test::IndexedSource alone(second + "\n", Encoding::kUtf8);
      ASSERT_EQ(s.result, Result::kOk);
      ASSERT_EQ(alone.result, Result::kOk);
      SourceText source(s.source, s.index);
      for (const std::vector<ColumnSpan>& spans : spanSets) {
        for (const bool ascii : {false, true}) {
          for (const uint32_t from : {0u, 1u, 7u}) {
            const uint32_t to = 15;
            SourceText fresh(alone.source, alone.index);
            // Entry 0 stands for the (empty) run of lines before the table.
            const std::optional<bool> want = fresh.textOutside(1, from, to, spans, ascii);
            source.textOutside(1, from, to, spans, ascii);
            for (const uint32_t line : {2u, 3u}) {
              ASSERT_EQ(source.textOutside(line, from, to, spans, ascii), want)
                  << "after \"" << first << "\": \"" << second << "\" line " << line << " from " << from
                  << " ascii " << ascii << " spans " << spans.size();
            }
          }
        }
      }
    }
  }
}

TEST(BinaryKind, OnlyASignatureAtTheVeryStartMakesAFileNoText) {
  const std::string table = "+---+\n| a |\n+---+\n";
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "PDF document"},
      {std::string("PK\x03\x04\x14\x00", 6), "ZIP archive"},
      {"\x1F\x8B\x08", "gzip archive"},
      {"\x7F" "ELF\x02", "ELF program"},
      {"\x89PNG\r\n\x1A\n", "PNG image"},
      {"\xFF\xD8\xFF\xE1", "JPEG image"},
      // Cut short, after a space or a byte-order mark, or changed by a
      // byte: text.
      {"%PDF", ""},
      {"%pdf-1.4\n", ""},
      {" %PDF-1.4\n", ""},
      {"\xEF\xBB\xBF%PDF-1.4\n", ""},
      {"PK\x03", ""},
      {"\x89PNG\n", ""},
      {"\xFF\xD8", ""},
      {"\x1F", ""},
      {"", ""},
  };
  for (const auto& [head, kind] : cases) {
    MemorySource source(head + table);
    EXPECT_EQ(binaryKind(source), kind) << head;
  }
}

}  // namespace
}  // namespace boxlift
