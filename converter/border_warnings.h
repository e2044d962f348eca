// What a run tells when a drawing does not come out whole: border
// characters that resolve into no table, and text a table leaves out.
#pragma once

#include <cstdint>
#include <vector>

#include "cell_finder.h"
#include "cell_text.h"
#include "source_text.h"
#include "table_grid.h"

namespace boxlift {

// Source line numbers, from 1, both ends inclusive.
struct SourceLines {
  uint64_t first = 0;
  uint64_t last = 0;
};

// The runs of lines that hold border characters (box-drawing characters
// with two or more arms, and the pieces of ASCII rules "+-", "-+", "+=",
// "=+") and lie in no table of `cells`, with the lines of text that stand
// between them or between them and a table (a row drawn out of place).
// Without `source` the lines no entry of the index holds are not looked at.
std::vector<SourceLines> unresolvedBorders(SourceText& text, const CellTable& cells, ByteSource* source = nullptr);

// Lines of a table that go on beyond its right edge with border characters
// (or ASCII bars) before the next table on the line: a row drawn longer
// than its frame, whose text beyond the edge no cell takes in.
struct TableLines {
  uint32_t table = 0;
  SourceLines lines;
};
std::vector<TableLines> textBesideTables(SourceText& text, const CellTable& cells, uint32_t tableCount);

// The lines of the filler cells of `grid` (its table's grid is built and
// its filler cells found) that hold anything but spaces: drawn text the
// table's cells do not take in. Empty when nothing is left out.
std::vector<SourceLines> textOutsideCells(const TableGrid& grid, CellTextReader& texts);

}  // namespace boxlift
