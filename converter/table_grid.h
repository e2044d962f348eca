// Pass 4: each table's grid, its filler cells, and the hand-over to the
// HTML writer, table by table in number order.
#pragma once

#include <cstdint>
#include <vector>

#include "cell_finder.h"
#include "cell_text.h"
#include "console.h"

namespace boxlift {

// A grid rectangle that no cell of the table covers: grid columns left to
// right - 1 and grid rows top to bottom - 1.
struct SpaceCell {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t right = 0;
  uint32_t bottom = 0;
};

// The table being handled. Reused from table to table.
struct TableGrid {
  std::vector<uint32_t> ColumnPositions;  // distinct corner columns, ascending
  std::vector<uint32_t> RowPositions;     // distinct corner line indices, ascending
  std::vector<SpaceCell> SpaceCellList;   // in the order they were found
  std::vector<uint32_t> cells;            // the table's cells, in CellTable order

  uint32_t columnCount() const { return static_cast<uint32_t>(ColumnPositions.size()); }
  uint32_t rowCount() const { return static_cast<uint32_t>(RowPositions.size()); }
};

enum ConvertResult : int { kConvertOk = 0, kConvertTooManySpaceCells = 1, kConvertWriteFailed = 2 };
enum SpaceResult : int { kSpaceOk = 0, kSpaceTooMany = 1 };

// Fills the position lists from the corners of the table's cells (listed in
// grid.cells) and rewrites those cells in place into grid indices.
void buildGrid(CellTable& cells, TableGrid& grid);

// Covers every grid position that no cell covers with space cells, scanning
// rows top to bottom and columns left to right; each uncovered position
// starts a rectangle that grows right first, then down. Returns
// kSpaceTooMany when a 1001st space cell would be needed.
int findSpaceCells(const CellTable& cells, TableGrid& grid);

// Pass 4: grids and writes every table in number order.
int convertTables(CellTable& cells, uint32_t tableCount, HtmlOutput& out, Console& console);

}  // namespace boxlift
