#include "table_grid.h"

#include <algorithm>
#include <span>

#include "capacities.h"

namespace boxlift {

std::vector<std::vector<uint32_t>> tableMembers(const CellTable& cells, uint32_t tableCount) {
  std::vector<std::vector<uint32_t>> members(tableCount);
  // Each list is sized before it is filled: a huge table's list grown by
  // doubling would leave its smaller copies behind in the heap, resident
  // beside the table's records and plan.
  {
    std::vector<uint32_t> counts(tableCount, 0);
    for (const CellRecord& c : cells) {
      if (c.table < tableCount) ++counts[c.table];
    }
    for (uint32_t t = 0; t < tableCount; ++t) members[t].reserve(counts[t]);
  }
  for (uint32_t i = 0; i < cells.size(); ++i) {
    if (cells[i].table < tableCount) members[cells[i].table].push_back(i);
  }
  return members;
}

namespace {

// Appends `value` to `list` unless this table has it already; its stamp
// is kept at value - base. Inlined where it is used: four calls a cell, most
// of them a look at a stamp alone.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void addPosition(uint32_t value, uint32_t base, uint32_t stamp, std::vector<uint32_t>& stamps,
                        std::vector<uint32_t>& list) {
  const uint32_t at = value - base;
  if (at >= stamps.size()) stamps.resize(size_t{at} + 1, 0);
  if (stamps[at] == stamp) return;
  stamps[at] = stamp;
  list.push_back(value);
}

// Sorts the distinct positions and records each one's index at value - base.
void number(std::vector<uint32_t>& list, uint32_t base, std::vector<uint32_t>& slots,
            const std::vector<uint32_t>& stamps) {
  std::sort(list.begin(), list.end());
  if (slots.size() < stamps.size()) slots.resize(stamps.size());
  for (uint32_t k = 0; k < list.size(); ++k) slots[list[k] - base] = k;
}

}  // namespace

void buildGrid(const CellTable& cells, TableGrid& grid) {
  grid.ColumnPositions.clear();
  grid.RowPositions.clear();
  // Positions are found through a stamp per source column and line, so a
  // table costs the number of its cells plus its distinct positions, never
  // a sort of all its corners. The stamps count from the table's own first
  // column and line: they take the table's extent, not the document's.
  uint32_t left = UINT32_MAX;
  uint32_t top = UINT32_MAX;
  for (uint32_t i : grid.cells) {
    left = std::min(left, cells[i].border.left);
    top = std::min(top, cells[i].border.top);
  }
  const uint32_t stamp = ++grid.stamp;
  for (uint32_t i : grid.cells) {
    const Rect& c = cells[i].border;
    addPosition(c.left, left, stamp, grid.columnStamp, grid.ColumnPositions);
    addPosition(c.right, left, stamp, grid.columnStamp, grid.ColumnPositions);
    addPosition(c.top, top, stamp, grid.rowStamp, grid.RowPositions);
    addPosition(c.bottom, top, stamp, grid.rowStamp, grid.RowPositions);
  }
  number(grid.ColumnPositions, left, grid.columnSlot, grid.columnStamp);
  number(grid.RowPositions, top, grid.rowSlot, grid.rowStamp);
  grid.columnBase = left;
  grid.rowBase = top;
}

Result findSpaceCells(const CellTable& cells, TableGrid& grid, const Capacities& capacities) {
  grid.SpaceCellList.clear();
  if (grid.columnCount() < 2 || grid.rowCount() < 2) return Result::kOk;
  const uint32_t columns = grid.columnCount() - 1;
  const uint32_t rows = grid.rowCount() - 1;

  // Grid positions number the border lines in their order, so cells are
  // ordered by grid row or column through their borders alone.
  auto at = [&](uint32_t i) { return grid.gridOf(cells[i].border); };
  // Found cells come by their top line already; only other orders are
  // sorted, in a copy. A huge grid's list is not copied for nothing: the
  // copy, let go again, would stay resident beside its plan.
  auto higher = [&](uint32_t a, uint32_t b) { return cells[a].border.top < cells[b].border.top; };
  std::vector<uint32_t> sorted;
  std::span<const uint32_t> byTop = grid.cells;
  if (!std::is_sorted(byTop.begin(), byTop.end(), higher)) {
    sorted = grid.cells;
    std::stable_sort(sorted.begin(), sorted.end(), higher);
    byTop = sorted;
  }

  struct Span {
    uint32_t left;
    uint32_t right;
  };
  // A row's worth each, kept from table to table: a document of many small
  // tables takes their room from the heap once.
  struct Room {
    std::vector<uint32_t> activeCells;
    std::vector<uint32_t> activeSpaces;
    std::vector<Span> covered;
  };
  thread_local Room room;
  std::vector<uint32_t> activeCells = std::move(room.activeCells);
  std::vector<uint32_t> activeSpaces = std::move(room.activeSpaces);
  std::vector<Span> covered = std::move(room.covered);
  activeCells.clear();
  activeSpaces.clear();
  // The lists are worked on here and handed back on every way out.
  struct GiveBack {
    Room& room;
    std::vector<uint32_t>& activeCells;
    std::vector<uint32_t>& activeSpaces;
    std::vector<Span>& covered;
    ~GiveBack() {
      room.activeCells = std::move(activeCells);
      room.activeSpaces = std::move(activeSpaces);
      room.covered = std::move(covered);
    }
  } giveBack{room, activeCells, activeSpaces, covered};
  size_t nextByTop = 0;

  for (uint32_t y = 0; y < rows; ++y) {
    // What covers row y: cells and earlier space cells spanning it.
    // Both lists stay ordered by column: the few that join a row are merged
    // in, so a row costs what covers it, not a sort of it.
    std::erase_if(activeCells, [&](uint32_t i) { return at(i).bottom <= y; });
    std::erase_if(activeSpaces, [&](uint32_t s) { return grid.SpaceCellList[s].bottom <= y; });
    const size_t kept = activeCells.size();
    while (nextByTop < byTop.size() && at(byTop[nextByTop]).top <= y) {
      uint32_t i = byTop[nextByTop++];
      if (at(i).bottom > y) activeCells.push_back(i);
    }
    auto cellLefter = [&](uint32_t a, uint32_t b) { return cells[a].border.left < cells[b].border.left; };
    if (activeCells.size() > kept) {
      const auto middle = activeCells.begin() + static_cast<std::ptrdiff_t>(kept);
      std::sort(middle, activeCells.end(), cellLefter);
      std::inplace_merge(activeCells.begin(), middle, activeCells.end(), cellLefter);
    }
    covered.clear();
    size_t ci = 0;
    size_t sp = 0;
    while (ci < activeCells.size() || sp < activeSpaces.size()) {
      Rect r;
      if (sp == activeSpaces.size() ||
          (ci < activeCells.size() && at(activeCells[ci]).left <= grid.SpaceCellList[activeSpaces[sp]].left)) {
        r = at(activeCells[ci++]);
      } else {
        r = grid.SpaceCellList[activeSpaces[sp++]];
      }
      covered.push_back({r.left, r.right});
    }
    const size_t spacesBefore = activeSpaces.size();

    // Each maximal uncovered run of the row becomes one space cell: it grows
    // right to the next covered position, and down until a cell that starts
    // lower reaches into its columns. Nothing that covers row y can block it
    // lower down, or it would cover row y in those columns too.
    uint32_t x = 0;
    size_t k = 0;
    while (x < columns) {
      while (k < covered.size() && covered[k].left <= x) {
        x = std::max(x, covered[k].right);
        ++k;
      }
      if (x >= columns) break;
      uint32_t end = k < covered.size() ? std::min(covered[k].left, columns) : columns;
      if (grid.SpaceCellList.size() == capacities.spaceCells) return Result::kTooManySpaceCells;
      uint32_t bottom = rows;
      for (size_t j = nextByTop; j < byTop.size(); ++j) {
        const Rect c = at(byTop[j]);
        if (c.top >= bottom) break;
        if (c.left < end && c.right > x) bottom = c.top;
      }
      activeSpaces.push_back(static_cast<uint32_t>(grid.SpaceCellList.size()));
      grid.SpaceCellList.push_back({x, y, end, bottom});
      x = end;
    }
    // This row's space cells came left to right.
    auto spaceLefter = [&](uint32_t a, uint32_t b) { return grid.SpaceCellList[a].left < grid.SpaceCellList[b].left; };
    std::inplace_merge(activeSpaces.begin(), activeSpaces.begin() + static_cast<std::ptrdiff_t>(spacesBefore),
                       activeSpaces.end(), spaceLefter);
  }
  return Result::kOk;
}

}  // namespace boxlift
