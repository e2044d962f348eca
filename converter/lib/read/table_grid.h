// Pass 4's first half for one table: its grid, the grid position of each of
// its cells, and the filler cells where no cell covers the grid.
#pragma once

#include <cstdint>
#include <vector>

#include "cell_finder.h"
#include "rect.h"
#include "result.h"

namespace boxlift {

// The table being handled. Reused from table to table.
struct TableGrid {
  std::vector<uint32_t> ColumnPositions;  // distinct corner columns, ascending
  std::vector<uint32_t> RowPositions;     // distinct corner line indices, ascending
  std::vector<Rect> SpaceCellList;        // filler cells, grid coordinates, in the order found
  std::vector<uint32_t> cells;            // the table's cells, in CellTable order
  // Per source column and line from the table's first (columnBase,
  // rowBase), the table that last used it and its grid index there.
  std::vector<uint32_t> columnStamp, rowStamp, columnSlot, rowSlot;
  uint32_t stamp = 0;
  uint32_t columnBase = 0;
  uint32_t rowBase = 0;

  uint32_t columnCount() const { return static_cast<uint32_t>(ColumnPositions.size()); }
  uint32_t rowCount() const { return static_cast<uint32_t>(RowPositions.size()); }
  // The grid rectangle of a cell of this table whose border is `border`.
  // Looked up, not kept per cell: a huge grid's records stay 16 bytes a cell
  // smaller from the sweep to the plan.
  Rect gridOf(const Rect& border) const {
    return {columnSlot[border.left - columnBase], rowSlot[border.top - rowBase], columnSlot[border.right - columnBase],
            rowSlot[border.bottom - rowBase]};
  }
};

// The cells of every table, each list in CellTable order.
std::vector<std::vector<uint32_t>> tableMembers(const CellTable& cells, uint32_t tableCount);

// Fills the position lists from the border corners of the cells listed in
// grid.cells, after which grid.gridOf() gives the grid rectangle of each of
// those cells.
void buildGrid(const CellTable& cells, TableGrid& grid);

// Covers every grid position that no cell covers with filler cells, scanning
// rows top to bottom and columns left to right; each uncovered position
// starts a rectangle that grows right first, then down. Fails with
// kTooManySpaceCells when more filler cells than `capacities.spaceCells`
// would be needed.
Result findSpaceCells(const CellTable& cells, TableGrid& grid, const Capacities& capacities = Capacities::fixed());

}  // namespace boxlift
