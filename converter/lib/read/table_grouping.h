// Pass 3: cells that share a stretch of border form one table.
#pragma once

#include <cstdint>
#include <vector>

#include "cell_finder.h"
#include "console.h"
#include "rect.h"
#include "result.h"

namespace boxlift {

// True when the two cells share a horizontal border line over more than a
// point of columns, or a vertical border column over more than a point of
// lines. Cells meeting only at a corner do not touch.
bool cellsTouch(const Rect& a, const Rect& b);

// Each cell's group of touching cells, as the index of the group's first
// cell; empty when not found.
using TouchingGroups = std::vector<uint32_t>;

// Removes the cells that need a neighbour (see CellRecord) and have none,
// keeping the order of the others. Gives the groups it found when it kept
// every cell (they hold for the cells as they stand), or none. The borders
// of the cells removed go to `dropped`, when given.
TouchingGroups dropLoneCells(CellTable& cells, std::vector<Rect>* dropped = nullptr);

// Pass 3. Numbers the connected groups of touching cells 0, 1, ... in the
// order of each group's first cell in `cells`, and prints one progress line
// per numbered cell. Fails with kTooManyTables when one more table than
// `capacities.tables` would be started; the tables before keep their numbers.
// `groups`, when not empty, are the cells' groups as dropLoneCells gave
// them for these very cells, and are not found again.
Result groupTables(CellTable& cells, Console& console, uint32_t& tableCount,
                   const Capacities& capacities = Capacities::fixed(), TouchingGroups groups = {});

}  // namespace boxlift
