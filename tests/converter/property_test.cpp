// Generated drawings: a regular grid with random joined blocks, some of them
// left out, checked against what the drawing was made from.
#include <gtest/gtest.h>

#include <random>

#include "html_writer.h"
#include "table_grid.h"
#include "table_grouping.h"
#include "test_support.h"

namespace boxlift {
namespace {

struct Block {
  uint32_t col, row, cols, rows;  // in lattice units
  bool drawn;
};

// Lattice of `columns` x `rows` unit cells, each `w` characters wide and `h`
// lines high inside, partitioned into random blocks.
struct Drawing {
  uint32_t columns, rows, w, h;
  std::vector<Block> blocks;
  std::vector<std::string> text;  // CP866 lines

  uint32_t x(uint32_t col) const { return col * (w + 1); }
  uint32_t y(uint32_t row) const { return row * (h + 1); }
};

Drawing makeDrawing(std::mt19937& rng, bool leaveSomeOut, uint32_t tallest = 1) {
  Drawing d;
  d.columns = 1 + rng() % 9;
  d.rows = 1 + rng() % 9;
  d.w = 1 + rng() % 3;
  d.h = rng() % (tallest + 1);
  std::vector<int> owner(d.columns * d.rows, -1);
  for (uint32_t r = 0; r < d.rows; ++r) {
    for (uint32_t c = 0; c < d.columns; ++c) {
      if (owner[r * d.columns + c] >= 0) continue;
      uint32_t cols = 1 + (rng() % 3 == 0 ? rng() % 3 : 0);
      uint32_t rows = 1 + (rng() % 3 == 0 ? rng() % 3 : 0);
      cols = std::min(cols, d.columns - c);
      rows = std::min(rows, d.rows - r);
      // Shrink until the block covers only free units.
      for (uint32_t k = 1; k < cols; ++k) {
        if (owner[r * d.columns + c + k] >= 0) cols = k;
      }
      for (uint32_t rr = r; rr < r + rows; ++rr) {
        for (uint32_t cc = c; cc < c + cols; ++cc) owner[rr * d.columns + cc] = static_cast<int>(d.blocks.size());
      }
      d.blocks.push_back({c, r, cols, rows, !leaveSomeOut || rng() % 4 != 0});
    }
  }
  // Arms of every character position from the borders of the drawn blocks.
  const uint32_t width = d.x(d.columns) + 1;
  const uint32_t height = d.y(d.rows) + 1;
  enum { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
  std::vector<uint8_t> arms(width * height, 0);
  auto at = [&](uint32_t cx, uint32_t cy) -> uint8_t& { return arms[cy * width + cx]; };
  for (const Block& b : d.blocks) {
    if (!b.drawn) continue;
    uint32_t l = d.x(b.col), r = d.x(b.col + b.cols), t = d.y(b.row), btm = d.y(b.row + b.rows);
    for (uint32_t cx = l; cx < r; ++cx) {
      at(cx, t) |= kRight, at(cx + 1, t) |= kLeft;
      at(cx, btm) |= kRight, at(cx + 1, btm) |= kLeft;
    }
    for (uint32_t cy = t; cy < btm; ++cy) {
      at(l, cy) |= kDown, at(l, cy + 1) |= kUp;
      at(r, cy) |= kDown, at(r, cy + 1) |= kUp;
    }
  }
  static const char* const kGlyph[16] = {" ", "│", "│", "│", "─", "┘", "┐", "┤", "─", "└", "┌", "├", "─", "┴", "┬", "┼"};
  for (uint32_t cy = 0; cy < height; ++cy) {
    std::string line;
    for (uint32_t cx = 0; cx < width; ++cx) line += kGlyph[at(cx, cy)];
    d.text.push_back(line);
  }
  return d;
}

struct Passes {
  explicit Passes(const Drawing& d) : indexed(test::document(d.text)) {
    text = std::make_unique<SourceText>(indexed.source, indexed.index);
    findResult = findCells(*text, console, cells);
    if (findResult == Result::kOk) groupTables(cells, console, tables);
  }
  test::IndexedSource indexed;
  std::unique_ptr<SourceText> text;
  StringConsole console;
  CellTable cells;
  uint32_t tables = 0;
  Result findResult;
};

TEST(Generated, EveryBlockOfAFullGridIsFoundWithItsSpans) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 300; ++round) {
    Drawing d = makeDrawing(rng, false);
    Passes run(d);
    ASSERT_EQ(run.findResult, Result::kOk);
    // Blocks in top-left corner order are exactly the cells found.
    std::vector<std::array<uint32_t, 4>> expected;
    for (const Block& b : d.blocks) {
      expected.push_back({d.x(b.col), d.y(b.row), d.x(b.col + b.cols), d.y(b.row + b.rows)});
    }
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return std::tie(a[1], a[0]) < std::tie(b[1], b[0]); });
    std::vector<std::array<uint32_t, 4>> found;
    for (const CellRecord& c : run.cells) found.push_back({c.border.left, c.border.top, c.border.right, c.border.bottom});
    ASSERT_EQ(found, expected) << "round " << round;
    ASSERT_EQ(run.tables, 1u);

    TableGrid grid;
    for (uint32_t i = 0; i < run.cells.size(); ++i) grid.cells.push_back(i);
    buildGrid(run.cells, grid);
    ASSERT_EQ(findSpaceCells(run.cells, grid), Result::kOk);
    EXPECT_TRUE(grid.SpaceCellList.empty());
    // Spans count the grid lines that the block's edges run across.
    for (uint32_t i = 0; i < run.cells.size(); ++i) {
      const auto& e = expected[i];
      auto between = [](const std::vector<uint32_t>& positions, uint32_t from, uint32_t to) {
        return static_cast<uint32_t>(std::count_if(positions.begin(), positions.end(),
                                                   [&](uint32_t p) { return p > from && p <= to; }));
      };
      const Rect g = grid.gridOf(run.cells[i].border);
      EXPECT_EQ(g.right - g.left, between(grid.ColumnPositions, e[0], e[2]));
      EXPECT_EQ(g.bottom - g.top, between(grid.RowPositions, e[1], e[3]));
    }
  }
}

// The drawing redrawn as an ASCII grid: '+' wherever borders meet or turn.
std::string asciiTwin(const Drawing& d) {
  std::string out;
  for (const std::string& line : d.text) {
    for (size_t at = 0; at < line.size();) {
      if (line[at] == ' ') {
        out += ' ';
        ++at;
        continue;
      }
      const std::string glyph = line.substr(at, 3);  // U+2500 to U+257F take three bytes
      out += glyph == "│" ? '|' : glyph == "─" ? '-' : '+';
      at += 3;
    }
    out += '\n';
  }
  return out;
}

TEST(Generated, AnAsciiGridGivesTheCellsOfItsBoxDrawnTwin) {
  // Rows up to six lines tall: from each rule the bars lead to rules at
  // different distances, column by column.
  std::mt19937 rng(1919);
  for (int round = 0; round < 300; ++round) {
    const Drawing d = makeDrawing(rng, round % 2 == 0, 6);
    if (d.h == 0) continue;  // an ASCII cell needs a line of bars
    Passes box(d);
    test::IndexedSource ascii(asciiTwin(d), Encoding::kUtf8);
    ASSERT_EQ(ascii.result, box.indexed.result) << "round " << round;
    if (ascii.result != Result::kOk) continue;  // every block left out
    SourceText text(ascii.source, ascii.index);
    StringConsole console;
    CellTable cells;
    ASSERT_EQ(findCells(text, console, cells), box.findResult) << "round " << round;
    // The UTF-8 index begins with a separator: its line indices are one more.
    const uint32_t lead = ascii.index.leadingSeparator ? 1 : 0;
    std::vector<std::array<uint32_t, 4>> expected, found;
    for (const CellRecord& c : box.cells) expected.push_back({c.border.left, c.border.top, c.border.right, c.border.bottom});
    for (const CellRecord& c : cells) {
      found.push_back({c.border.left, c.border.top - lead, c.border.right, c.border.bottom - lead});
    }
    ASSERT_EQ(found, expected) << "round " << round;
  }
}

TEST(Generated, CellsAndSpaceCellsCoverEveryGridPositionOnce) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    Drawing d = makeDrawing(rng, true);
    Passes run(d);
    if (run.findResult != Result::kOk) continue;
    std::vector<std::vector<uint32_t>> members(run.tables);
    for (uint32_t i = 0; i < run.cells.size(); ++i) members[run.cells[i].table].push_back(i);
    for (uint32_t t = 0; t < run.tables; ++t) {
      TableGrid grid;
      grid.cells = members[t];
      buildGrid(run.cells, grid);
      ASSERT_EQ(findSpaceCells(run.cells, grid), Result::kOk);
      const uint32_t columns = grid.columnCount() - 1;
      const uint32_t rows = grid.rowCount() - 1;
      std::vector<int> cover(columns * rows, 0);
      auto paint = [&](uint32_t l, uint32_t tp, uint32_t r, uint32_t b) {
        for (uint32_t yy = tp; yy < b; ++yy) {
          for (uint32_t xx = l; xx < r; ++xx) ++cover[yy * columns + xx];
        }
      };
      for (uint32_t i : grid.cells) {
        const Rect g = grid.gridOf(run.cells[i].border);
        paint(g.left, g.top, g.right, g.bottom);
      }
      for (const Rect& s : grid.SpaceCellList) paint(s.left, s.top, s.right, s.bottom);
      for (int n : cover) ASSERT_EQ(n, 1) << "round " << round << " table " << t;

      // The plan holds every element once, each in the row it starts in, in
      // ascending column order per row, none starting under another.
      TableStructure plan;
      describeTable(grid, run.cells, 0, 0, plan);
      size_t emitted = 0;
      for (uint32_t yy = 0; yy < rows; ++yy) {
        uint32_t xx = 0;
        for (const TableElement& e : plan.rowElements(yy)) {
          ASSERT_GE(e.column, xx);
          ASSERT_EQ(e.row, yy);
          xx = e.column + e.colspan;
          ++emitted;
        }
      }
      EXPECT_EQ(emitted, grid.cells.size() + grid.SpaceCellList.size());

      // The same cells listed bottom row first (in table order within a
      // row) are placed by their row instead of appended: the same plan.
      TableGrid reordered = grid;
      std::stable_sort(reordered.cells.begin(), reordered.cells.end(), [&](uint32_t a, uint32_t b) {
        return run.cells[a].border.top > run.cells[b].border.top;
      });
      TableStructure again;
      describeTable(reordered, run.cells, 0, 0, again);
      ASSERT_EQ(again.rowStart, plan.rowStart) << "round " << round << " table " << t;
      for (size_t k = 0; k < plan.elements.size(); ++k) {
        const TableElement& a = plan.elements[k];
        const TableElement& b = again.elements[k];
        ASSERT_TRUE(a.row == b.row && a.column == b.column && a.rowspan == b.rowspan && a.colspan == b.colspan &&
                    a.drawn == b.drawn && a.source == b.source)
            << "round " << round << " table " << t << " element " << k;
      }
    }
  }
}

}  // namespace
}  // namespace boxlift
