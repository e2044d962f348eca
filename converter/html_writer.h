// The HTML writer: one table element per table, rows by grid row, one th or
// td per cell or space cell that starts in the row.
#pragma once

#include <cstdint>
#include <vector>

#include "cell_text.h"
#include "console.h"
#include "table_grid.h"

namespace boxlift {

// The next element of a row, as findNextCell finds it.
struct CellPlacement {
  enum Kind : int { kNone = 0, kCell = 1, kSpace = 2 };
  int kind = kNone;
  uint32_t gridColumn = 0;
  uint32_t gridRow = 0;
  uint32_t colspan = 0;
  uint32_t rowspan = 0;
  uint32_t textColumn = 0;  // cells only: first source column inside the left border
  uint32_t textLine = 0;    // cells only: first line index below the top border
  uint32_t textWidth = 0;   // cells only: columns between the borders
  uint32_t textHeight = 0;  // cells only: lines between the borders
};

// The elements that start in each grid row, ordered by grid column; on a
// tie a cell comes before a space cell, and the first in table order wins.
class RowElements {
 public:
  RowElements(const TableGrid& grid, const CellTable& cells);

  // The first element of row y whose grid column is at least x, or kind kNone.
  CellPlacement findNextCell(uint32_t y, uint32_t x) const;

 private:
  struct Element {
    uint32_t left;
    int kind;
    uint32_t index;  // into CellTable or SpaceCellList
  };
  const TableGrid& grid_;
  const CellTable& cells_;
  std::vector<uint32_t> rowStart_;  // rowStart_[y] .. rowStart_[y + 1] in elements_
  std::vector<Element> elements_;
};

// Writes table t (grid built, cells rewritten, space cells found) and prints
// the pass-4 progress before each row. Returns kWriteFailed at the first
// write that fails, leaving the element unfinished.
int writeTable(uint8_t t, uint32_t tableCount, const TableGrid& grid, const CellTable& cells,
               HtmlOutput& out, Console& console);

}  // namespace boxlift
