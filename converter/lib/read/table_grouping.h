// Pass 3: cells that share a stretch of border form one table.
#pragma once

#include <cstdint>

#include "cell_finder.h"
#include "console.h"
#include "rect.h"
#include "result.h"

namespace boxlift {

// True when the two cells share a horizontal border line over more than a
// point of columns, or a vertical border column over more than a point of
// lines. Cells meeting only at a corner do not touch.
bool cellsTouch(const Rect& a, const Rect& b);

// Removes the cells that need a neighbour (see CellRecord) and have none,
// keeping the order of the others.
void dropLoneCells(CellTable& cells);

// Pass 3. Numbers the connected groups of touching cells 0, 1, ... in the
// order of each group's first cell in `cells`, and prints one progress line
// per numbered cell. Fails with kTooManyTables when one more table than
// `capacities.tables` would be started; the tables before keep their numbers.
Result groupTables(CellTable& cells, Console& console, uint32_t& tableCount,
                   const Capacities& capacities = Capacities::fixed());

}  // namespace boxlift
