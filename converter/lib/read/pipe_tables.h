// Markdown pipe tables, read as a Markdown reader reads them rather than by
// the columns of their bars:
//
//   name | city          | id | note        |
//   :--- | ---:          |----|-------------|
//   Anna | Zürich        | 1  | a \| b<br>c |
//
// The delimiter row under the header fixes the columns and their alignment;
// each following line is one row until a blank line or the start of another
// block. Cells part at every pipe without a backslash before it, escapes are
// undone and `<br>` breaks a line, so what the Markdown writer escaped comes
// back as it was. A short row gets empty cells; the cells of a long row past
// the columns are kept aside, to be named in a warning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cell_finder.h"
#include "file_access.h"
#include "source_text.h"
#include "table_model.h"

namespace boxlift {

// The cell texts of a pipe table, row by row, kept compact: a tall table
// holds millions of short cells, which as CellText objects would take
// several times the bytes of their text. Each cell is a run of numbers in
// one byte string, seven bits a byte (ASCII one byte a character, most
// other characters two or three): its first line, its count of lines, and
// each line's length and characters. Every kIndexStep-th cell's start is
// noted. Each cell comes back as the CellText it was added as.
class PipeCells {
 public:
  size_t size() const { return count_; }
  void add(const CellText& text);
  // Cell k into `out`.
  void text(size_t k, CellText& out) const;
  CellText operator[](size_t k) const {
    CellText t;
    text(k, t);
    return t;
  }

 private:
  static constexpr size_t kIndexStep = 16;
  void put(uint64_t n);
  std::string bytes_;
  std::vector<uint64_t> starts_;  // of cells 0, kIndexStep, 2 kIndexStep ...
  size_t count_ = 0;
};

struct PipeTable {
  // Line index entries from the header line to the last row's (a row on a
  // line without bars lies in a separator entry).
  uint32_t firstEntry = 0;
  uint32_t lastEntry = 0;
  // Source line numbers, from 1, of the header and the last row.
  uint64_t firstLine = 0;
  uint64_t lastLine = 0;
  std::vector<ColumnAlignment> alignments;  // one per column
  // Its drawing says how its columns are aligned (a delimiter row does;
  // psql's expanded display, read into the same form, does not).
  bool aligned = true;
  // Row by row, alignments.size() cells a row; row 0 is the header.
  PipeCells cells;
  // Cells past the last column, which the table leaves out.
  struct Dropped {
    uint64_t line = 0;
    std::vector<std::u32string> cells;
  };
  std::vector<Dropped> dropped;
  // Lines read as rows by their bars though their first character starts
  // another block (a damaged bar): named.
  std::vector<uint64_t> damaged;
  // Its number among the run's tables, once numberPipeTables() has given it.
  uint32_t number = 0;

  uint32_t columns() const { return static_cast<uint32_t>(alignments.size()); }
  uint32_t rows() const { return columns() == 0 ? 0 : static_cast<uint32_t>(cells.size() / columns()); }
};

// The pipe tables of `text`. A delimiter row inside a cell of `cells` (a
// closed frame drawn around it) starts none. Lines without bars, which the
// index keeps no entry of, are read from `source`.
std::vector<PipeTable> findPipeTables(SourceText& text, ByteSource& source, const CellTable& cells);

// Removes the cells found on the lines of `tables`: there the lines are
// read as pipe tables, whatever other frames their characters draw.
void dropCellsOnPipeTables(CellTable& cells, const std::vector<PipeTable>& tables);

// Numbers the pipe tables among the `tableCount` tables of `cells`, all in
// the order of their first lines (a table above another comes first; on a
// tie the cells' table), renumbering the cells' tables to make room.
// Returns the count of all tables.
uint32_t numberPipeTables(CellTable& cells, uint32_t tableCount, std::vector<PipeTable>& tables);

// The cells of one line of a pipe table, as written between its pipes:
// leading and trailing spaces and the outer pipes gone, nothing unescaped.
std::vector<std::u32string> splitPipeRow(std::u32string_view line);

// The alignments of a delimiter row ("| :-- | --: |"), or false when the
// line is none.
bool readDelimiterRow(std::u32string_view line, std::vector<ColumnAlignment>& alignments);

// The lines of a cell's text: backslash escapes undone, `<br>` a line break,
// each line without its outer spaces.
void pipeCellText(std::u32string_view written, CellText& text);

// A line of the source as characters: wide characters once, characters
// without a column after the one they follow, tabs as the spaces they
// stand for.
void lineCharacters(SourceText& text, uint32_t entry, std::vector<char32_t>& columns,
                    std::vector<ZeroWidthCharacter>& zeroWidth, std::u32string& out);

// Reads the lines no entry of the index holds (lines without bars), one at
// a time from a byte offset, decoded and with tabs expanded as the index
// does for its own lines.
class PlainLines {
 public:
  PlainLines(ByteSource& source, Encoding encoding);
  // The line that starts at `offset` into `out`; returns the offset of the
  // next line (`end` when the line reaches it).
  uint64_t read(uint64_t offset, uint64_t end, std::u32string& out);

 private:
  static constexpr size_t kLongestLine = 1u << 20;
  ByteSource& source_;
  Encoding encoding_;
  std::vector<uint8_t> bytes_;
};

// Whether a line would end a pipe table by starting another block: blank,
// a quote, a heading, a fence, a thematic break, a list item, or indented
// as code.
bool startsOtherBlock(std::u32string_view line);

}  // namespace boxlift
