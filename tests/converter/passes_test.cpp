// Passes 2 to 4 on small drawings: cells found, tables numbered, grids built.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <tuple>

#include "table_grid.h"
#include "table_grouping.h"
#include "test_support.h"

namespace boxlift {
namespace {

using Box = std::array<uint32_t, 4>;  // left, top, right, bottom

Box box(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

std::vector<Box> boxes(const CellTable& cells) {
  std::vector<Box> out;
  for (const CellRecord& c : cells) out.push_back(box(c.border));
  return out;
}

struct Found {
  explicit Found(const std::vector<std::string>& lines) : indexed(test::document(lines)) {
    EXPECT_EQ(indexed.result, Result::kOk);
    text = std::make_unique<SourceText>(indexed.source, indexed.index);
    result = findCells(*text, console, cells);
  }
  test::IndexedSource indexed;
  std::unique_ptr<SourceText> text;
  StringConsole console;
  CellTable cells;
  Result result;
};

TEST(FindCells, TracesEachClosedRectangleFromItsTopLeftCorner) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Box> cells;
  };
  const std::vector<Case> cases = {
      {"two by two", {"┌───┬───┐", "│ 1 │ 2 │", "├───┼───┤", "│ 3 │ 4 │", "└───┴───┘"},
       {{0, 0, 4, 2}, {4, 0, 8, 2}, {0, 2, 4, 4}, {4, 2, 8, 4}}},
      {"wide cell over two", {"┌───────┐", "│  12   │", "├───┬───┤", "│ 3 │ 4 │", "└───┴───┘"},
       {{0, 0, 8, 2}, {0, 2, 4, 4}, {4, 2, 8, 4}}},
      {"empty interior", {"┌┐", "└┘"}, {{0, 0, 1, 1}}},
      {"letter in the top edge", {"┌──X──┐", "│     │", "└─────┘"}, {}},
      {"rising line in the bottom edge", {"┌─────┐", "│  │  │", "└──┴──┘"}, {}},
      {"mixed weights", {"╔──┐", "│  ║", "╘══╛"}, {{0, 0, 3, 2}}},
      {"tab breaks a border", {"┌─\t─┐", "└───────────┘"}, {}},
      {"nested box", {"┌──────┐", "│┌──┐  │", "│└──┘  │", "└──────┘"}, {{0, 0, 7, 3}, {1, 1, 4, 2}}},
      {"prose line breaks vertical edges", {"┌─┐", "│ │", "text", "│ │", "└─┘"}, {}},
  };
  for (const Case& c : cases) {
    Found f(c.lines);
    EXPECT_EQ(f.result, c.cells.empty() ? Result::kTableNotFound : Result::kOk) << c.name;
    EXPECT_EQ(boxes(f.cells), c.cells) << c.name;
    for (const CellRecord& cell : f.cells) EXPECT_EQ(cell.table, kUnassignedTable) << c.name;
  }
}

TEST(FindCells, FindsWhatATraceFromEveryPositionFinds) {
  // Overlapping random rectangles, with junctions where their borders meet,
  // then a few characters replaced by any box-drawing character or a space:
  // nested, crossing, tall and broken rectangles in every mixture.
  std::mt19937 rng(19);
  const std::string glyphs = "─│┌┐└┘├┤┬┴┼═║╔╗╚╝╠╣╦╩╬ ";
  std::vector<std::string> alphabet;
  for (size_t at = 0; at < glyphs.size();) {
    const size_t n = glyphs[at] == ' ' ? 1 : 3;
    alphabet.push_back(glyphs.substr(at, n));
    at += n;
  }
  // Light-line glyphs by their arms: up 1, down 2, left 4, right 8.
  std::map<int, std::string> byArms = {{12, "─"}, {3, "│"}, {10, "┌"}, {6, "┐"}, {9, "└"}, {5, "┘"},
                                      {11, "├"}, {7, "┤"}, {14, "┬"}, {13, "┴"}, {15, "┼"}};
  for (int round = 0; round < 300; ++round) {
    const uint32_t width = 4 + rng() % 20;
    const uint32_t height = 3 + rng() % 16;
    std::vector<int> arms(width * height, 0);
    for (uint32_t k = 1 + rng() % 6; k > 0; --k) {
      const uint32_t l = rng() % (width - 1), t = rng() % (height - 1);
      const uint32_t r = l + 1 + rng() % (width - 1 - l), b = t + 1 + rng() % (height - 1 - t);
      test::addRectangleArms(arms, width, l, t, r, b);
    }
    std::vector<std::string> lines(height);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const int a = arms[y * width + x];
        lines[y] += rng() % 25 == 0 ? alphabet[rng() % alphabet.size()] : byArms.count(a) ? byArms[a] : " ";
      }
    }
    Found f(lines);
    std::vector<Box> traced;
    for (uint32_t y = 0; y + 1 < f.indexed.index.lineCount(); ++y) {
      for (uint32_t x = 0; x < f.indexed.index.lines[y].width; ++x) {
        uint32_t w = 0, h = 0;
        if (traceCell(*f.text, x, y, w, h)) traced.push_back({x, y, x + w + 1, y + h + 1});
      }
    }
    ASSERT_EQ(boxes(f.cells), traced) << round;
    ASSERT_EQ(f.result, traced.empty() ? Result::kTableNotFound : Result::kOk) << round;
  }
}

TEST(FindCells, RowsToldFromTheirBytesGiveWhatATraceFinds) {
  // Tall rectangles make most lines of a UTF-8 drawing a row like the one
  // above, which the sweep tells from its bytes. Some rows then differ in
  // one place: another box-drawing character (a corner that opens a cell, a
  // rule that breaks one, a bar of another weight), text beyond ASCII one
  // or two columns wide or with a combining mark, an escape sequence, a
  // tab, a letter, a line cut short. Every cell
  // must be the one a trace from its corner finds.
  std::mt19937 rng(23);
  const std::vector<std::string> odd = {"┼", "├", "┌", "─", "║", "╟", "╫", "┐", "│", "é", "中", "e\u0301", "\x1b[1m", "\t", "x", ""};
  std::map<int, std::string> byArms = {{12, "─"}, {3, "│"}, {10, "┌"}, {6, "┐"}, {9, "└"}, {5, "┘"},
                                      {11, "├"}, {7, "┤"}, {14, "┬"}, {13, "┴"}, {15, "┼"}};
  for (int round = 0; round < 300; ++round) {
    const uint32_t width = 4 + rng() % 30;
    const uint32_t height = 8 + rng() % 30;
    std::vector<int> arms(width * height, 0);
    for (uint32_t k = 1 + rng() % 5; k > 0; --k) {
      const uint32_t l = rng() % (width - 1), t = rng() % 3;
      const uint32_t r = l + 1 + rng() % (width - 1 - l), b = height - 1 - rng() % 3;
      test::addRectangleArms(arms, width, l, t, r, b);
    }
    std::string text;
    for (uint32_t y = 0; y < height; ++y) {
      const uint32_t changed = rng() % 5 == 0 ? rng() % width : width;
      for (uint32_t x = 0; x < width; ++x) {
        const int a = arms[y * width + x];
        if (x == changed) {
          const std::string& o = odd[rng() % odd.size()];
          text += o;
          if (o.empty()) break;  // the line ends here
        } else {
          text += byArms.count(a) ? byArms[a] : rng() % 3 == 0 ? "a" : " ";
        }
      }
      text += "\n";
    }
    // Box-drawing characters alone: the cells a trace finds. With ASCII
    // grids read too, crooked lines are read by their bars, which a trace
    // does not do: the cells are then those of the same drawing with each
    // line padded to a width of its own, so that no row follows another.
    auto find = [](const std::string& text, Borders borders, std::vector<Box>* traced) {
      test::IndexedSource s(text, Encoding::kUtf8);
      StringConsole console;
      LineIndex index;
      EXPECT_EQ(indexLines(s.source, Encoding::kUtf8, console, index, Capacities::unbounded(), borders), Result::kOk);
      SourceText lines(s.source, index);
      CellTable cells;
      const Result result = findCells(lines, console, cells, Capacities::unbounded());
      for (uint32_t y = 0; traced != nullptr && y + 1 < index.lineCount(); ++y) {
        for (uint32_t x = 0; x < index.lines[y].width; ++x) {
          uint32_t w = 0, h = 0;
          if (traceCell(lines, x, y, w, h)) traced->push_back({x, y, x + w + 1, y + h + 1});
        }
      }
      EXPECT_EQ(result, cells.empty() ? Result::kTableNotFound : Result::kOk);
      return boxes(cells);
    };
    std::vector<Box> traced;
    ASSERT_EQ(find(text, Borders::kBox, &traced), traced) << round << "\n" << text;
    std::string padded;
    uint32_t y = 0;
    for (size_t at = 0, end = 0; at < text.size(); at = end + 1, ++y) {
      end = text.find('\n', at);
      padded += text.substr(at, end - at) + std::string(2 * width + y, ' ') + "\n";
    }
    ASSERT_EQ(find(text, Borders::kAll, nullptr), find(padded, Borders::kAll, nullptr)) << round << "\n" << text;
  }
}

TEST(FindCells, AnIndentMovesTheCellsAndChangesNothingElse) {
  // The sweep looks for a line's frame characters sixteen columns at a time
  // and notes them a bit a column in words of 64, so every character of a
  // drawing goes through every place of both when it is indented by 0 to
  // 17 columns and by 60 to 66: the cells must be the same, moved. ASCII
  // grids with junctions, header and inner rules and text that only looks
  // like them, box-drawn tables whose text holds the same signs (a line with
  // no '+' or '|' has no junction), and both mixed.
  const std::vector<std::vector<std::string>> drawings = {
      {"+-----+--------+", "| C++ | x-ray  |", "+=====+========+", "| a|b | 1-2-3  |", "|-----+--------|",
       "| :-: | +1     |", "+-----+--------+"},
      {"┌──────┬────────────┐", "│ id   │ day        │", "├──────┼────────────┤", "│ a|b  │ 2001-02-02 │",
       "│ C++  │ x = y - 1  │", "│ ---  │ ====       │", "└──────┴────────────┘"},
      {"┌────+────┐", "│ a  | b  │", "├────+────┤", "| c  │ d  |", "└────+────┘", "", "+--+", "|  |", "+--+"},
  };
  auto find = [](const std::vector<std::string>& lines, uint32_t indent) {
    std::string text;
    for (const std::string& line : lines) text += std::string(line.empty() ? 0 : indent, ' ') + line + "\n";
    test::IndexedSource s(text, Encoding::kUtf8);
    EXPECT_EQ(s.result, Result::kOk);
    EXPECT_TRUE(s.index.asciiBorders);
    SourceText source(s.source, s.index);
    StringConsole console;
    CellTable cells;
    (void)findCells(source, console, cells);
    std::vector<std::tuple<Box, bool, bool>> found;
    for (const CellRecord& c : cells) {
      found.push_back({{c.border.left - indent, c.border.top, c.border.right - indent, c.border.bottom},
                       c.headerRuleBelow, c.needsNeighbour});
    }
    return found;
  };
  for (size_t d = 0; d < drawings.size(); ++d) {
    const auto unmoved = find(drawings[d], 0);
    ASSERT_GE(unmoved.size(), 4u) << d;
    for (uint32_t indent = 1; indent < 67; indent = indent == 17 ? 60 : indent + 1) {
      ASSERT_EQ(find(drawings[d], indent), unmoved) << "drawing " << d << " indent " << indent;
    }
  }
}

TEST(FindCells, StopsAtTheCellLimit) {
  // A field of crosses is a grid of empty cells, one per cross not on the
  // last line or column.
  std::string row(151, '\xC5');
  std::string text;
  for (int i = 0; i < 101; ++i) text += row + "\r\n";
  test::IndexedSource s(text);
  SourceText source(s.source, s.index);
  StringConsole console;
  CellTable cells;
  EXPECT_EQ(findCells(source, console, cells), Result::kOk);
  EXPECT_EQ(cells.size(), kMaxCells);

  text += row + "\r\n";
  test::IndexedSource more(text);
  SourceText moreSource(more.source, more.index);
  console.clear();
  EXPECT_EQ(findCells(moreSource, console, cells), Result::kTooManyCells);
  // The progress goes as far as the line of the corner past the capacity
  // (the 15001st of 150 a line is on line 100), however the search runs.
  std::string progress;
  const uint32_t lines = more.index.lineCount();
  for (uint32_t y = 0; y <= 100; y += 16) progress += "\rPass 2... " + std::to_string(y * 100 / (lines - 1)) + "%";
  EXPECT_EQ(console.text(), progress);
}

uint32_t group(CellTable& cells, StringConsole& console) {
  uint32_t tables = 0;
  EXPECT_EQ(groupTables(cells, console, tables), Result::kOk);
  return tables;
}

TEST(GroupTables, NumbersGroupsByTheirFirstCell) {
  Found f({"┌──┬──┐ ┌──┐", "│  │  │ │  │", "└──┴──┘ └──┘", "   ┌──┐", "   └──┘"});
  ASSERT_EQ(boxes(f.cells), (std::vector<Box>{{0, 0, 3, 2}, {3, 0, 6, 2}, {8, 0, 11, 2}, {3, 3, 6, 4}}));
  StringConsole console;
  EXPECT_EQ(group(f.cells, console), 3u);
  EXPECT_EQ(f.cells[0].table, 0);
  EXPECT_EQ(f.cells[1].table, 0);
  EXPECT_EQ(f.cells[2].table, 1);
  EXPECT_EQ(f.cells[3].table, 2);
  EXPECT_EQ(console.text(), "\rPass 3... 25%\rPass 3... 50%\rPass 3... 75%\rPass 3... 100%");
}

TEST(GroupTables, TouchingNeedsMoreThanAPoint) {
  struct Case {
    const char* name;
    Rect a, b;
    bool touch;
  };
  const std::vector<Case> cases = {
      {"corner only", {0, 0, 2, 1}, {2, 1, 4, 2}, false},
      {"shared column over two lines", {0, 0, 2, 2}, {2, 1, 4, 3}, true},
      {"shared column over one line", {0, 0, 2, 1}, {2, 1, 4, 3}, false},
      {"shared line, overlapping columns", {0, 0, 4, 2}, {3, 2, 6, 4}, true},
      {"consecutive lines", {0, 0, 4, 1}, {0, 2, 4, 3}, false},
      {"same top line", {0, 0, 4, 2}, {2, 0, 6, 2}, false},
      {"inside without sharing a border", {0, 0, 9, 9}, {2, 2, 4, 4}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cellsTouch(c.a, c.b), c.touch) << c.name;
    EXPECT_EQ(cellsTouch(c.b, c.a), c.touch) << c.name;
  }
}

TEST(GroupTables, MatchesPairwiseGroupingOnRandomBoxes) {
  // Random small rectangles on a small lattice share borders often; the
  // numbering must be that of a plain flood fill over cellsTouch.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 200; ++round) {
    CellTable cells(2 + next(40));
    for (CellRecord& cell : cells) {
      Rect& c = cell.border;
      c.left = next(8);
      c.top = next(8);
      c.right = c.left + 1 + next(4);
      c.bottom = c.top + 1 + next(4);
    }
    CellTable expected = cells;
    uint8_t t = 0;
    for (size_t s = 0; s < expected.size(); ++s) {
      if (expected[s].table != kUnassignedTable) continue;
      std::vector<size_t> work{s};
      expected[s].table = t;
      while (!work.empty()) {
        size_t p = work.back();
        work.pop_back();
        for (size_t i = 0; i < expected.size(); ++i) {
          if (expected[i].table == kUnassignedTable && cellsTouch(expected[p].border, expected[i].border)) {
            expected[i].table = t;
            work.push_back(i);
          }
        }
      }
      ++t;
    }
    StringConsole console;
    EXPECT_EQ(group(cells, console), t);
    for (size_t i = 0; i < cells.size(); ++i) ASSERT_EQ(cells[i].table, expected[i].table) << round;
  }
}

// The groups dropLoneCells found serve pass 3 only for the cells it kept
// all of: with them the tables are numbered as when found afresh, and
// after a drop (which may part a group) it gives none.
TEST(GroupTables, GroupsFoundWhileDroppingLoneCellsNumberAsFoundAfresh) {
  std::mt19937 rng(7);
  auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
  int kept = 0;
  int dropped = 0;
  for (int round = 0; round < 300; ++round) {
    CellTable cells(2 + pick(30));
    for (CellRecord& cell : cells) {
      Rect& c = cell.border;
      c.left = pick(10);
      c.top = pick(10);
      c.right = c.left + 1 + pick(4);
      c.bottom = c.top + 1 + pick(4);
      cell.needsNeighbour = pick(3) == 0;
    }
    const size_t before = cells.size();
    TouchingGroups groups = dropLoneCells(cells);
    if (cells.size() < before) {
      EXPECT_TRUE(groups.empty()) << round;
      ++dropped;
    } else if (!groups.empty()) {
      ++kept;
    }
    CellTable afresh = cells;
    StringConsole console;
    uint32_t tables = 0;
    uint32_t tablesAfresh = 0;
    ASSERT_EQ(groupTables(cells, console, tables, Capacities::unbounded(), std::move(groups)), Result::kOk);
    ASSERT_EQ(groupTables(afresh, console, tablesAfresh, Capacities::unbounded()), Result::kOk);
    EXPECT_EQ(tables, tablesAfresh) << round;
    for (size_t i = 0; i < cells.size(); ++i) ASSERT_EQ(cells[i].table, afresh[i].table) << round;
  }
  // Both ways must have come up often.
  EXPECT_GT(kept, 30);
  EXPECT_GT(dropped, 30);
}

// Grids too large for their border lines to be joined in one go: every
// grid comes out as one table however its lines are parted, and grids
// that only meet at a corner or lie a column apart stay apart.
TEST(GroupTables, HugeGridsStayWholeAndApart) {
  constexpr uint32_t kRows = 600;
  constexpr uint32_t kColumns = 450;
  CellTable cells;
  // Two grids side by side a column apart, the second a row shorter, and a
  // third below the first that meets it at its bottom-right corner only;
  // the records in line order, as the sweep finds them.
  auto grid = [&](uint32_t left, uint32_t top, uint32_t rows, uint32_t columns) {
    for (uint32_t y = 0; y < rows; ++y) {
      for (uint32_t x = 0; x < columns; ++x) {
        CellRecord c;
        c.border = {left + 2 * x, top + 2 * y, left + 2 * x + 2, top + 2 * y + 2};
        cells.push_back(c);
      }
    }
  };
  grid(0, 0, kRows, kColumns);
  grid(2 * kColumns + 1, 0, kRows - 1, kColumns);
  grid(2 * kColumns, 2 * kRows, 3, 3);
  ASSERT_GT(cells.size(), size_t{1} << 19);  // more than a million border stretches each way
  StringConsole console;
  ASSERT_EQ(group(cells, console), 3u);
  const size_t first = size_t{kRows} * kColumns;
  const size_t second = first + size_t{kRows - 1} * kColumns;
  for (size_t i = 0; i < cells.size(); ++i) {
    ASSERT_EQ(cells[i].table, i < first ? 0u : i < second ? 1u : 2u) << i;
  }
}

TEST(GroupTables, RefusesThe256thTable) {
  CellTable cells;
  for (uint32_t i = 0; i < 256; ++i) cells.push_back({{0, 2 * i, 1, 2 * i + 1}, kUnassignedTable});
  StringConsole console;
  uint32_t tables = 0;
  EXPECT_EQ(groupTables(cells, console, tables), Result::kTooManyTables);
  EXPECT_EQ(tables, 255u);
  EXPECT_EQ(cells[254].table, 254);
  EXPECT_EQ(cells[255].table, kUnassignedTable);
  cells.pop_back();
  for (CellRecord& c : cells) c.table = kUnassignedTable;
  EXPECT_EQ(groupTables(cells, console, tables), Result::kOk);
}

struct Gridded {
  explicit Gridded(const std::vector<std::string>& lines) : found(lines) {
    StringConsole console;
    uint32_t tables = group(found.cells, console);
    EXPECT_EQ(tables, 1u);
    for (uint32_t i = 0; i < found.cells.size(); ++i) grid.cells.push_back(i);
    buildGrid(found.cells, grid);
    spaceResult = findSpaceCells(found.cells, grid);
  }
  Found found;
  TableGrid grid;
  Result spaceResult;
};

std::vector<Box> gridBoxes(const CellTable& cells, const TableGrid& grid) {
  std::vector<Box> out;
  for (const CellRecord& c : cells) out.push_back(box(grid.gridOf(c.border)));
  return out;
}

std::vector<Box> spaces(const TableGrid& grid) {
  std::vector<Box> out;
  for (const Rect& s : grid.SpaceCellList) out.push_back(box(s));
  return out;
}

TEST(TableGrid, BuildsGridsAndFillsGaps) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<uint32_t> columns, rows;
    std::vector<Box> cells, spaceCells;
  };
  const std::vector<Case> cases = {
      {"one cell", {"┌─┐", "└─┘"}, {0, 2}, {0, 1}, {{0, 0, 1, 1}}, {}},
      {"wide cell spans two columns",
       {"┌───────┐", "│  12   │", "├───┬───┤", "│ 3 │ 4 │", "└───┴───┘"},
       {0, 4, 8}, {0, 2, 4}, {{0, 0, 2, 1}, {0, 1, 1, 2}, {1, 1, 2, 2}}, {}},
      {"missing corner cell",
       {"┌───┬───┐", "│ 1 │ 2 │", "├───┼───┘", "│ 3 │", "└───┘"},
       {0, 4, 8}, {0, 2, 4}, {{0, 0, 1, 1}, {1, 0, 2, 1}, {0, 1, 1, 2}}, {{1, 1, 2, 2}}},
      {"square gap grows right then down",
       {"┌──┬──┬──┐", "│  │  │  │", "├──┼──┴──┘", "│  │", "├──┤", "│  │", "└──┘"},
       {0, 3, 6, 9}, {0, 2, 4, 6},
       {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {0, 1, 1, 2}, {0, 2, 1, 3}}, {{1, 1, 3, 3}}},
      {"L-shaped gap becomes two",
       {"┌──┬──┬──┬──┐", "│  │  │  │  │", "├──┼──┴──┼──┤", "│  │     │  │", "├──┤  ┌──┴──┤", "│  │  │     │",
        "└──┘  └─────┘"},
       {0, 3, 6, 9, 12}, {0, 2, 4, 6},
       {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {3, 0, 4, 1}, {0, 1, 1, 2}, {3, 1, 4, 2}, {0, 2, 1, 3}, {2, 2, 4, 3}},
       {{1, 1, 3, 2}, {1, 2, 2, 3}}},
  };
  for (const Case& c : cases) {
    Gridded g(c.lines);
    EXPECT_EQ(g.spaceResult, Result::kOk) << c.name;
    EXPECT_EQ(g.grid.ColumnPositions, c.columns) << c.name;
    EXPECT_EQ(g.grid.RowPositions, c.rows) << c.name;
    EXPECT_EQ(gridBoxes(g.found.cells, g.grid), c.cells) << c.name;
    EXPECT_EQ(spaces(g.grid), c.spaceCells) << c.name;
  }
}

TEST(TableGrid, AllowsExactly1000SpaceCells) {
  // A checkerboard of two columns: every grid row has one gap, blocked
  // below by the next row's cell, so each gap is a space cell of its own.
  for (uint32_t rows : {1000u, 1001u}) {
    CellTable cells;
    TableGrid grid;
    for (uint32_t y = 0; y < rows; ++y) cells.push_back({{y % 2, y, y % 2 + 1, y + 1}, 0});
    for (uint32_t i = 0; i < cells.size(); ++i) grid.cells.push_back(i);
    buildGrid(cells, grid);
    EXPECT_EQ(findSpaceCells(cells, grid), rows == 1000 ? Result::kOk : Result::kTooManySpaceCells) << rows;
    EXPECT_EQ(grid.SpaceCellList.size(), 1000u) << rows;
  }
}

}  // namespace
}  // namespace boxlift
