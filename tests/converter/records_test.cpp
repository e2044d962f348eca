// Finding records in bands: the reading of real tool layouts, continuation
// marks, the plan of output rows for a whole table, and the streamed
// reading of tall bands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cell_finder.h"
#include "html_writer.h"
#include "json_writer.h"
#include "open_frames.h"
#include "spaced_tables.h"
#include "records.h"
#include "run_driver.h"
#include "source_text.h"
#include "table_grouping.h"
#include "test_support.h"
#include "text_encoding.h"

namespace boxlift {
namespace {

// The cells of a band drawn as lines between vertical bars, as the pass
// reads them: one code unit per column, kWideTail after a wide character.
std::vector<BandCell> band(const std::vector<std::u32string>& drawn) {
  std::vector<BandCell> cells;
  for (const std::u32string& line : drawn) {
    size_t c = 0;
    std::u32string cell;
    for (size_t k = 1; k < line.size(); ++k) {
      if (line[k] == U'│') {
        if (cells.size() <= c) cells.emplace_back();
        cells[c++].lines.push_back(cell);
        cell.clear();
        continue;
      }
      cell.push_back(line[k]);
      if (columnWidth(line[k]) == 2) cell.push_back(kWideTail);
    }
  }
  return cells;
}

std::vector<uint32_t> starts(const std::vector<std::u32string>& drawn, bool ruled = false, bool ascii = false) {
  return findRecords(band(drawn), static_cast<uint32_t>(drawn.size()), ruled, ascii).starts;
}

using Starts = std::vector<uint32_t>;

// Bodies as the tools draw them (taken from their output), each with the
// first line of every record.
TEST(FindRecords, ReadsTheRecordsOfRealLayouts) {
  struct Case {
    const char* what;
    std::vector<std::u32string> body;
    Starts records;
  };
  const Case cases[] = {
      {"sqlite3 -box: one line per record, empty values included",
       {U"│ 1     │ Anna  │ 12 │",
        U"│ 2     │       │ 5  │",
        U"│       │ Борис │ 7  │",
        U"│ 4     │ Chen  │ 9  │"},
       {0, 1, 2, 3}},
      {"rich: wrapped values leave the other cells blank",
       {U"│ alpha beta     │ x              │  1 │",
        U"│ gamma delta    │                │    │",
        U"│ z              │ one two three  │ 22 │",
        U"│                │ four five six  │    │",
        U"│                │ seven          │    │",
        U"│ q              │ w              │  3 │"},
       {0, 2, 5}},
      {"rich in a narrow console: the values wrap, word by word",
       {U"│ closed │ value  │ count │",
        U"│        │ price  │ table │",
        U"│        │ min    │       │",
        U"│ 3      │ open   │ west  │",
        U"│        │ sample │ max   │"},
       {0, 3}},
      {"wide characters count two columns in the fit test",
       {U"│ 数据 東京 │ a │",
        U"│ 価格      │   │",
        U"│ b         │ c │"},
       {0, 2}},
      {"rich: the last column, narrower than the widest, was not narrowed and wrapped nothing, so its "
       "\"delta\" starts a record (with an empty first value) rather than continuing the one above; and "
       "the further lines of values with line breaks (\"total price\", \"north south\", \"42\") would "
       "have fitted above, so nothing shows that they continue a record: each is one of its own",
       {U"│         1         │ guest delta Анна            │ 🚀               │",
        U"│         2         │ 価格 delta                  │ gamma price      │",
        U"│       table       │ beta                        │                  │",
        U"│         4         │ data 7 user товар 表格 open │ 1999 total       │",
        U"│ amount admin 数据 │ min                         │ 東京 価格 report │",
        U"│                   │ total price                 │                  │",
        U"│     итого 🙂      │ 3.14 товар open             │ guest 北京 🌍    │",
        U"│                   │ 🚀 guest                    │ delta            │",
        U"│                   │ north south                 │                  │",
        U"│                   │ 42                          │                  │"},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"sqlite3 -box: a record of empty values is a blank line amid the others",
       {U"│ 1  │ Anna  │ 12  │",
        U"│    │       │     │",
        U"│ 3  │ Борис │ 7   │"},
       {0, 1, 2}},
      {"vertical padding: blank lines part the records",
       {U"│          │       │",
        U"│ alpha    │ one   │",
        U"│ beta     │       │",
        U"│          │       │",
        U"│          │       │",
        U"│ gamma    │ two   │",
        U"│          │       │"},
       {0, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(starts(c.body), c.records) << c.what;
}

// A merge needs evidence: a line joins the record above only where the
// drawing shows it does; otherwise it is a record of its own, and where it
// has no first value the reading is uncertain (the table is warned of).
TEST(FindRecords, ALineJoinsTheRecordAboveOnlyWhereTheDrawingShowsIt) {
  BandContext narrow;
  narrow.tableWidth = 40;
  BandContext wide;
  wide.tableWidth = 100;
  BandContext oneLineTool = wide;
  oneLineTool.neverWraps = true;
  BandContext padded;  // a frame without edges takes in one more blank column
  padded.tableWidth = 100;
  padded.openRight = true;
  const std::vector<std::u32string> wrapped = {
      U"│ 1  │ alpha beta gamma │ x  │",
      U"│    │ delta epsilon    │    │",
      U"│ 2  │ one              │ y  │",
  };
  struct Case {
    const char* what;
    std::vector<std::u32string> body;
    BandContext context;
    Starts records;
    bool uncertain;
  };
  const Case cases[] = {
      {"query output: ids beside empty values and e-mails; every first value starts a record",
       {U"│ 1  │      │ max@x.org  │ Zürich │",
        U"│ 2  │      │ dora@x.org │        │",
        U"│ 3  │ jo   │ gus@x.org  │ Rome   │",
        U"│ 4  │ eve  │            │        │",
        U"│ 5  │ fay  │            │        │"},
       wide, {0, 1, 2, 3, 4}, false},
      {"a wrap shows: the next word did not fit, in the widest column, in a table as wide as a console",
       wrapped, wide, {0, 2}, false},
      {"a table narrower than any console wrapped nothing: the line could hold a record", wrapped, narrow,
       {0, 1, 2}, true},
      {"a tool known not to wrap", wrapped, oneLineTool, {0, 1, 2}, true},
      {"a value that would have fitted after the one above is no wrap",
       {U"│ 1 │ user@x.org                │", U"│   │ u@x.org                   │", U"│ 3 │ user8424@mail.example.net │"},
       wide, {0, 1, 2}, true},
      {"the same layout throughout: every record of two lines, the first value on the first",
       {U"│ a │ one   │", U"│   │ two   │", U"│ b │ three │", U"│   │ four  │", U"│ c │ five  │", U"│   │ six   │"},
       narrow, {0, 2, 4}, false},
      {"a blank line amid records is a record of empty values",
       {U"│ 1 │ Anna │", U"│   │      │", U"│ 3 │ Chen │"}, narrow, {0, 1, 2}, false},
      {"a tool that never wraps draws an empty first record as a blank line",
       {U"│   │      │", U"│ 2 │ Anna │", U"│ 3 │ Chen │"}, oneLineTool, {0, 1, 2}, false},
      {"records padded alike above and below, an empty one among them",
       {U"│   │      │", U"│ 1 │ Anna │", U"│   │      │", U"│   │      │", U"│   │      │", U"│   │      │",
        U"│   │      │", U"│ 3 │ Chen │", U"│   │      │"},
       narrow, {0, 4, 7}, false},
  };
  for (const Case& c : cases) {
    const RecordReading reading =
        findRecords(band(c.body), static_cast<uint32_t>(c.body.size()), false, false, {}, c.context);
    EXPECT_EQ(reading.starts, c.records) << c.what;
    EXPECT_EQ(reading.uncertain, c.uncertain) << c.what;
  }
}

// Where a record's further lines and the next record look alike, the
// lines stay apart and the reading is doubted, unless the drawing settles it.
TEST(FindRecords, WhatTheDrawingLeavesOpenIsKeptApartAndDoubted) {
  auto named = [](BandContext context, std::vector<uint16_t> names) {
    for (size_t k = 0; k < names.size(); ++k) context.nameLengths[k] = names[k];
    context.namedColumns = static_cast<uint8_t>(names.size());
    return context;
  };
  BandContext narrow;
  narrow.tableWidth = 40;
  BandContext equalsHeader = narrow;  // rich's ASCII_DOUBLE_HEAD, or an author's grid
  equalsHeader.authorRuled = true;
  BandContext grid = narrow;  // "+" corners, a header not centred
  grid.asciiGrid = true;
  BandContext centred = narrow;  // sqlite3 -box
  centred.neverWraps = true;
  struct Case {
    const char* what;
    std::vector<std::u32string> body;
    BandContext context;
    Starts records;
    bool uncertain;
  };
  const Case cases[] = {
      {"under a '=' rule, columns sized to their content: each line a record, the one without a first value in "
       "doubt",
       {U"│ 1  │ Anna  │ 12  │", U"│    │ Boris │ 7   │", U"│ 3  │ Clara │ 5   │"},
       named(equalsHeader, {2, 4, 3}), {0, 1, 2}, true},
      {"under a '=' rule, columns with room left: an author's row of several lines",
       {U"│ 1    │ Anna    │ 12    │", U"│      │ Boris   │ 7     │"}, named(equalsHeader, {2, 4, 3}), {0}, false},
      {"... but where two lines hold a first value, a program's list: the line in between is in doubt",
       {U"│ 1    │ Anna    │ 12    │", U"│      │ Boris   │ 7     │", U"│ 3    │ Clara   │ 5     │"},
       named(equalsHeader, {2, 4, 3}), {0, 1, 2}, true},
      {"a grid with room left in its columns: a wrap shows at any width",
       {U"│ k0 │ Somewhat longer text in the   │", U"│    │ last column that wraps        │"}, named(grid, {2, 4}),
       {0}, false},
      {"the same lines in columns sized to their content: the line could be a record",
       {U"│ k0 │ Somewhat longer text in the │", U"│    │ last column that wraps      │"}, named(grid, {2, 4}),
       {0, 1}, true},
      {"one record whose values hold line breaks, or two: nothing tells",
       {U"│ 1  │      │ x    │", U"│    │ Anna │      │"}, centred, {0, 1}, true},
      {"no first value at all", {U"│    │ Anna │ x    │", U"│    │      │ y    │"}, centred, {0, 1}, true},
      {"two first values: records, a value's line break would have ruled them",
       {U"│ 1  │ Anna │ x    │", U"│ 2  │      │ y    │"}, centred, {0, 1}, false},
      {"groff's hyphen-broken words go on on the next line",
       {U"│ interna‐ │ 12 │", U"│ tional‐  │    │", U"│ ization  │    │", U"│ configu- │ 7  │",
        U"│ ration   │    │"},
       narrow, {0, 3}, false},
      {"a capital after the hyphen starts a word of its own",
       {U"│ Anna-    │ 12 │", U"│ Maria    │ 7  │"}, narrow, {0, 1}, false},
      {"a first value alone whose first word would not have fitted on the line above: a wrap or a record",
       {U"│ kernel 北京 3.14 │ east │", U"│ max 東京 price   │      │", U"│ 2                │ 3.14 │"}, narrow,
       {0, 1, 2}, true},
      {"... but not a name of one word, nor a key as long as the one above: query output",
       {U"│ Санкт-Петербург │ 40 │", U"│ Reykjavík       │    │", U"│ 2026-07-01 key  │ 26 │",
        U"│ 2026-05-28 key  │    │"},
       narrow, {0, 1, 2, 3}, false},
      {"... where the word would have fitted, query output with empty values",
       {U"│ Lyon        │ x    │", U"│ Oslo        │      │", U"│ Rome        │ y    │"}, narrow, {0, 1, 2},
       false},
      {"blank lines around the text are no padding where a value starts below its record's first line",
       {U"│        │      │            │", U"│ Москва │      │            │", U"│        │      │ 2026-09-04 │",
        U"│        │ Dora │ 2026-03-06 │", U"│        │      │            │"},
       grid, {0, 1, 2, 3, 4}, true},
  };
  for (const Case& c : cases) {
    const RecordReading reading =
        findRecords(band(c.body), static_cast<uint32_t>(c.body.size()), false, false, {}, c.context);
    EXPECT_EQ(reading.starts, c.records) << c.what;
    EXPECT_EQ(reading.uncertain, c.uncertain) << c.what;
  }
}

// Rules between groups of records, and grid tables ruled by their authors.
TEST(FindRecords, RulesPartGroupsOfRecordsOrRowsAsTheDrawingShows) {
  BandContext grouped;
  grouped.tableWidth = 40;
  grouped.groupedBody = true;
  BandContext author;
  author.tableWidth = 40;
  author.authorRuled = true;
  BandContext oneByOne = grouped;
  oneByOne.ruledOneByOne = true;
  BandContext wideOneByOne = oneByOne;
  wideOneByOne.tableWidth = 100;
  BandContext authorGrouped = author;
  authorGrouped.groupedBody = true;
  struct Case {
    const char* what;
    std::vector<std::u32string> body;
    bool ruled;
    BandContext context;
    Starts records;
    bool uncertain = false;
  };
  const Case cases[] = {
      {"a group of records: a first value on every line, most cells filled",
       {U"│ int8  │ 1 │ -128..127     │", U"│ int16 │ 2 │ -32768..32767 │", U"│ int32 │ 4 │ ±2.1e9        │"}, true,
       grouped, {0, 1, 2}, true},
      {"a record with a value of several lines in a ruled table stays whole",
       {U"│ alpha │ first line   │", U"│       │ second line  │"}, true, grouped, {0}},
      {"the rest of a value in the first column alone is no record",
       {U"│ alpha │ one │ x │", U"│ beta  │     │   │"}, true, grouped, {0}},
      {"without bands of several lines elsewhere the rules part records",
       {U"│ int8  │ 1 │", U"│ int16 │ 2 │"}, true, BandContext{}, {0}},
      {"an author's grid: a row whose further lines hold no first value is one row",
       {U"│ body row 1 │ column 2 │", U"│            │ and more │"}, false, author, {0}},
      {"an author's grid over records, a first value on every line",
       {U"│ 1 │ Anna │", U"│ 2 │      │", U"│ 3 │ Chen │"}, false, author, {0, 1, 2}},
      // tbl's allbox: text blocks filled and adjusted, a first value on
      // every line all the same.
      {"a body that rules a record alone keeps a band that reads as a group whole, in doubt",
       {U"│ alpha │ Rome   │", U"│ beta  │ Bergen │"}, true, oneByOne, {0}, true},
      {"... unless the table is wide enough to have been wrapped",
       {U"│ alpha │ Rome   │ 1 │", U"│ beta  │ Bergen │ 2 │"}, true, wideOneByOne, {0, 1}, true},
      {"a text block set flush with both edges by widened spaces wrapped there",
       {U"│east 7  合計  север │ 1999   total   mean │", U"│ledger 用户         │ count beta data юг  │"}, true,
       grouped, {0}},
      // tbl's box with "_" after some rows only (groff -t -Tutf8 of
      // "alpha T{ first .br second T} 1" and "beta gamma 2" between two
      // rules): a value resumes after a blank line, which a lone record's
      // values never do; the records stay together, named.
      {"a band whose text resumes after a blank line is kept whole, in doubt",
       {U"│alpha   │ first  │ 1   │", U"│        │ second │     │", U"│beta    │ gamma  │ 2   │"}, true, grouped,
       {0}, true},
      {"... in a later cell too, under a first value on every line",
       {U"│ alpha │ one │ 1 │", U"│ beta  │     │   │", U"│ gamma │ two │ 2 │"}, true, grouped, {0}, true},
      {"a value that holds a blank line goes on alone: not named",
       {U"│ two    │ a │", U"│ lines  │   │", U"│        │ b │"}, true, grouped, {0}},
      {"a lone record's values run on without a gap: not named",
       {U"│alpha │ first  │ 1 │", U"│      │ second │   │", U"│      │ third  │   │"}, true, grouped, {0}},
      {"an author's grid parts a value's paragraphs by a blank line",
       {U"│ alpha │ first para │", U"│       │            │", U"│       │ second     │"}, true, authorGrouped, {0}},
  };
  for (const Case& c : cases) {
    const RecordReading reading =
        findRecords(band(c.body), static_cast<uint32_t>(c.body.size()), c.ruled, false, {}, c.context);
    EXPECT_EQ(reading.starts, c.records) << c.what;
    EXPECT_EQ(reading.uncertain, c.uncertain) << c.what;
  }
}

TEST(FindRecords, ALongBodyOfFullLinesIsOneRecordPerLine) {
  // sqlite3 -box with values that fill their columns: no next line would
  // have fitted on the one above, as after a wrap; an empty value every
  // seventh line. Read as wraps, every seven lines would merge.
  auto text = [](const std::string& ascii) { return std::u32string(ascii.begin(), ascii.end()); };
  std::vector<std::u32string> body;
  for (int k = 1000; k < 2500; ++k) {
    const std::string city = k % 7 == 0 ? "      " : "city" + std::to_string(k % 13 + 10);
    body.push_back(U"│ " + text(std::to_string(k)) + U" │ name " + text(std::to_string(k)) + U" │ " +
                   text(std::to_string(3 * k)) + U" │ " + text(city) + U" │ note │");
  }
  Starts every(body.size());
  for (uint32_t i = 0; i < every.size(); ++i) every[i] = i;
  EXPECT_EQ(starts(body), every);
}

// The bounded search skips only splits that cannot win: on bands of every
// kind it reads what weighing every split under every model reads, record
// starts and doubt alike.
TEST(FindRecords, TheBoundedSearchReadsAsTheFullOne) {
  std::mt19937 rng(19);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  // One cell line: blank, or words from its left edge (or right-aligned).
  auto cellLine = [&](uint32_t width, bool text, uint32_t longest) {
    std::u32string line(width, U' ');
    if (!text || width < 3) return line;
    std::u32string words;
    const uint32_t room = std::min(width - 2, longest);
    while (words.size() < room) {
      const uint32_t word = pick(1, 8);
      if (!words.empty() && words.size() + 1 + word > room) break;
      if (!words.empty()) words.push_back(U' ');
      words.append(std::min(word, room), U'x');
    }
    const size_t at = pick(0, 3) == 0 ? width - 1 - words.size() : 1;
    line.replace(at, words.size(), words);
    return line;
  };
  uint32_t split = 0;
  uint32_t doubtful = 0;
  for (int round = 0; round < 3000; ++round) {
    const uint32_t columns = pick(1, 6);
    // Long bands reach the record that may take the whole band, and full
    // ones the bodies where a model is ruled out by its bound.
    const uint32_t lines = round % 10 == 0 ? pick(100, 400) : pick(2, 40);
    const uint32_t shape = pick(0, 3);
    std::vector<BandCell> cells(columns);
    std::vector<uint32_t> width(columns);
    for (uint32_t c = 0; c < columns; ++c) width[c] = pick(2, 16);
    std::vector<uint32_t> left(columns, 0);  // lines left of a value that wraps
    for (uint32_t i = 0; i < lines; ++i) {
      const bool newRecord = pick(0, 2) == 0 || i == 0;
      for (uint32_t c = 0; c < columns; ++c) {
        bool text = false;
        uint32_t longest = 16;
        switch (shape) {
          case 0:  // any pattern of blank and filled cells
            text = pick(0, 99) < 60;
            longest = pick(1, 16);
            break;
          case 1:  // full lines, values as wide as their column or short
            text = pick(0, 49) != 0;
            longest = pick(0, 1) == 0 ? 16 : pick(1, 4);
            break;
          default:  // records whose values wrap over some lines below
            if (newRecord) left[c] = pick(0, 3) == 0 ? pick(1, 3) : 0;
            text = newRecord ? pick(0, 9) != 0 : left[c] > 0 && left[c]--;
            longest = newRecord && left[c] > 0 ? 16 : pick(1, 16);
            break;
        }
        cells[c].lines.push_back(cellLine(width[c], text, longest));
      }
    }
    const RecordReading bounded = findRecords(cells, lines, false);
    const RecordReading full = findRecords(cells, lines, false, false, RecordSearch{true});
    ASSERT_EQ(bounded.starts, full.starts) << "round " << round;
    ASSERT_EQ(bounded.uncertain, full.uncertain) << "round " << round;
    split += full.starts.size() > 1 && full.starts.size() < lines ? 1 : 0;
    doubtful += full.uncertain ? 1 : 0;
  }
  // The bands must hold readings of every kind, near ties included (fewer
  // of several-line records since only the continuations a band shows are
  // kept).
  EXPECT_GT(split, 800u);
  EXPECT_GT(doubtful, 30u);
}

// Bands of a few layouts, each drawn again and again with other letters
// and among the others, as a log of small tables repeats them; layouts
// alike in which cells hold text but not in their words, widths or blank
// lines. Every band reads as the full search reads it, one whose layout
// was read before included, whatever the table around it.
TEST(FindRecords, ABandLaidOutAsOneReadBeforeReadsAsTheFullSearchReadsIt) {
  std::mt19937 rng(23);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  // A layout: per line and cell, the length of each word (none: blank)
  // and whether the value stands at the right edge.
  struct Value {
    std::vector<uint32_t> words;
    bool right = false;
  };
  struct Layout {
    std::vector<uint32_t> width;
    std::vector<std::vector<Value>> lines;  // [line][cell]
  };
  std::vector<Layout> layouts;
  for (int base = 0; base < 8; ++base) {
    // Which cells hold text on each text line, and the blank lines.
    const uint32_t columns = pick(1, 4);
    const uint32_t textLines = pick(2, 8);
    const uint32_t blankLines = pick(0, 3) == 0 ? pick(1, 2) : 0;
    const uint32_t shape = pick(0, 2);
    std::vector<std::vector<bool>> filled;
    std::vector<uint32_t> left(columns, 0);  // lines left of a value that goes on
    for (uint32_t i = 0; i < textLines; ++i) {
      const bool newRecord = i == 0 || pick(0, 2) == 0;
      std::vector<bool> line(columns);
      for (uint32_t c = 0; c < columns; ++c) {
        switch (shape) {
          case 0:  // one-line records, most values there
            line[c] = pick(0, 9) != 0;
            break;
          case 1:  // any pattern of blank and filled cells
            line[c] = pick(0, 1) == 0;
            break;
          default:  // records whose values go on over lines below
            if (newRecord) left[c] = pick(0, 2) == 0 ? pick(1, 3) : 0;
            line[c] = newRecord ? pick(0, 9) != 0 : left[c] > 0 && left[c]--;
            break;
        }
      }
      if (std::find(line.begin(), line.end(), true) == line.end()) line[pick(0, columns - 1)] = true;
      filled.push_back(line);
    }
    // Drawn three ways: other widths and words, blank lines elsewhere.
    for (int variant = 0; variant < 3; ++variant) {
      Layout layout;
      for (uint32_t c = 0; c < columns; ++c) layout.width.push_back(pick(3, 14));
      std::vector<uint32_t> blankAt;
      for (uint32_t k = 0; k < blankLines; ++k) blankAt.push_back(pick(0, textLines));
      for (uint32_t i = 0; i <= textLines; ++i) {
        for (uint32_t at : blankAt) {
          if (at == i) layout.lines.emplace_back(columns);
        }
        if (i == textLines) break;
        std::vector<Value> line(columns);
        for (uint32_t c = 0; c < columns; ++c) {
          if (!filled[i][c]) continue;
          // Short words, or words that fill the line as a wrap leaves it.
          const uint32_t room = layout.width[c] - 2;
          const uint32_t longest = variant == 0 ? room : pick(1, 3);
          uint32_t used = 0;
          while (used < room) {
            const uint32_t word = std::min(pick(1, longest), room - used);
            line[c].words.push_back(word);
            used += word + 1;
            if (pick(0, 1) == 0) break;
          }
          line[c].right = pick(0, 4) == 0;
        }
        layout.lines.push_back(line);
      }
      layouts.push_back(layout);
    }
  }
  auto draw = [&](const Layout& layout) {
    std::vector<BandCell> cells(layout.width.size());
    for (const std::vector<Value>& line : layout.lines) {
      for (size_t c = 0; c < line.size(); ++c) {
        std::u32string words;
        for (uint32_t word : line[c].words) {
          if (!words.empty()) words.push_back(U' ');
          for (uint32_t k = 0; k < word; ++k) words.push_back(static_cast<char32_t>(U'a' + pick(0, 25)));
        }
        std::u32string text(layout.width[c], U' ');
        const size_t at = line[c].right ? text.size() - 1 - words.size() : 1;
        text.replace(at, words.size(), words);
        cells[c].lines.push_back(text);
      }
    }
    return cells;
  };
  // Pairs alike in which cells hold text whose readings differ, each read
  // right after the other: a next word that fits on the line above or not,
  // a blank line at the edge or amid the text, a tool that never wraps
  // or a table too narrow to have wrapped.
  BandContext oneLineTool;
  oneLineTool.neverWraps = true;
  BandContext narrow;
  narrow.tableWidth = 40;
  struct Pair {
    std::vector<std::u32string> first, second;
    BandContext firstContext, secondContext;
  };
  const Pair pairs[] = {
      {{U"│ 1  │ alpha beta gam   │ x  │", U"│    │ delta epsilon    │    │", U"│ 2  │ one              │ y  │"},
       {U"│ 1  │ alpha beta       │ x  │", U"│    │ delta epsilon    │    │", U"│ 2  │ one              │ y  │"},
       {},
       {}},
      {{U"│   │       │", U"│ a │ one   │", U"│   │ two   │", U"│ b │ three │", U"│   │ four  │", U"│ c │ five  │",
        U"│   │ six   │"},
       {U"│ a │ one   │", U"│   │ two   │", U"│ b │ three │", U"│   │ four  │", U"│ c │ five  │", U"│   │ six   │",
        U"│   │       │"},
       narrow,
       narrow},
      {{U"│   │       │", U"│ a │ one   │", U"│   │ two   │", U"│ b │ three │", U"│   │ four  │", U"│ c │ five  │",
        U"│   │ six   │"},
       {U"│   │       │", U"│ a │ one   │", U"│   │ two   │", U"│ b │ three │", U"│   │ four  │", U"│ c │ five  │",
        U"│   │ six   │"},
       oneLineTool,
       narrow},
  };
  for (size_t p = 0; p < std::size(pairs); ++p) {
    const Pair& pair = pairs[p];
    std::vector<RecordReading> readings;
    for (int k = 0; k < 3; ++k) {
      const std::vector<std::u32string>& body = k == 1 ? pair.second : pair.first;
      const BandContext& context = k == 1 ? pair.secondContext : pair.firstContext;
      const uint32_t lines = static_cast<uint32_t>(body.size());
      readings.push_back(findRecords(band(body), lines, false, false, {}, context));
      const RecordReading full = findRecords(band(body), lines, false, false, RecordSearch{true}, context);
      EXPECT_EQ(readings.back().starts, full.starts) << "pair " << p << ", reading " << k;
      EXPECT_EQ(readings.back().uncertain, full.uncertain) << "pair " << p << ", reading " << k;
    }
    EXPECT_TRUE(readings[0].starts != readings[1].starts || readings[0].uncertain != readings[1].uncertain)
        << "pair " << p;
  }

  std::vector<BandContext> contexts(4);
  contexts[1].neverWraps = true;
  contexts[2].tableWidth = 40;
  contexts[3].authorRuled = true;
  for (int round = 0; round < 6000; ++round) {
    const Layout& layout = layouts[pick(0, static_cast<uint32_t>(layouts.size() - 1))];
    BandContext context = contexts[pick(0, 3)];
    if (pick(0, 9) == 0) context.countedRecords = pick(1, static_cast<uint32_t>(layout.lines.size()));
    const std::vector<BandCell> cells = draw(layout);
    const uint32_t lines = static_cast<uint32_t>(layout.lines.size());
    const RecordReading read = findRecords(cells, lines, false, false, {}, context);
    const RecordReading full = findRecords(cells, lines, false, false, RecordSearch{true}, context);
    ASSERT_EQ(read.starts, full.starts) << "round " << round;
    ASSERT_EQ(read.uncertain, full.uncertain) << "round " << round;
    ASSERT_EQ(read.likeliest, full.likeliest) << "round " << round;
  }
}

TEST(FindRecords, BandsOfATableThatRulesEveryRecordStayWhole) {
  // rich show_lines: a record whose every value is long and wraps would
  // read as two records in an unruled body.
  const std::vector<std::u32string> body = {
      U"│ north south  │ report total │",
      U"│ east         │ ledger       │",
  };
  EXPECT_EQ(starts(body, true), Starts({0}));
  EXPECT_EQ(starts(body, false), Starts({0, 1}));
}

TEST(FindRecords, ValuesCentredOnTheBandsHeightAreOneRecord) {
  // Text browsers centre a cell's text on its row's height; a tool that
  // prints records starts every value on its record's first line.
  struct Case {
    const char* what;
    std::vector<std::u32string> body;
    Starts records;
  };
  const Case cases[] = {
      {"elinks: the short values on the middle line",
       {U"│              │ Анна item guest │           │ user pending │",
        U"│ admin status │ 数据 user север │ east 1999 │ kernel отчёт │",
        U"│              │ сумма           │           │ север        │"},
       {0}},
      {"w3m: one more blank line below where the rest is odd",
       {U"│min юг count  │     │     │", U"│delta 東京    │     │     │", U"│Москва data   │сумма│товар│",
        U"│alpha 用户    │     │юг   │", U"│итого pending │     │     │", U"│город         │     │     │"},
       {0}},
      {"a value alone on the middle line of three records is no centring",
       {U"│ a │   │ x │", U"│ b │ c │ y │", U"│ d │   │ z │"}, {0, 1, 2}},
      {"nor are values of several lines between a first and a last record that leave them empty",
       {U"│ 1 │      │ x │", U"│ 2 │ Oslo │ y │", U"│ 3 │ Rome │ z │", U"│ 4 │      │ w │"}, {0, 1, 2, 3}},
      {"values all starting on a blank first line are records under an empty one",
       {U"│   │      │", U"│ 2 │ Anna │", U"│ 3 │ Chen │"}, {0, 1, 2}},
      {"a value with a blank line inside is not centred",
       {U"│ a │   │", U"│   │ x │", U"│ b │   │"}, {0, 1, 2}},
  };
  BandContext oneLineTool;
  oneLineTool.tableWidth = 40;
  oneLineTool.neverWraps = true;
  for (const Case& c : cases) {
    const RecordReading reading =
        findRecords(band(c.body), static_cast<uint32_t>(c.body.size()), false, false, {}, oneLineTool);
    EXPECT_EQ(reading.starts, c.records) << c.what;
  }
}

TEST(FindRecords, ContinuationMarksDecideAlone) {
  // psql: "↵" for a line break in a value, "…" for a wrap; a line without a
  // mark above it starts a record even when its first cell is blank.
  const std::vector<std::u32string> body = {
      U"│  1 │ line one  ↵│ shor…│",
      U"│    │ line two   │…t    │",
      U"│    │ a long val…│ y    │",
      U"│    │…ue         │      │",
      U"│ 22 │ b          │ z    │",
  };
  const RecordReading reading = findRecords(band(body), 5, false);
  EXPECT_TRUE(reading.marks);
  EXPECT_FALSE(reading.uncertain);
  EXPECT_EQ(reading.starts, Starts({0, 2, 4}));

  // The ASCII marks count only where the frame is ASCII, and a full stop
  // must be answered by one opening the next line.
  const std::vector<std::u32string> ascii = {
      U"│  1 │ line one  +│ shor.│",
      U"│    │ line two   │.t    │",
      U"│  2 │ the end.   │ y    │",
      U"│  3 │ c          │ z    │",
  };
  EXPECT_EQ(starts(ascii, false, true), Starts({0, 2, 3}));
  EXPECT_FALSE(findRecords(band(ascii), 4, false, false).marks);
}

TEST(JoinMarkedLines, RemovesMarksAndJoinsWrapsWithoutASpace) {
  struct Case {
    std::vector<std::u32string> lines;
    std::vector<std::u32string> joined;
    bool ascii;
    bool padded = true;
  };
  const Case cases[] = {
      // A line break: the mark goes, the lines stay apart.
      {{U" line one  ↵", U" line two   "}, {U" line one   ", U" line two   "}, false},
      // A wrap: the columns after the left mark follow those before the
      // right one, spaces included ("goes on " + "and").
      {{U" goes on …", U"…and on   "}, {U" goes on and on   "}, false},
      {{U" shor…", U"…t    "}, {U" short    "}, false},
      // Both in one value, over three lines.
      {{U" ab…", U"…cd↵", U" ef "}, {U" abcd ", U" ef "}, false},
      {{U" ab.", U".cd+", U" ef "}, {U" abcd ", U" ef "}, true},
      // Without marks nothing changes.
      {{U" plain. ", U" text+ "}, {U" plain. ", U" text+ "}, false},
      // Marks in the column after the cell (a table drawn with spaces): a
      // wrapped line goes on from the next line's first column, whatever
      // stands there.
      {{U"goes on .", U"and on +", U"next "}, {U"goes on and on  ", U"next "}, true, false},
      {{U"ab.", U".5 "}, {U"ab.5 "}, true, false},
      {{U"ab…", U"…5 "}, {U"ab…5 "}, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(joinMarkedLines(c.lines, c.ascii, c.padded), c.joined);
}

// A source of band text for planRows: each drawn line at its line index.
class DrawnSource : public BandSource {
 public:
  explicit DrawnSource(std::vector<std::u32string> lines, std::string after = {})
      : lines_(std::move(lines)), after_(std::move(after)) {}
  std::string lineAfter(uint32_t line) override { return line + 1 == lines_.size() ? after_ : std::string(); }
  void columns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) override {
    out.assign(width, U' ');
    const std::u32string& text = lines_.at(line);
    for (uint32_t k = 0; k < width && column + k < text.size(); ++k) out[k] = text[column + k];
  }

 private:
  std::vector<std::u32string> lines_;
  std::string after_;
};

// A table of two columns: a header band (lines 1-2), a body band (4-7) and
// a cell in column 1 that spans both, as an unusual drawing might have it.
//   0 ┌──────┬─────┐
//   1 │ name │     │
//   2 │ col  │     │
//   3 ├──────┤ all │
//   4 │ a    │     │
//   5 │ b    │     │
//   6 │ c    │     │
//   7 │ d    │     │
//   8 └──────┴─────┘
const std::vector<std::u32string> kTable = {
    U"┌──────┬─────┐", U"│ name │     │", U"│ col  │     │", U"├──────┤ all │", U"│ a    │     │",
    U"│ b    │     │", U"│ c    │     │", U"│ d    │     │", U"└──────┴─────┘",
};
const std::vector<DrawnCell> kCells = {
    {0, 1, 0, {0, 0, 7, 3}},
    {0, 2, 1, {7, 0, 13, 8}},
    {1, 1, 0, {0, 3, 7, 8}},
};

// The same text, its columns standing alone: tableContext reads each line
// once across the table and cuts its looks from that.
class StandAloneSource : public DrawnSource {
 public:
  using DrawnSource::DrawnSource;
  bool columnsStandAlone(uint32_t /*line*/) override { return true; }
};

TEST(TableContext, LooksCutFromWholeLinesGiveWhatEachLookReadAlone) {
  struct Case {
    const char* name;
    std::vector<std::u32string> lines;
    std::vector<DrawnCell> cells;
    uint32_t width;
    bool neverWraps, openLeft, openRight, groupedBody, authorRuled;
  };
  const Case cases[] = {
      {"names centred in a light frame",
       {U"┌──────┬────────┐", U"│  id  │  name  │", U"├──────┼────────┤", U"│ 1    │ Ann    │", U"│ 2    │ Bob    │",
        U"└──────┴────────┘"},
       {{0, 1, 0, {0, 0, 7, 2}}, {0, 1, 1, {7, 0, 16, 2}}, {1, 1, 0, {0, 2, 7, 5}}, {1, 1, 1, {7, 2, 16, 5}}},
       17, true, false, false, false, false},
      {"a \"=\" header rule over a body of several lines",
       {U"+----+------+", U"| id | name |", U"+====+======+", U"| 1  | Ann  |", U"|    | Lee  |", U"+----+------+"},
       {{0, 1, 0, {0, 0, 5, 2}}, {0, 1, 1, {5, 0, 12, 2}}, {1, 1, 0, {0, 2, 5, 5}}, {1, 1, 1, {5, 2, 12, 5}}},
       13, false, false, false, true, true},
      {"a frame without outer edges, bars at the rule's junction",
       {U"", U" id | name ", U"----|------", U"  1 | Ann  ", U""},
       {{0, 1, 0, {0, 0, 4, 2}}, {0, 1, 1, {4, 0, 10, 2}}, {1, 1, 0, {0, 2, 4, 4}}, {1, 1, 1, {4, 2, 10, 4}}},
       13, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    DrawnSource asked(c.lines);
    StandAloneSource cut(c.lines);
    for (BandSource* source : {static_cast<BandSource*>(&asked), static_cast<BandSource*>(&cut)}) {
      const BandContext got = tableContext(2, c.cells, *source);
      EXPECT_EQ(got.tableWidth, c.width) << c.name;
      EXPECT_EQ(got.neverWraps, c.neverWraps) << c.name;
      EXPECT_EQ(got.openLeft, c.openLeft) << c.name;
      EXPECT_EQ(got.openRight, c.openRight) << c.name;
      EXPECT_EQ(got.groupedBody, c.groupedBody) << c.name;
      EXPECT_EQ(got.authorRuled, c.authorRuled) << c.name;
    }
  }
}

TEST(PlanRows, ModesGiveTheirRows) {
  struct Case {
    RowsMode mode;
    std::vector<Starts> starts;
    std::vector<uint32_t> firstOutputRow;
  };
  const Case cases[] = {
      {RowsMode::kDrawn, {{0}, {0}}, {0, 1, 2}},
      // The header band stays whole however many lines its names take.
      {RowsMode::kAuto, {{0}, {0, 1, 2, 3}}, {0, 1, 5}},
      {RowsMode::kLines, {{0, 1}, {0, 1, 2, 3}}, {0, 2, 6}},
  };
  for (const Case& c : cases) {
    DrawnSource source(kTable);
    const RowPlan plan = planRows(2, kCells, c.mode, source);
    EXPECT_EQ(plan.starts, c.starts);
    EXPECT_EQ(plan.firstOutputRow, c.firstOutputRow);
    EXPECT_FALSE(plan.uncertain);
  }
}

TEST(PlanRows, ABandWithoutARuleAboveIsABody) {
  // A table of one band has no header: all of it is records.
  const std::vector<std::u32string> table = {U"┌───┐", U"│ a │", U"│ b │", U"└───┘"};
  DrawnSource source(table);
  const RowPlan plan = planRows(1, {{0, 1, 0, {0, 0, 4, 3}}}, RowsMode::kAuto, source);
  EXPECT_EQ(plan.starts, std::vector<Starts>({{0, 1}}));
  EXPECT_EQ(plan.outputRows(), 2u);
}

TEST(PlanRows, PsqlsCountOfRowsSettlesTheSplit) {
  // A record with empty values can look like the end of a multi-line value
  // above it. Without other evidence the line is a record of its own and
  // the plan is uncertain; psql's count of its records settles it either
  // way.
  const std::vector<std::u32string> table = {
      U"┌────┬──────────┬───────┐", U"│ id │   name   │ city  │", U"├────┼──────────┼───────┤",
      U"│  1 │ Anna     │ Paris │", U"│    │ Boris    │       │", U"│  3 │ Chen     │ Rome  │",
      U"└────┴──────────┴───────┘",
  };
  const std::vector<DrawnCell> cells = {
      {0, 1, 0, {0, 0, 5, 2}},  {0, 1, 1, {5, 0, 16, 2}},  {0, 1, 2, {16, 0, 24, 2}},
      {1, 1, 0, {0, 2, 5, 6}},  {1, 1, 1, {5, 2, 16, 6}},  {1, 1, 2, {16, 2, 24, 6}},
  };
  struct Case {
    std::string after;
    Starts body;
    bool uncertain;
  };
  const Case cases[] = {
      {"(3 rows)\n", {0, 1, 2}, false},
      {"(2 rows)\n", {0, 2}, false},
      {"(5 rows)\n", {0, 1, 2}, true},  // no split gives that count
      {"", {0, 1, 2}, true},
  };
  for (const Case& c : cases) {
    DrawnSource source(table, c.after);
    const RowPlan plan = planRows(2, cells, RowsMode::kAuto, source);
    EXPECT_EQ(plan.starts[1], c.body) << c.after;
    EXPECT_EQ(plan.uncertain, c.uncertain) << c.after;
  }
}

TEST(PlanRows, TabulatesPsqlGridWrapsNoValue) {
  // tabulate's "psql" format: a header rule between bars under a top edge
  // with junctions. A one-word value alone on its line, too long for the
  // line above, is a record with empty values there (or a line break), not
  // a wrap, and the line is doubted; rich's ASCII box draws the same rule
  // under an unbroken top edge, and wraps.
  const std::vector<std::u32string> table = {
      U"+--------+------------------------------------+-------------------------------------------+",
      U"| city   | note                               | email                                     |",
      U"|--------+------------------------------------+-------------------------------------------|",
      U"| Oslo   | alpha beta user total closed alpha | wolfgang-amadeus.peter@corp.example.co.uk |",
      U"| Lyon   | kernel                             | user8424@mail.example.net                 |",
      U"|        |                                    | user4425@example.com                      |",
      U"+--------+------------------------------------+-------------------------------------------+",
  };
  const std::vector<DrawnCell> cells = {
      {0, 1, 0, {0, 0, 9, 2}}, {0, 1, 1, {9, 0, 46, 2}}, {0, 1, 2, {46, 0, 90, 2}},
      {1, 1, 0, {0, 2, 9, 6}}, {1, 1, 1, {9, 2, 46, 6}}, {1, 1, 2, {46, 2, 90, 6}},
  };
  DrawnSource tabulate(table);
  RowPlan plan = planRows(2, cells, RowsMode::kAuto, tabulate);
  EXPECT_EQ(plan.starts[1], Starts({0, 1, 2}));
  EXPECT_TRUE(plan.uncertain);
  std::vector<std::u32string> rich = table;
  rich[0] = U"+" + std::u32string(table[0].size() - 2, U'-') + U"+";
  DrawnSource richSource(rich);
  plan = planRows(2, cells, RowsMode::kAuto, richSource);
  EXPECT_EQ(plan.starts[1], Starts({0, 1}));
}

TEST(PlanRows, AFooterWithVerticalPaddingLeavesTheRecordsAboveIt) {
  // rich with padding (1, 1) and show_footer: every band holds its text
  // between blank lines, the footer's one line too.
  std::vector<std::u32string> table = {U"┌───────┬──────┐", U"│       │      │", U"│ id    │ name │", U"│       │      │",
                                       U"├───────┼──────┤"};
  for (const char32_t* record : {U"│ 1     │ n0   │", U"│ 2     │ n1   │", U"│ 3     │ n2   │"}) {
    table.insert(table.end(), {U"│       │      │", record, U"│       │      │"});
  }
  table.insert(table.end(), {U"├───────┼──────┤", U"│       │      │", U"│ total │ sum  │", U"│       │      │",
                             U"└───────┴──────┘"});
  const std::vector<DrawnCell> cells = {
      {0, 1, 0, {0, 0, 8, 4}},   {0, 1, 1, {8, 0, 15, 4}},   {1, 1, 0, {0, 4, 8, 14}},
      {1, 1, 1, {8, 4, 15, 14}}, {2, 1, 0, {0, 14, 8, 18}}, {2, 1, 1, {8, 14, 15, 18}},
  };
  DrawnSource source(table);
  EXPECT_EQ(planRows(3, cells, RowsMode::kAuto, source).starts, std::vector<Starts>({{0}, {0, 4, 7}, {0}}));
  // A last band of two text lines is a record ruled like the others.
  table[15] = U"│ 4     │ n3   │";
  DrawnSource ruled(table);
  EXPECT_EQ(planRows(3, cells, RowsMode::kAuto, ruled).starts, std::vector<Starts>({{0}, {0}, {0}}));
}

TEST(PlanRows, RecordsThatMayStandOverAFooterStayApartAndAreDoubted) {
  // A list of two under rich's footer, or one record of two lines in a
  // table that rules each: the lines stay apart, and the plan says so.
  const std::vector<std::u32string> table = {U"┌────┬──────┐", U"│ id │ name │", U"├────┼──────┤", U"│ 1  │ Anna │",
                                             U"│ 2  │ Bob  │", U"├────┼──────┤", U"│ 2  │ sum  │", U"└────┴──────┘"};
  const std::vector<DrawnCell> cells = {
      {0, 1, 0, {0, 0, 5, 2}}, {0, 1, 1, {5, 0, 12, 2}}, {1, 1, 0, {0, 2, 5, 5}},
      {1, 1, 1, {5, 2, 12, 5}}, {2, 1, 0, {0, 5, 5, 7}}, {2, 1, 1, {5, 5, 12, 7}},
  };
  DrawnSource source(table);
  const RowPlan plan = planRows(3, cells, RowsMode::kAuto, source);
  EXPECT_EQ(plan.starts, std::vector<Starts>({{0}, {0, 1}, {0}}));
  EXPECT_TRUE(plan.uncertain);
  // rich without a header, with a footer: the band taken for the header
  // reads as three records. It stays one row, and the plan says so.
  const std::vector<std::u32string> headless = {U"┌────┬──────┐", U"│ 1  │ Anna │", U"│ 2  │ Bob  │", U"│ 3  │ Cy   │",
                                                U"├────┼──────┤", U"│ t  │ sum  │", U"└────┴──────┘"};
  DrawnSource headlessSource(headless);
  const RowPlan headlessPlan = planRows(
      2, {{0, 1, 0, {0, 0, 5, 4}}, {0, 1, 1, {5, 0, 12, 4}}, {1, 1, 0, {0, 4, 5, 6}}, {1, 1, 1, {5, 4, 12, 6}}},
      RowsMode::kAuto, headlessSource);
  EXPECT_EQ(headlessPlan.starts, std::vector<Starts>({{0}, {0}}));
  EXPECT_TRUE(headlessPlan.uncertain);
  // Under a "=" rule an author rules every row, the last one too; a band
  // over a one-line last band whose lines hold two first values is as
  // likely a program's records over its footer.
  const std::vector<std::u32string> equals = {U"+------+--------+", U"| id   | name   |", U"+======+========+",
                                              U"| 1    | Anna   |",  U"| 2    | Bob    |",  U"+------+--------+",
                                              U"| t    | sum    |",  U"+------+--------+"};
  DrawnSource equalsSource(equals);
  const RowPlan equalsPlan = planRows(3,
                                      {{0, 1, 0, {0, 0, 7, 2}}, {0, 1, 1, {7, 0, 16, 2}}, {1, 1, 0, {0, 2, 7, 5}},
                                       {1, 1, 1, {7, 2, 16, 5}}, {2, 1, 0, {0, 5, 7, 7}}, {2, 1, 1, {7, 5, 16, 7}}},
                                      RowsMode::kAuto, equalsSource);
  EXPECT_EQ(equalsPlan.starts, std::vector<Starts>({{0}, {0, 1}, {0}}));
  EXPECT_TRUE(equalsPlan.uncertain);
}

TEST(PlanRows, AnAsciiGridThatRulesEveryRowKeepsThePlusAtACellsEdge) {
  // psql marks a line break with "+" in the padding column, but it never
  // rules inside its body: in a grid ruled row by row, the "+" that touches
  // a bar is the value's own and must survive.
  const std::vector<std::u32string> table = {
      U"+-----+", U"| lang|", U"+=====+", U"|  C++|", U"| and |", U"+-----+", U"| Go  |", U"| too |", U"+-----+",
  };
  const std::vector<DrawnCell> cells = {
      {0, 1, 0, {0, 0, 6, 2}},
      {1, 1, 0, {0, 2, 6, 5}},
      {2, 1, 0, {0, 5, 6, 8}},
  };
  DrawnSource source(table);
  const RowPlan plan = planRows(3, cells, RowsMode::kAuto, source, true);
  EXPECT_EQ(plan.marks, std::vector<bool>({false, false, false}));
  EXPECT_EQ(plan.starts, std::vector<Starts>({{0}, {0}, {0}}));
}

// ------------------------------------------------------------- streaming

// Reads through a MemorySource and counts the bytes read.
class WatchedSource final : public ByteSource {
 public:
  explicit WatchedSource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() override { return bytes_.size(); }
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    const size_t n = bytes_.readAt(offset, buffer, count);
    read += n;
    return n;
  }
  bool readFailed() const override { return bytes_.readFailed(); }
  uint64_t read = 0;

 private:
  MemorySource bytes_;
};

// Passes 1 to 4 over a UTF-8 source, with every kind of frame, into
// `renderer` through the records pass, streamed or planning each table
// whole; `source.read` counts from the start of pass 4.
Result convertThroughRecords(WatchedSource& source, const ConverterSettings& settings, RowsMode mode, bool whole,
                             TableRenderer& renderer) {
  StringConsole console;
  LineIndex index;
  if (indexLines(source, Encoding::kUtf8, console, index, Capacities::unbounded()) != Result::kOk) {
    return Result::kTableNotFound;
  }
  SourceText text(source, index);
  CellTable cells;
  uint32_t tables = 0;
  const Result found = findCells(text, console, cells, Capacities::unbounded());
  uint32_t frame = 1;
  std::vector<MisfitLine> misfits;
  if (index.asciiBorders) findOpenFrames(text, cells, frame, misfits);
  if (index.spacedBorders) findSpacedTables(text, cells, frame, misfits);
  dropLoneCells(cells);
  EXPECT_TRUE(found == Result::kOk || !cells.empty());
  EXPECT_EQ(groupTables(cells, console, tables, Capacities::unbounded()), Result::kOk);
  const bool trim = settings.DelSpaceInCells == 1;
  CellTextReader reader(text, trim);
  SourceTextBands bands(text, source, reader);
  RecordsPass records(renderer, bands, mode, trim);
  records.planWholeTables(whole);
  source.read = 0;
  return convertTables(cells, tables, settings, captionText(settings.text(settings.TextCaption), Encoding::kUtf8),
                       records, reader, console, Capacities::unbounded());
}

// Draws rows of cells between bars, each cell padded to its width; a cell
// text ending in "↵" puts the mark in the right padding column, as psql does.
std::string drawnLine(const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
  std::string line = "│";
  for (size_t c = 0; c < cells.size(); ++c) {
    std::string text = cells[c];
    std::string pad = " ";
    const std::string mark = "↵";
    if (text.size() >= mark.size() && text.compare(text.size() - mark.size(), mark.size(), mark) == 0) {
      text.resize(text.size() - mark.size());
      pad = mark;
    }
    line += " " + text + std::string(widths[c] - text.size(), ' ') + pad + "│";
  }
  return line + "\n";
}

std::string drawnRule(const char* left, const char* middle, const char* right, const std::vector<size_t>& widths) {
  std::string line = left;
  for (size_t c = 0; c < widths.size(); ++c) {
    for (size_t k = 0; k < widths[c] + 2; ++k) line += "─";
    line += c + 1 < widths.size() ? middle : right;
  }
  return line + "\n";
}

// A table of a header band, a body band of `body` lines without rules and,
// when given, a footer band; then `after`.
std::string toolTable(const std::vector<size_t>& widths, const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& body, const std::vector<std::string>& footer = {},
                      const std::string& after = "") {
  std::string table = drawnRule("┌", "┬", "┐", widths) + drawnLine(header, widths) + drawnRule("├", "┼", "┤", widths);
  for (const std::vector<std::string>& line : body) table += drawnLine(line, widths);
  if (!footer.empty()) table += drawnRule("├", "┼", "┤", widths) + drawnLine(footer, widths);
  return table + drawnRule("└", "┴", "┘", widths) + after;
}

// Tall bodies of the kinds the reading tells apart, each well past the
// block of lines the reading takes at once.
std::map<std::string, std::string> tallTables() {
  std::map<std::string, std::string> tables;
  std::vector<std::vector<std::string>> body;
  // psql: a value with a line break goes on under its mark.
  for (int i = 1; i <= 4500; ++i) {
    if (i % 7 == 0) {
      body.push_back({std::to_string(i), "line one↵"});
      body.push_back({"", "line two"});
    } else {
      body.push_back({std::to_string(i), "v" + std::to_string(i)});
    }
  }
  tables["psql marks"] = toolTable({6, 10}, {"id", "val"}, body, {}, "(4500 rows)\n");
  // psql without marks: its count confirms one record per line, the empty
  // values included.
  body.clear();
  for (int i = 1; i <= 5000; ++i) body.push_back({i % 5 == 0 ? "" : std::to_string(i), "v" + std::to_string(i)});
  tables["psql counted"] = toolTable({6, 10}, {"id", "val"}, body, {}, "(5000 rows)\n");
  // Wrapped values without marks, and a footer under them.
  body.clear();
  for (int i = 1; i <= 3600; ++i) {
    body.push_back({std::to_string(i), "alpha beta", "x"});
    if (i % 3 == 0) body.push_back({"", "gamma", ""});
    if (i % 11 == 0) body.push_back({"", "delta west", ""});
  }
  tables["wrapped, footer"] = toolTable({5, 10, 1}, {"id", "text", "k"}, body, {"sum", "", "9"});
  // A footer under two records only: the body stays one row.
  tables["footer under two"] =
      toolTable({5, 10, 1}, {"id", "text", "k"}, {{"1", "a", "x"}, {"2", "b", "y"}}, {"sum", "", "9"});
  // A table of fewer columns after one of more: the lines kept for the
  // first table's cells are no longer the band's.
  body.clear();
  for (int i = 1; i <= 4400; ++i) body.push_back({std::to_string(i % 1000)});
  tables["narrower after wider"] = toolTable({1, 1, 1, 1}, {"a", "b", "c", "d"}, {{"1", "2", "3", "4"}}) + "\n" +
                                   toolTable({3}, {"n"}, body);
  // Bands of many cells are read apart from those of a few: a table of
  // many columns, empty values and now and then a value wrapped in one
  // of them, between tables of few.
  body.clear();
  std::vector<std::string> names;
  for (int c = 0; c < 20; ++c) names.push_back("c" + std::to_string(c));
  for (int i = 1; i <= 4300; ++i) {
    std::vector<std::string> record;
    for (int c = 0; c < 20; ++c) record.push_back((i + c) % 6 == 0 ? "" : std::to_string(i * (c + 1) % 997));
    body.push_back(record);
    if (i % 13 == 0) {
      std::vector<std::string> wrap(20, "");
      wrap[5] = "and on";
      body.push_back(wrap);
    }
  }
  const std::string few = toolTable({2, 6}, {"k", "v"}, {{"1", "a"}, {"2", ""}, {"", "c"}});
  tables["many columns between few"] = few + "\n" + toolTable(std::vector<size_t>(20, 6), names, body) + "\n" + few;
  return tables;
}

std::vector<std::pair<std::string, std::string>> recordSources() {
  std::vector<std::pair<std::string, std::string>> sources;
  for (const auto& entry : std::filesystem::directory_iterator(BOXLIFT_RECORD_FIXTURES)) {
    if (entry.path().extension() != ".txt") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    sources.emplace_back(entry.path().filename().string(), bytes.str());
  }
  EXPECT_GE(sources.size(), 8u) << "the record fixtures are missing";
  for (auto& [name, text] : tallTables()) sources.emplace_back(name, text);
  return sources;
}

TEST(SourceTextBands, AColumnLookedAtAloneIsThatColumnOfItsStretch) {
  // Lines that begin with frames, spaces, a tab, wide and combining
  // characters, text beyond ASCII, and a line cut by the source's end;
  // every column looked at alone, some past the lines' ends, against the
  // same column read as a stretch, from a UTF-8 and from a CP866 source.
  const std::string utf8 = "┌──┬──┐\n+--+--+\n  ab │ c\n\tx|y\né│x─\n中文 ab\na\u0301bc\n\n═╪═\r\nxy";
  const std::string dos = "\xDA\xC4\xC2\xC4\xBF\r\n\t\xB3x\r\n  \x01\xB3\xA0\r\n\r\n+-+";
  for (const bool isUtf8 : {true, false}) {
    test::IndexedSource s(isUtf8 ? utf8 : dos, isUtf8 ? Encoding::kUtf8 : Encoding::kCp866);
    ASSERT_EQ(s.result, Result::kOk);
    SourceText text(s.source, s.index);
    CellTextReader reader(text, true);
    SourceTextBands alone(text, s.source, reader);
    SourceTextBands stretched(text, s.source, reader);
    for (uint32_t line = 0; line < s.index.lineCount(); ++line) {
      for (uint32_t column = 0; column < 12; ++column) {
        std::u32string one;
        stretched.columns(line, column, 1, one);
        EXPECT_EQ(alone.columnAt(line, column), one[0]) << "line " << line << " column " << column << " utf8 " << isUtf8;
      }
    }
  }
}

TEST(StreamedRecords, EqualTheWholeBandReading) {
  // The streamed reading of every table, in HTML and JSON (whose header
  // row count waits for the rows), equals the reading that plans each
  // table whole before its first row.
  struct Variant {
    std::string settings;
    RowsMode mode;
  };
  const Variant variants[] = {
      {"UpTH=1\r\nDelSpaceInCells=Y\r\nUseNbspInSpaceCells=Y\r\n", RowsMode::kAuto},
      {"UpTH=3\r\nLeftTH=1\r\nUseLRaquo=Y\r\n", RowsMode::kAuto},
      {"UpTH=0\r\nDelSpaceInCells=Y\r\n", RowsMode::kLines},
  };
  for (const auto& [name, text] : recordSources()) {
    for (const Variant& v : variants) {
      const ConverterSettings settings = test::parseSettings(test::settingsText(v.settings));
      for (const bool json : {false, true}) {
        std::string bytes[2];
        for (const bool whole : {false, true}) {
          WatchedSource source(text);
          MemorySink sink;
          std::unique_ptr<TableRenderer> renderer;
          if (json) {
            renderer = std::make_unique<JsonWriter>(sink);
          } else {
            renderer = std::make_unique<HtmlWriter>(sink, settings, OutputEncoding::kUtf8);
          }
          EXPECT_EQ(convertThroughRecords(source, settings, v.mode, whole, *renderer), Result::kOk) << name;
          bytes[whole] = sink.bytes();
        }
        // (Where they part, not a diff: the outputs of the tall tables are
        // too long to be diffed whole.)
        const size_t parted = static_cast<size_t>(
            std::mismatch(bytes[0].begin(), bytes[0].end(), bytes[1].begin(), bytes[1].end()).first - bytes[0].begin());
        EXPECT_TRUE(bytes[0] == bytes[1]) << name << (json ? " JSON, " : " HTML, ") << v.settings << " parted at byte "
                                          << parted << ": " << bytes[0].substr(parted, 80) << " | "
                                          << bytes[1].substr(std::min(parted, bytes[1].size()), 80);
        EXPECT_NE(bytes[0].find(json ? "\"header_rows\"" : "<tr"), std::string::npos) << name;
      }
    }
  }
}

// Takes the rows as they come and notes what it was given.
class RowWatcher final : public TableRenderer {
 public:
  explicit RowWatcher(const WatchedSource& source) : source_(source) {}
  Result beginTable(const TableStructure& s, const std::u32string*, uint32_t) override {
    rowsKnown = s.rowsKnown;
    rowsAtBegin = s.rows;
    headerRows = s.tableHeaderRows();
    return Result::kOk;
  }
  Result row(const OutputRow& row) override {
    EXPECT_EQ(row.index, rows);
    if (rows++ == 1) readAtFirstRecord = source_.read;
    for (const CellText& text : row.texts) tallest = std::max(tallest, text.lineCount());
    lastText = std::u32string(row.texts.back().characters());
    return Result::kOk;
  }
  Result endTable() override { return Result::kOk; }
  Result endRun() override { return Result::kOk; }

  bool rowsKnown = true;
  uint32_t rowsAtBegin = 0;
  uint32_t headerRows = 0;
  uint32_t rows = 0;
  uint64_t readAtFirstRecord = 0;
  size_t tallest = 0;
  std::u32string lastText;

 private:
  const WatchedSource& source_;
};

TEST(StreamedRecords, AHeaderHeldForOneTableLeavesNothingToTheNext) {
  // Tables one after another through one pass, their headers held until
  // the renderer has the table: wider and narrower, a header of many lines
  // and one of a long name, whose room is let go, between short ones. The
  // streamed reading equals the reading that plans each table whole.
  std::string tall = "┌─────┐\n";
  for (int k = 0; k < 70; ++k) tall += "│ h" + std::to_string(k % 10) + "  │\n";
  tall += "├─────┤\n│ 1   │\n│ 2   │\n└─────┘\n\n";
  const std::string name(5000, 'n');
  const std::string text =
      toolTable({3, 5, 4}, {"a", "bb", "c"}, {{"1", "x", "y"}, {"2", "z", "w"}}, {}, "\n") + tall +
      toolTable({2}, {"z"}, {{"9"}, {"8"}}, {}, "\n") +
      toolTable({name.size(), 1}, {name, "b"}, {{"1", "2"}, {"3", "4"}}, {}, "\n") +
      toolTable({3, 3, 3, 3}, {"p", "q", "r", "s"}, {{"1", "2", "3", "4"}, {"5", "6", "7", "8"}});
  const ConverterSettings settings = test::parseSettings(test::settingsText("UpTH=1\r\nDelSpaceInCells=Y\r\n"));
  std::string bytes[2];
  for (const bool whole : {false, true}) {
    WatchedSource source(text);
    MemorySink sink;
    HtmlWriter writer(sink, settings, OutputEncoding::kUtf8);
    ASSERT_EQ(convertThroughRecords(source, settings, RowsMode::kAuto, whole, writer), Result::kOk);
    bytes[whole] = sink.bytes();
  }
  EXPECT_EQ(bytes[0], bytes[1]);
  EXPECT_NE(bytes[0].find("h9</th>"), std::string::npos);
  EXPECT_NE(bytes[0].find(">" + name + "<"), std::string::npos);
  EXPECT_NE(bytes[0].find(">s<"), std::string::npos);
}

TEST(StreamedRecords, ATallBodyReachesTheRendererRowByRowWhileItIsRead) {
  // 40 000 records of one line in one band: each goes on as a row of
  // one-line texts, the first of them long before the band's end is read.
  // Planned whole, the band is read to its end before any row.
  std::vector<std::vector<std::string>> body;
  for (int i = 1; i <= 40000; ++i) body.push_back({std::to_string(i), "customer " + std::to_string(i * 7919 % 100003)});
  const std::string text = toolTable({6, 16}, {"id", "name"}, body);
  const ConverterSettings settings = test::parseSettings(test::settingsText("UpTH=2\r\nDelSpaceInCells=Y\r\n"));
  for (const bool whole : {false, true}) {
    WatchedSource source(text);
    RowWatcher watcher(source);
    ASSERT_EQ(convertThroughRecords(source, settings, RowsMode::kAuto, whole, watcher), Result::kOk);
    EXPECT_EQ(watcher.rows, 40001u);
    const std::string last = "customer " + std::to_string(40000 * 7919 % 100003);
    EXPECT_EQ(watcher.lastText, std::u32string(last.begin(), last.end()));
    EXPECT_EQ(watcher.tallest, 1u);
    EXPECT_EQ(watcher.headerRows, 2u);
    if (whole) {
      EXPECT_TRUE(watcher.rowsKnown);
      EXPECT_GT(watcher.readAtFirstRecord, text.size());
    } else {
      // The renderer waited only for the two header rows it was told of.
      EXPECT_FALSE(watcher.rowsKnown);
      EXPECT_EQ(watcher.rowsAtBegin, 2u);
      EXPECT_LT(watcher.readAtFirstRecord, text.size() / 4);
    }
  }
}

}  // namespace
}  // namespace boxlift
