/*
 * Builds the grid of one table. tableMembers lists each table's cells. buildGrid turns the border
 * coordinates of the cells in grid.cells into indices into sorted, duplicate-free column and row
 * position lists. findSpaceCells then covers every grid position that no cell covers with
 * rectangular space cells. It reads the indices buildGrid writes, so buildGrid must run first on
 * the same TableGrid.
 */
#include "table_grid.h"

#include <algorithm>

#include "capacities.h"

namespace boxlift {

std::vector<std::vector<uint32_t>> tableMembers(const CellTable& cells, uint32_t tableCount) {
  std::vector<std::vector<uint32_t>> members(tableCount);
  for (uint32_t i = 0; i < cells.size(); ++i) {
    // Cells numbered at or above tableCount are left out; each list stays in cell order.
    if (cells[i].table < tableCount) members[cells[i].table].push_back(i);
  }
  return members;
}

void buildGrid(CellTable& cells, TableGrid& grid) {
  grid.ColumnPositions.clear();
  grid.RowPositions.clear();
  for (uint32_t i : grid.cells) {
    const Rect& c = cells[i].border;
    grid.ColumnPositions.push_back(c.left);
    grid.ColumnPositions.push_back(c.right);
    grid.RowPositions.push_back(c.top);
    grid.RowPositions.push_back(c.bottom);
  }
  // Sorting then unique leaves each position once, ascending.
  for (std::vector<uint32_t>* list : {&grid.ColumnPositions, &grid.RowPositions}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  auto positionIndex = [](const std::vector<uint32_t>& list, uint32_t value) {
    // Every corner is in the list, so lower_bound lands on it exactly: in {2, 10, 17}, the value
    // 10 gives 1.
    return static_cast<uint32_t>(std::lower_bound(list.begin(), list.end(), value) - list.begin());
  };
  for (uint32_t i : grid.cells) {
    const Rect& b = cells[i].border;
    // Overwrites grid with indices, leaving border in coordinates.
    cells[i].grid = {positionIndex(grid.ColumnPositions, b.left), positionIndex(grid.RowPositions, b.top),
                     positionIndex(grid.ColumnPositions, b.right), positionIndex(grid.RowPositions, b.bottom)};
  }
}

Result findSpaceCells(const CellTable& cells, TableGrid& grid) {
  grid.SpaceCellList.clear();
  // Fewer than two positions on either axis leaves no area to cover.
  if (grid.columnCount() < 2 || grid.rowCount() < 2) return Result::kOk;
  // n positions bound n - 1 grid columns or rows.
  const uint32_t columns = grid.columnCount() - 1;
  const uint32_t rows = grid.rowCount() - 1;

  // Ordered by top so cells become active as the scan reaches their row; being stable keeps cell
  // order among equal tops.
  std::vector<uint32_t> byTop = grid.cells;
  std::stable_sort(byTop.begin(), byTop.end(),
                   [&](uint32_t a, uint32_t b) { return cells[a].grid.top < cells[b].grid.top; });

  struct Span {
    uint32_t left;
    uint32_t right;
  };
  std::vector<uint32_t> activeCells;
  std::vector<uint32_t> activeSpaces;
  std::vector<Span> covered;
  size_t nextByTop = 0;

  for (uint32_t y = 0; y < rows; ++y) {
    // What covers row y: cells and earlier space cells spanning it.
    std::erase_if(activeCells, [&](uint32_t i) { return cells[i].grid.bottom <= y; });
    std::erase_if(activeSpaces, [&](uint32_t s) { return grid.SpaceCellList[s].bottom <= y; });
    // bottom is exclusive, so a cell that starts and ends before y never becomes active.
    while (nextByTop < byTop.size() && cells[byTop[nextByTop]].grid.top <= y) {
      uint32_t i = byTop[nextByTop++];
      if (cells[i].grid.bottom > y) activeCells.push_back(i);
    }
    covered.clear();
    for (uint32_t i : activeCells) covered.push_back({cells[i].grid.left, cells[i].grid.right});
    for (uint32_t s : activeSpaces) {
      covered.push_back({grid.SpaceCellList[s].left, grid.SpaceCellList[s].right});
    }
    // Sorted by left so the run search below moves forward only.
    std::sort(covered.begin(), covered.end(), [](const Span& a, const Span& b) { return a.left < b.left; });

    // Each maximal uncovered run of the row becomes one space cell: it grows
    // right to the next covered position, and down until a cell that starts
    // lower reaches into its columns. Nothing that covers row y can block it
    // lower down, or it would cover row y in those columns too.
    uint32_t x = 0;
    size_t k = 0;
    while (x < columns) {
      while (k < covered.size() && covered[k].left <= x) {
        // Spans may overlap, so x jumps to the furthest right edge among those starting at or
        // before it.
        x = std::max(x, covered[k].right);
        ++k;
      }
      if (x >= columns) break;
      // The run ends where the next covered span begins.
      uint32_t end = k < covered.size() ? std::min(covered[k].left, columns) : columns;
      // Checked before adding, so the list never exceeds kMaxSpaceCells.
      if (grid.SpaceCellList.size() == kMaxSpaceCells) return Result::kTooManySpaceCells;
      uint32_t bottom = rows;
      // Only cells not yet active can stop growth; they come in top order, so the scan ends once a
      // top reaches bottom. A run over columns 2 to 4 with a later cell at top 3 spanning columns
      // 3 to 6 gets bottom 3.
      for (size_t j = nextByTop; j < byTop.size(); ++j) {
        const Rect& c = cells[byTop[j]].grid;
        if (c.top >= bottom) break;
        if (c.left < end && c.right > x) bottom = c.top;
      }
      // Marked active so that later rows it spans treat its columns as covered.
      activeSpaces.push_back(static_cast<uint32_t>(grid.SpaceCellList.size()));
      grid.SpaceCellList.push_back({x, y, end, bottom});
      x = end;
    }
  }
  return Result::kOk;
}

}  // namespace boxlift
