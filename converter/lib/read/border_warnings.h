// What a run tells when a drawing does not come out whole: border
// characters that resolve into no table, and text a table leaves out.
#pragma once

#include <cstdint>
#include <span>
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
// The lines of `figures` (lone boxes drawn in prose) and the lines around
// them up to a blank line or a table (the arrows and labels that tie them)
// are a drawing of their own, no stray border, unless one of the `broken`
// boxes (lone boxes with rules inside) stands among them.
std::vector<SourceLines> unresolvedBorders(SourceText& text, const CellTable& cells, ByteSource* source = nullptr,
                                           std::span<const Rect> figures = {}, std::span<const Rect> broken = {});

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

// The invariant every table keeps: on each line it occupies, and on the
// table lines right above and below it up to the next blank line or table
// (rows of a frame cut short or broken), every character between its left
// and right edges is a space, a border character (box drawing, and + - = |
// : when ASCII grids are read) or inside one of its drawn cells, whose text
// it becomes. Returns the lines where some other character lies: drawn text
// that the table leaves out. A line is looked at from further left where
// frame characters stand left of the table's edge before any other table,
// and as far as its top and bottom rules run on from its corners (cells
// lost to a break in their border). `members` are the table's cells,
// `inTables` a flag per line index entry, set on the lines any table
// occupies, `others` the borders around each of the other tables.
std::vector<SourceLines> textLeftOut(SourceText& text, const CellTable& cells, std::span<const uint32_t> members,
                                     const std::vector<uint8_t>& inTables, std::span<const Rect> others);

// The lists textLeftOut() works in, kept by a caller that looks at table
// after table so that a document of many small tables takes their room
// from the heap once rather than once a table. Each holds a line's worth,
// a line's columns or cells, never a list of a whole table's cells.
struct LostTextRoom {
  std::vector<char32_t> rowChars;
  std::vector<uint32_t> active;
  std::vector<ColumnSpan> stretches;
};

// textLeftOut() in the room of `room`, whose contents it replaces.
std::vector<SourceLines> textLeftOut(SourceText& text, const CellTable& cells, std::span<const uint32_t> members,
                                     const std::vector<uint8_t>& inTables, std::span<const Rect> others,
                                     LostTextRoom& room);

// The lines inside a table's drawn cells that are a rule but for one
// character (a rule a damaged character broke, which the cell's sides
// passed through at junctions): the rows above and below it were read as
// one; and the line where a bar inside a cell broke (junctions above and
// below, a bar on every other line of the band): the cells beside it were
// read as one. Each table's lines in order.
std::vector<TableLines> rulesInsideCells(SourceText& text, const CellTable& cells, uint32_t tableCount);

// The rows each table keeps of a drawing cut short (its cutShort cells):
// the lines below its last drawn rule.
std::vector<TableLines> cutShortTables(const CellTable& cells, uint32_t tableCount, const LineIndex& index);

// The lines of `from` that are in no range of `minus`.
std::vector<SourceLines> withoutLines(const std::vector<SourceLines>& from, const std::vector<SourceLines>& minus);

// The lines of both lists, in order, runs of consecutive lines joined.
std::vector<SourceLines> joinLines(const std::vector<SourceLines>& a, const std::vector<SourceLines>& b);

}  // namespace boxlift
