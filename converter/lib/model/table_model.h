// The table model every renderer reads: a table's structure (its grid, its
// elements with their spans and header flags, where each drawn cell lies in
// the source), then its rows one at a time with the text of each element.
//
// A table reaches a renderer as a stream of calls:
//   beginTable(structure, caption, table number)
//   row(output row 0), row(output row 1), ...   each row once, in order
//   endTable()
// and, after the last table of the run, endRun() once. The structure holds
// what is known before the first row: its columns and header settings
// always, its rows and their elements when they are known in advance. A
// table whose rows are found while its text is read (one row per record of
// a tall band) comes with rowsKnown false: its rows arrive as they are
// found, and only endTable() tells that there are no more. The texts come
// with their row and are valid only during that call, so no one ever has to
// hold a whole table's text.
//
// Between the grid and the renderer there may be a pass that changes the
// rows (records instead of the bands drawn between rules). It is itself a
// TableRenderer that forwards to the next one: it receives the drawn rows,
// whose texts keep every line of the band with its source line, and hands on
// the output rows it makes of them. With no such pass the drawn rows are the
// output rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cell_finder.h"
#include "cell_text.h"
#include "file_access.h"
#include "memory_release.h"
#include "rect.h"
#include "result.h"
#include "table_grid.h"
#include "text_encoding.h"

namespace boxlift {

// One element of a table: a drawn cell or a filler cell (a stretch of the
// grid no drawn cell covers). Positions count output rows and grid columns
// from 0.
struct TableElement {
  uint32_t row = 0;
  uint32_t column = 0;
  uint32_t rowspan = 1;
  uint32_t colspan = 1;
  // Starts in a header row or a header column (by its first row and column
  // only: a header cell stays one however far it reaches into the data).
  bool header = false;
  bool drawn = false;
  // Drawn cells: the border in source columns and line indices, both ends
  // inclusive, so its text lies on lines source.top + 1 .. source.bottom - 1.
  Rect source;
};

// How a column's text is aligned where the drawing says so (a Markdown
// delimiter row's colons); kNone where it does not.
enum class ColumnAlignment : uint8_t { kNone, kLeft, kCenter, kRight };

// What is known of a table before any of its text is read.
struct TableStructure {
  // Output rows. When rowsKnown is false, the rows found before
  // beginTable(): at least the header rows (or all rows, when the table has
  // fewer), so tableHeaderRows() is exact either way.
  uint32_t rows = 0;
  bool rowsKnown = true;
  uint32_t columns = 0;  // grid columns
  // The settings' UpTH and LeftTH: rows and columns below these numbers are
  // header rows and columns. They may exceed the table's size.
  uint32_t headerRows = 0;
  uint32_t headerColumns = 0;
  // The drawn rows above the header rule of a table drawn with spaces (its
  // header rows may be parted by column-span rules); 1 for every other
  // table, whose first drawn row is taken for its header.
  uint32_t headerBands = 1;
  // Some element spans more than one row or column, among the drawn cells
  // and among the filler cells respectively.
  bool joinedCells = false;
  bool joinedFillers = false;
  // Source line indices of the table's top and bottom border lines.
  uint32_t firstLine = 0;
  uint32_t lastLine = 0;
  // Every element, by output row and, within a row, by column;
  // elements[rowStart[y]] .. elements[rowStart[y + 1] - 1] start in row y.
  // Empty when rowsKnown is false: renderers take a row's elements from its
  // row() call.
  std::vector<TableElement> elements;
  std::vector<uint32_t> rowStart;
  // One per column when the drawing aligns its columns, else empty.
  std::vector<ColumnAlignment> alignments;

  ColumnAlignment alignment(uint32_t column) const {
    return column < alignments.size() ? alignments[column] : ColumnAlignment::kNone;
  }

  bool isHeader(uint32_t row, uint32_t column) const { return row < headerRows || column < headerColumns; }
  // Header rows and columns the table really has.
  uint32_t tableHeaderRows() const { return headerRows < rows ? headerRows : rows; }
  uint32_t tableHeaderColumns() const { return headerColumns < columns ? headerColumns : columns; }
  std::span<const TableElement> rowElements(uint32_t y) const {
    return {elements.data() + rowStart[y], elements.data() + rowStart[y + 1]};
  }
};

// The text of one element, line by line. A filler cell has no lines and is
// blank.
class CellText {
 public:
  size_t lineCount() const { return lineEnds_.size(); }
  std::u32string_view line(size_t k) const {
    const uint32_t begin = k == 0 ? 0 : lineEnds_[k - 1];
    return std::u32string_view(characters_).substr(begin, lineEnds_[k] - begin);
  }
  // Source line index of line 0: line k comes from source line
  // firstLine() + k. Trimming leaves out blank lines above and below the
  // text, so the cell's other lines inside its borders are blank; a cell
  // with no lines at all starts on the line below its top border.
  uint32_t firstLine() const { return firstLine_; }
  // No position inside the cell's borders holds anything but a space.
  bool blank() const { return blank_; }
  // Every character of every line, without the breaks between them.
  std::u32string_view characters() const { return characters_; }

  // Reads a drawn cell's text with `reader`, trimmed as the reader does.
  void read(CellTextReader& reader, const Rect& border);
  // Makes the text empty and blank, starting at `firstLine`.
  void clear(uint32_t firstLine = 0);
  // Adds a line of text (for passes that make texts of their own).
  void addLine(std::u32string_view text);
  // Makes the text the one line `line` from source line `firstLine`, as
  // clear(firstLine) and addLine(line) would, taking its characters over
  // rather than copying them: `line` is left empty, with the text's old
  // room, for the caller to fill again.
  void takeLine(uint32_t firstLine, std::u32string& line) {
    takeLine(firstLine, line, line.find_first_not_of(U' ') == std::u32string::npos);
  }
  // The same from a caller that knows whether `line` holds only spaces
  // (`blank`), as a reader that trimmed it does: the line is not looked at.
  void takeLine(uint32_t firstLine, std::u32string& line, bool blank);
  // Makes the text the one line `line` followed by `spaces` spaces, from
  // source line `firstLine`, as clear(firstLine) and addLine() would, in
  // the room the text has; `blank` says whether that line holds only
  // spaces.
  void setLine(uint32_t firstLine, std::u32string_view line, size_t spaces, bool blank) {
    // (An append to the emptied string is the cheaper copy: an assign
    // looks for an overlap of the two first.)
    characters_.clear();
    characters_.append(line);
    if (spaces > 0) characters_.append(spaces, U' ');
    lineEnds_.clear();
    lineEnds_.push_back(static_cast<uint32_t>(characters_.size()));
    firstLine_ = firstLine;
    blank_ = blank;
  }

  // Adds source line `line` of a drawn cell as the cell text reader gave it
  // (`text`, and whether the line holds anything but spaces), lines coming
  // top down: with `trims` blank lines are kept only between text lines, as
  // read() keeps them. `pendingBlank` counts the blank lines met since the
  // last text line; it starts at 0 for every cell.
  void addReadLine(uint32_t line, std::u32string_view text, bool hasText, bool trims, uint32_t& pendingBlank);

  friend void readCellTexts(std::span<const Rect> borders, CellTextReader& reader, std::span<CellText* const> texts);

 private:
  // Ends the line whose characters were appended from `before` on (inline:
  // every line of every cell passes here).
  void endReadLine(uint32_t line, size_t before, bool hasText, bool trims, uint32_t& pendingBlank) {
    if (trims && !hasText) {
      characters_.resize(before);
      if (!blank_) ++pendingBlank;
      return;
    }
    if (lineEnds_.empty()) firstLine_ = line;
    for (; pendingBlank > 0; --pendingBlank) lineEnds_.push_back(static_cast<uint32_t>(before));
    lineEnds_.push_back(static_cast<uint32_t>(characters_.size()));
    if (hasText) blank_ = false;
  }

  std::u32string characters_;
  std::vector<uint32_t> lineEnds_;  // end of each line in characters_
  uint32_t firstLine_ = 0;
  bool blank_ = true;
};

// One output row: its elements, in column order, each with its text
// (texts[k] belongs to elements[k]).
struct OutputRow {
  uint32_t index = 0;
  std::span<const TableElement> elements;
  std::span<const CellText> texts;
};

// Receives tables in the order of the calls above. Every call returns kOk,
// or kWriteFailed once a write to the destination has failed; after a
// failure nothing more is written and the caller stops.
class TableRenderer {
 public:
  virtual ~TableRenderer() = default;
  // `caption` is the caption text with its number when captions are on,
  // null when they are off; `table` counts the run's tables from 0.
  virtual Result beginTable(const TableStructure& structure, const std::u32string* caption, uint32_t table) = 0;
  virtual Result row(const OutputRow& row) = 0;
  // Whether the caller reads the texts of drawn row `row` before row() is
  // called with it. A renderer that reads a tall row's text itself, a window
  // of lines at a time, answers false and gets that row without texts.
  virtual bool needsRowTexts(uint32_t /*row*/) const { return true; }
  virtual Result endTable() = 0;
  virtual Result endRun() = 0;
};

// Describes the table whose grid and filler cells `grid` holds, one output
// row per grid row. The elements of a row are those that start in it, taken
// in column order: a drawn cell before a filler cell at the same column, the
// first in table order among equals, and an element that starts under one
// already taken is passed over.
void describeTable(const TableGrid& grid, const CellTable& cells, uint32_t headerRows, uint32_t headerColumns,
                   TableStructure& structure);

// describeTable for a table after which nothing reads `cells` again: the
// pages of the records already described go to `memory` while the plan
// grows, so a huge grid does not hold its records and its plan whole
// together. `cells` is left empty.
void describeLastTable(const TableGrid& grid, CellTable& cells, uint32_t headerRows, uint32_t headerColumns,
                       MemoryRelease& memory, TableStructure& structure);

// The texts of the drawn cells whose borders are `borders`, into texts[k]
// for borders[k], as CellText::read gives them, but read in one sweep down
// their lines: each line of the source is read once for all the cells
// beside one another on it, where reading cell after cell would go down
// the same lines again for each tall cell.
void readCellTexts(std::span<const Rect> borders, CellTextReader& reader, std::span<CellText* const> texts);

// The texts of the elements of output row y of `structure`, read into
// `texts` (resized to the row's element count).
void readRowTexts(const TableStructure& structure, uint32_t y, CellTextReader& reader, std::vector<CellText>& texts);

// The caption text of the settings as characters: TextCaption is kept in
// CP866, but beside a UTF-8 source a caption that is UTF-8 with letters
// beyond ASCII was written in UTF-8.
std::u32string captionText(std::string_view textCaption, Encoding source);

// The encoding the output is written in: Recode 0 keeps the source's, 3 is
// UTF-8; 1 and 2 recode the letters of a CP866 source byte by byte and write
// any other source in Windows-1251 or KOI8-R.
OutputEncoding outputEncoding(uint32_t recode, Encoding source);

// Above this every value is no character of the source (the decoder's marks).
inline constexpr char32_t kLastCodePoint = 0x10FFFF;

// What becomes of a character that HTML and XML do not take as text: the
// C0 controls (tabs and line ends never reach cell text), DEL, the C1
// controls and the noncharacters.
enum class ControlCharacters {
  kShow,  // its picture (U+2400 to U+2421), or U+FFFD where it has none
  kDrop,
  kKeep,  // written as any other character
};

// True for the characters ControlCharacters is about.
bool isControlCharacter(char32_t c);

// What to write for such a character, or nothing.
std::optional<char32_t> shownCharacter(char32_t c, ControlCharacters how);

// The character every renderer writes for `c` of a cell's text: `c` itself,
// unless it is a control character that `how` shows otherwise or drops.
inline std::optional<char32_t> writtenCharacter(char32_t c, ControlCharacters how) {
  if (how == ControlCharacters::kKeep || !isControlCharacter(c)) return c;
  return shownCharacter(c, how);
}

// Appends to `out` the characters from `c` on, up to `end`, while `plain`
// says a character goes out as its own single byte (printable ASCII that
// the format writes as it is), and returns where it stopped. Most cell
// text is such a run, and a run needs no look at each character's
// handling one by one.
template <class Plain>
const char32_t* appendPlainRun(const char32_t* c, const char32_t* end, std::string& out, Plain plain) {
  const char32_t* const start = c;
  while (c != end && plain(*c)) ++c;
  if (c != start) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(c - start));
    char* to = out.data() + at;
    for (const char32_t* k = start; k != c; ++k) *to++ = static_cast<char>(*k);
  }
  return c;
}

// The bytes a renderer has made and not yet handed to the destination. They
// go in pieces of about kFlushAt bytes and at the end of each table, so a
// failing write stops the run after whole pieces, in order.
class RenderedBytes {
 public:
  static constexpr size_t kFlushAt = 16 * 1024;

  explicit RenderedBytes(ByteSink& sink) : sink_(sink) {}

  std::string& text() { return pending_; }
  // Hands the bytes on once there are kFlushAt of them; false once a write
  // has failed.
  bool flushIfFull() { return pending_.size() < kFlushAt || flush(); }
  bool flush();
  bool failed() const { return failed_; }

 private:
  ByteSink& sink_;
  std::string pending_;
  bool failed_ = false;
};

}  // namespace boxlift
