// Pass 2: every closed rectangle of box-drawing characters becomes a cell.
#pragma once

#include <cstdint>
#include <vector>

#include "console.h"
#include "line_index.h"

namespace boxlift {

// One found cell, by the positions of its border characters (inclusive):
// source columns and line indices after pass 2, grid indices once pass 4
// has handled its table.
struct CellRecord {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t right = 0;
  uint32_t bottom = 0;
  uint8_t table = kUnassignedTable;
};

using CellTable = std::vector<CellRecord>;

enum FindResult : int { kFindOk = 0, kFindNoCell = 1, kFindTooManyCells = 2 };

// The eight character classes, by the arms a box-drawing character has.
bool isTopLeft(uint8_t c);
bool isTopEdge(uint8_t c);
bool isTopRight(uint8_t c);
bool isRightEdge(uint8_t c);
bool isBottomRight(uint8_t c);
bool isBottomEdge(uint8_t c);
bool isBottomLeft(uint8_t c);
bool isLeftEdge(uint8_t c);

// Traces clockwise around the rectangle whose top-left corner would be at
// column x of line index y. Returns true for a closed rectangle and stores
// its inner width (columns between the top corners) and inner height (lines
// between the right corners). The walks along the top and right edges are
// greedy: the first character that is not an edge decides.
bool traceCell(SourceText& text, uint32_t x, uint32_t y, uint32_t& w, uint32_t& h);

// Pass 2. Tries every position as a top-left corner, in line then column
// order, and appends each closed rectangle to `cells`.
int findCells(SourceText& text, Console& console, CellTable& cells);

}  // namespace boxlift
