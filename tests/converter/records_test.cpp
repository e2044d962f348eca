// Finding records in bands: the reading of real tool layouts, continuation
// marks, and the plan of output rows for a whole table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "records.h"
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
  };
  for (const Case& c : cases) EXPECT_EQ(joinMarkedLines(c.lines, c.ascii), c.joined);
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

TEST(PlanRows, PsqlsCountOfRowsConfirmsOneRecordPerLine) {
  // Without marks psql gives every record one line; a record with empty
  // values can look like the end of a multi-line value above it.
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
  };
  const Case cases[] = {
      {"(3 rows)\n", {0, 1, 2}},
      {"(2 rows)\n", {0, 2}},  // a count that does not match is no evidence
      {"", {0, 2}},
  };
  for (const Case& c : cases) {
    DrawnSource source(table, c.after);
    EXPECT_EQ(planRows(2, cells, RowsMode::kAuto, source).starts[1], c.body) << c.after;
  }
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

}  // namespace
}  // namespace boxlift
