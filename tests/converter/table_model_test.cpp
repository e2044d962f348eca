// The table model: what describeTable makes of a grid, the texts a row
// carries, and the calls a renderer receives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run_driver.h"
#include "source_text.h"
#include "table_grid.h"
#include "table_grouping.h"
#include "table_model.h"
#include "test_support.h"

namespace boxlift {
namespace {

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) appendUtf8(c, out);
  return out;
}

// Records every call as a line of text.
class RecordingRenderer final : public TableRenderer {
 public:
  Result beginTable(const TableStructure& s, const std::u32string* caption, uint32_t table) override {
    calls.push_back("begin " + std::to_string(table) + " " + std::to_string(s.rows) + "x" +
                    std::to_string(s.columns) + (caption ? " " + utf8(*caption) : ""));
    return Result::kOk;
  }
  Result row(const OutputRow& row) override {
    std::string line = "row " + std::to_string(row.index) + ":";
    for (size_t k = 0; k < row.elements.size(); ++k) {
      const TableElement& e = row.elements[k];
      line += " " + std::to_string(e.row) + "," + std::to_string(e.column);
      if (e.rowspan > 1 || e.colspan > 1) line += "+" + std::to_string(e.rowspan) + "x" + std::to_string(e.colspan);
      line += e.header ? "h" : "";
      line += e.drawn ? "[" : "(";
      for (size_t j = 0; j < row.texts[k].lineCount(); ++j) {
        line += (j ? "/" : "") + utf8(row.texts[k].line(j));
      }
      line += row.texts[k].blank() ? " blank" : "";
      line += e.drawn ? "@" + std::to_string(row.texts[k].firstLine()) + "]" : ")";
    }
    calls.push_back(line);
    return Result::kOk;
  }
  Result endTable() override {
    calls.push_back("end");
    return Result::kOk;
  }
  Result endRun() override {
    calls.push_back("run");
    return Result::kOk;
  }
  std::vector<std::string> calls;
};

struct Modelled {
  Modelled(const std::vector<std::string>& lines, const std::string& settingsLines, uint32_t onlyTable = kEveryTable)
      : indexed(test::document(lines)), settings(test::parseSettings(test::settingsText(settingsLines))) {
    SourceText text(indexed.source, indexed.index);
    StringConsole passes;
    uint32_t tables = 0;
    EXPECT_EQ(findCells(text, passes, cells), Result::kOk);
    EXPECT_EQ(groupTables(cells, passes, tables), Result::kOk);
    CellTextReader texts(text, settings.DelSpaceInCells == 1);
    result = convertTables(cells, tables, settings, captionText(settings.text(settings.TextCaption), Encoding::kCp866),
                           renderer, texts, passes, Capacities::fixed(), onlyTable);
  }
  test::IndexedSource indexed;
  ConverterSettings settings;
  CellTable cells;
  RecordingRenderer renderer;
  Result result = Result::kOk;
};

// Two tables: a joined header over two columns with a blank cell and a
// filler below, and a one-cell table whose text has a blank line inside.
const std::vector<std::string> kTwoTables = {
    "┌───────────┐",  //
    "│  Жанр     │",  //
    "├─────┬─────┤",  //
    "│ a   │     │",  //
    "│  b  │     │",  //
    "├─────┼─────┘",  //
    "│ \"c\" │",       //
    "└─────┘",        //
    "",               //
    "┌────┐",         //
    "│    │",         //
    "│ x  │",         //
    "│    │",         //
    "│ y  │",         //
    "│    │",         //
    "└────┘"};

TEST(TableModel, DescribesElementsAndCarriesTrimmedLinesWithTheirSourceLines) {
  Modelled m(kTwoTables, "UseCaption=Y\r\nTextCaption={T.}\r\nFirstCaptionNum=7\r\nUpTH=1\r\nDelSpaceInCells=Y\r\n");
  EXPECT_EQ(m.result, Result::kOk);
  const std::vector<std::string> expected = {
      "begin 0 3x2 T.7",
      "row 0: 0,0+1x2h[Жанр@1]",
      "row 1: 1,0[a/b@3] 1,1[ blank@3]",
      "row 2: 2,0[\"c\"@6] 2,1( blank)",
      "end",
      "begin 1 1x1 T.8",
      "row 0: 0,0h[x//y@11]",
      "end",
      "run"};
  EXPECT_EQ(m.renderer.calls, expected);
}

TEST(TableModel, UntrimmedTextKeepsEveryLineAndOnlyTheChosenTableIsRendered) {
  Modelled m(kTwoTables, "LeftTH=1\r\n", 1);
  const std::vector<std::string> expected = {
      "begin 1 1x1", "row 0: 0,0h[    / x  /    / y  /    @10]", "end", "run"};
  EXPECT_EQ(m.renderer.calls, expected);
}

// A row's elements come out by column whatever order the grid lists them
// in; a drawn cell wins a tie with a filler cell, an element that starts
// under one already taken is passed over, and a title's source is the
// border around its text.
TEST(TableModel, DescribeTableOrdersARowAndPassesOverHiddenElements) {
  CellTable cells(4);
  cells[0].border = {8, 0, 12, 2};
  cells[1].border = {0, 0, 8, 2};
  cells[2].border = {4, 0, 8, 2};  // under cell 1
  cells[3].border = {0, 2, 4, 4};
  cells[3].textElsewhere = true;
  cells[3].textLeft = 1;
  cells[3].textRight = 3;
  cells[3].textOnTopLine = true;
  TableGrid grid;
  grid.cells = {0, 1, 2, 3};
  buildGrid(cells, grid);
  ASSERT_EQ(grid.ColumnPositions, (std::vector<uint32_t>{0, 4, 8, 12}));
  ASSERT_EQ(grid.RowPositions, (std::vector<uint32_t>{0, 2, 4}));
  grid.SpaceCellList = {{1, 1, 3, 2}, {0, 1, 1, 2}};  // the second ties with cell 3
  TableStructure s;
  describeTable(grid, cells, 1, 0, s);
  ASSERT_EQ(s.rowStart, (std::vector<uint32_t>{0, 2, 4}));
  auto shown = [](const TableElement& e) {
    return std::to_string(e.row) + "," + std::to_string(e.column) + "+" + std::to_string(e.rowspan) + "x" +
           std::to_string(e.colspan) + (e.header ? "h" : "") +
           (e.drawn ? "[" + std::to_string(e.source.left) + "," + std::to_string(e.source.top) + "," +
                          std::to_string(e.source.right) + "," + std::to_string(e.source.bottom) + "]"
                    : "()");
  };
  std::vector<std::string> plan;
  for (const TableElement& e : s.elements) plan.push_back(shown(e));
  EXPECT_EQ(plan, (std::vector<std::string>{"0,0+1x2h[0,0,8,2]", "0,2+1x1h[8,0,12,2]", "1,0+1x1[1,1,3,3]",
                                            "1,1+1x2()"}));
  EXPECT_TRUE(s.joinedCells);
  EXPECT_TRUE(s.joinedFillers);
}

// Lets pages go by writing over them, so that a record read after its
// pages went reads as garbage; counts the bytes let go.
class ScribblingMemory final : public MemoryRelease {
 public:
  void releaseFreedHeap() override {}
  bool unwrittenRoomIsFree() const override { return false; }
  void releasePages(const void* begin, const void* end) override {
    ASSERT_LE(begin, end);
    const size_t bytes = static_cast<const char*>(end) - static_cast<const char*>(begin);
    std::memset(const_cast<void*>(begin), 0xA5, bytes);
    released += bytes;
  }
  size_t released = 0;
};

// A grid whose records (36 bytes a cell) pass the step the last table's
// description lets them go by, several times over: letting them go as the
// plan grows leaves the plan as it is, and most of the records go before
// the plan is done.
TEST(TableModel, TheLastTableLetsItsRecordsGoAndKeepsItsPlan) {
  constexpr int kSide = 240;
  std::vector<std::string> lines;
  auto rule = [&](const char* left, const char* middle, const char* right) {
    std::string line = left;
    for (int x = 1; x < kSide; ++x) line += std::string("─") + middle;
    return line + "─" + right;
  };
  lines.push_back(rule("┌", "┬", "┐"));
  for (int y = 0; y < kSide; ++y) {
    std::string row = "│";
    for (int x = 0; x < kSide; ++x) row += std::string(1, static_cast<char>('a' + (x + y) % 26)) + "│";
    lines.push_back(row);
    lines.push_back(y + 1 < kSide ? rule("├", "┼", "┤") : rule("└", "┴", "┘"));
  }
  test::IndexedSource indexed(test::document(lines));
  ASSERT_EQ(indexed.result, Result::kOk);
  SourceText text(indexed.source, indexed.index);
  StringConsole console;
  CellTable cells;
  uint32_t tables = 0;
  ASSERT_EQ(findCells(text, console, cells, Capacities::unbounded()), Result::kOk);
  ASSERT_EQ(groupTables(cells, console, tables, Capacities::unbounded()), Result::kOk);
  ASSERT_EQ(cells.size(), size_t{kSide} * kSide);
  TableGrid grid;
  for (uint32_t i = 0; i < cells.size(); ++i) grid.cells.push_back(i);
  buildGrid(cells, grid);
  ASSERT_EQ(findSpaceCells(cells, grid), Result::kOk);
  TableStructure kept;
  describeTable(grid, cells, 1, 1, kept);
  TableStructure letGo;
  ScribblingMemory memory;
  const size_t recordBytes = cells.size() * sizeof(CellRecord);
  describeLastTable(grid, cells, 1, 1, memory, letGo);
  EXPECT_EQ(cells.capacity(), 0u);
  EXPECT_GT(memory.released, recordBytes / 2);
  EXPECT_LE(memory.released, recordBytes);
  ASSERT_EQ(letGo.rowStart, kept.rowStart);
  ASSERT_EQ(letGo.elements.size(), size_t{kSide} * kSide);
  for (size_t k = 0; k < kept.elements.size(); ++k) {
    const TableElement& a = kept.elements[k];
    const TableElement& b = letGo.elements[k];
    ASSERT_TRUE(a.row == b.row && a.column == b.column && a.rowspan == 1 && b.colspan == 1 && a.header == b.header &&
                b.drawn && a.source == b.source)
        << "element " << k;
  }
  EXPECT_EQ(letGo.elements.back().source, (Rect{2 * kSide - 2, 2 * kSide - 2, 2 * kSide, 2 * kSide}));
}

// The records go once the last table read from them is described, not
// before: the first of two tables alone, or both, come out whole and the
// records' room is let go either way.
TEST(TableModel, CellRecordsAreLetGoAfterTheLastTableReadFromThem) {
  Modelled first(kTwoTables, "", 0);
  const std::vector<std::string> expected = {
      "begin 0 3x2", "row 0: 0,0+1x2[  Жанр     @1]", "row 1: 1,0[ a   /  b  @3] 1,1[     /      blank@3]",
      "row 2: 2,0[ \"c\" @6] 2,1( blank)", "end", "run"};
  EXPECT_EQ(first.renderer.calls, expected);
  EXPECT_EQ(first.cells.capacity(), 0u);
  Modelled both(kTwoTables, "");
  ASSERT_EQ(both.renderer.calls.size(), 9u);
  EXPECT_EQ(both.renderer.calls[5], "begin 1 1x1");
  EXPECT_EQ(both.cells.capacity(), 0u);
}

TEST(CellText, ATakenLineIsTheTextAnAddedLineMakes) {
  // Whatever the text held before and whatever the line is, taking the line
  // gives the text that clearing and adding it gives.
  for (const std::u32string before : {U"", U"old text", U"  "}) {
    for (const std::u32string line : {U"", U" ", U"a", U" a b ", U"\u00A0"}) {
      CellText added;
      added.addLine(before);
      added.clear(7);
      added.addLine(line);
      CellText taken;
      taken.addLine(before);
      std::u32string given = line;
      taken.takeLine(7, given);
      EXPECT_EQ(taken.characters(), added.characters());
      EXPECT_EQ(taken.lineCount(), 1u);
      EXPECT_EQ(taken.line(0), added.line(0));
      EXPECT_EQ(taken.firstLine(), 7u);
      EXPECT_EQ(taken.blank(), added.blank()) << utf8(line);
      EXPECT_TRUE(given.empty());
      // Told whether the line is blank, it takes the line alike.
      CellText told;
      told.addLine(before);
      std::u32string toldLine = line;
      told.takeLine(7, toldLine, added.blank());
      EXPECT_EQ(told.characters(), added.characters());
      EXPECT_EQ(told.lineCount(), 1u);
      EXPECT_EQ(told.firstLine(), 7u);
      EXPECT_EQ(told.blank(), added.blank());
      EXPECT_TRUE(toldLine.empty());
      // Set from a line and spaces after it, it is the text added whole.
      for (size_t spaces : {0u, 2u}) {
        CellText whole;
        whole.clear(7);
        whole.addLine(line + std::u32string(spaces, U' '));
        CellText set;
        set.addLine(before);
        set.setLine(7, line, spaces, whole.blank());
        EXPECT_EQ(set.characters(), whole.characters());
        EXPECT_EQ(set.lineCount(), 1u);
        EXPECT_EQ(set.firstLine(), 7u);
        EXPECT_EQ(set.blank(), whole.blank());
      }
    }
  }
}

}  // namespace
}  // namespace boxlift
