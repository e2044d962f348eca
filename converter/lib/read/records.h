// Finding records: which lines of a band (the lines between two rules of a
// table) belong to one record. Most of today's tools draw no rule between
// the records of a body, so a band can hold many records, each of one or
// more lines; this file reads them from the text alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rect.h"
#include "result.h"
#include "table_model.h"

namespace boxlift {

// How the rows of a table's output are found.
enum class RowsMode {
  kDrawn,  // one row per band, as the rules are drawn
  kLines,  // one row per text line of a band
  kAuto,   // one row per record, as a reader would see them
};

// The text of one cell of a band: one entry per line of the band, each with
// exactly one code unit per column of the cell's interior (a wide character
// on its first column and kWideTail on its second, a blank column a space).
struct BandCell {
  std::vector<std::u32string> lines;
  // Where each line's text lies, when whoever cut the lines found it on the
  // way: its first column and its length in columns (0 for a line of
  // spaces). Empty, or an entry not known(), leaves the line to be
  // measured from its characters.
  struct TextSpan {
    static constexpr uint32_t kUnknown = UINT32_MAX;
    uint32_t first = kUnknown;
    uint32_t length = 0;
    bool known() const { return first != kUnknown; }
  };
  std::vector<TextSpan> spans;
};

// How a band's lines fall into records.
struct RecordReading {
  // The first line of each record, ascending; the first is always 0. In a
  // band whose records are padded alike with blank lines above and below,
  // the blank lines belong to the record above them, or to the first record
  // when they lead the band; elsewhere each blank line is a record of empty
  // values.
  std::vector<uint32_t> starts{0};
  // The drawing could be read either way at some record boundary.
  bool uncertain = false;
  // The tool marked its continuation lines in the cells' padding columns
  // (see joinMarkedLines).
  bool marks = false;
  // Records in the likeliest reading, before the continuations the drawing
  // does not show were parted (0: as many as `starts` holds).
  size_t likeliest = 0;
  size_t likeliestRecords() const { return likeliest != 0 ? likeliest : starts.size(); }
};

// Reads the records of a band from its cells (all spanning exactly this
// band, in left-to-right order) and its number of lines. `ruled` says the
// band is one of several ruled bands of its table's body, which tools draw
// when they rule every record: then only continuation marks could split it,
// and they never do, so the band is one record.
// `asciiMarks` admits the ASCII continuation marks "+" and "." beside the
// Unicode "↵" and "…"; only frames drawn in ASCII use them.
//
// Continuation marks settle a boundary by themselves. Elsewhere each
// boundary is weighed from the two lines beside it, cell by cell: a cell
// with text under a blank one and a word that would have fitted on the
// line above speak for a new record (a tool wraps only what did not fit);
// blank cells under text, as wrapped and multi-line values leave them,
// speak for a continuation. In a band read as a wrapping tool's, columns
// narrower than the widest were not narrowed to fit, so wrapped nothing.
//
// The likeliest split is found by dynamic programming under four layout
// models; bounds on what a longer record or a whole model could still gain
// spare it the splits that cannot change the reading.
//
// That reading only proposes: a wrong merge puts one record's values into
// another and looks plausible, a wrong split shows itself, so a line joins
// the record above only where the drawing shows it does. It does where one
// of its values visibly did not fit on the line above, in a table wide
// enough to have been wrapped (see BandContext), or where every record of
// the band takes the same number of lines. Empty cells alone never show
// it: they are the commonest value of query output. A continuation the
// drawing does not show is read as a record of its own, and the reading is
// uncertain.
struct RecordSearch {
  // Weigh every split under every model, without the bounds: the plain
  // search, the reading the bounded one must always give.
  bool weighEveryReading = false;
};

// The narrowest console a table is drawn for: tools wrap a value only when
// the table would otherwise be wider than the console.
inline constexpr uint32_t kConsoleColumns = 80;

// What the table around a band tells its reading.
struct BandContext {
  // The table's width in columns, frame included. A tool wraps a value only
  // when the table would otherwise be wider than the console, which is
  // kConsoleColumns wide unless wider: a narrower table wrapped nothing, and
  // its further lines can only be values with line breaks. The default
  // takes the band as wide enough.
  uint32_t tableWidth = UINT32_MAX;
  // The table is drawn as tools that never wrap a value draw theirs.
  bool neverWraps = false;
  // The table's column names stand in its top edge ("┌─name─┬"), as
  // clickhouse draws its boxes: one line a record, a value's further lines
  // marked ("↴" ending a line, "↳" opening the next).
  bool namesInEdge = false;
  // The frame has no outer edge on the left, or on the right: the first
  // or last cell's interior takes in the blank drawn there.
  bool openLeft = false;
  bool openRight = false;
  // The band is ruled (see findRecords) in a body with bands of several
  // lines: a ruled band whose every line holds a first value, lined
  // up as records are, and whose further lines hold values in most cells
  // and are no visible wrap, is a group of records between rules (read as
  // a guess).
  bool groupedBody = false;
  // The body also rules a record alone, a band of one line above its last
  // band, as tools that rule every row do: a band of several lines that
  // reads as a group of records stays one record, in doubt, unless the
  // table is wide enough to have been wrapped.
  bool ruledOneByOne = false;
  // The header is set off by a "=" rule, as authors of grid tables draw it:
  // each band is one row, unless the reading shows where records start
  // (every record starts with a first value, and every line it joins is
  // shown to continue it).
  bool authorRuled = false;
  // The records a line under the table counts in this band (psql's
  // "(N rows)"), 0 when none does: the split must give that many.
  uint32_t countedRecords = 0;
  // The band is the body's first of two, the last one a single line, as a
  // footer is.
  bool overOneLineBand = false;
  // The length of each header name, left to right, where the header is one
  // line of at most kNamedColumns cells; `namedColumns` 0 otherwise. With
  // the body's values they tell a table sized to its content (every
  // column as wide as its widest text and one space a side), as tools
  // that print query results size theirs.
  static constexpr size_t kNamedColumns = 32;
  uint16_t nameLengths[kNamedColumns] = {};
  uint8_t namedColumns = 0;
  // An ASCII grid ("+" corners, its header rule too) whose header, if any,
  // is not centred: tools that print query results in one centre their
  // names (sqlite3, psql); authors of grid tables and pandoc draw theirs
  // so.
  bool asciiGrid = false;

  // Whether a tool could have wrapped values in this table.
  bool mayHaveWrapped() const { return !neverWraps && tableWidth >= kConsoleColumns; }
};

RecordReading findRecords(const std::vector<BandCell>& cells, uint32_t lineCount, bool ruled,
                          bool asciiMarks = false, RecordSearch search = {}, const BandContext& context = {});

// The lines of one cell of a record whose tool marks continuations in the
// padding columns: a line-break mark ("↵", ASCII "+") in the last column is
// removed and the line ends there; a wrap mark ("…", ASCII ".") in the last
// column joins the line, without a space, to the next, which starts with
// the same mark in its first column. Lines keep their other columns, so
// trimming afterwards works as for any cell.
// In a table drawn with spaces (psql's border 0) there is no padding: each
// line ends with the column after the cell, where the mark stands, and a
// wrapped line's next line goes on from its first column (`padded` false).
std::vector<std::u32string> joinMarkedLines(const std::vector<std::u32string>& lines, bool asciiMarks = false,
                                            bool padded = true);

// A drawn cell of a table as the records pass sees it: the drawn row it
// starts in, how many drawn rows it spans, its grid column and its border
// in the source (columns and line indices of the border characters).
struct DrawnCell {
  uint32_t row = 0;
  uint32_t rowspan = 1;
  uint32_t column = 0;
  Rect source;
};

// Where the pass reads the cells' text from: `width` columns of source line
// index `line` from `column` on, one code unit per column as in BandCell.
class BandSource {
 public:
  virtual ~BandSource() = default;
  virtual void columns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) = 0;
  // As columns(), but a line of a table drawn with spaces whose own
  // stretch for the cell is wider than `width` (a value that runs into a
  // gap) gives all of it rather than cutting it to `width`: the records
  // pass rereads cells so to find their continuation marks, and must not
  // lose a value's last characters on the way.
  virtual void uncutColumns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) {
    columns(line, column, width, out);
  }
  // True when columns() gives each column of source line `line` as it
  // stands, whatever the stretch asked for, so that one read across a
  // table serves for the looks at its parts; false when the stretch's ends
  // move its columns (a line of a table drawn with spaces) or it is not
  // known.
  virtual bool columnsStandAlone(uint32_t /*line*/) { return false; }
  // The character columns() gives for column `column` of source line
  // `line`: a look at one column, a table's corner or junction.
  virtual char32_t columnAt(uint32_t line, uint32_t column) {
    std::u32string one;
    columns(line, column, 1, one);
    return one[0];
  }
  // The start of the source line right after table line `line`, when that
  // line draws no table; empty otherwise. psql writes "(N rows)" there.
  virtual std::string lineAfter(uint32_t /*line*/) { return {}; }
  // The first lines of the records among table lines `first` to `first` +
  // `count` - 1 (counted from `first`) when the table's drawing settles
  // them, as the formats of tables drawn with spaces do; false otherwise.
  // `inDoubt`: some of those starts could as well continue the record
  // above, which the format leaves open.
  virtual bool settledRecords(uint32_t /*first*/, uint32_t /*count*/, std::vector<uint32_t>& /*starts*/,
                              bool& /*inDoubt*/) {
    return false;
  }
  // Line `line` of the interior of the cell whose border is `border`, as
  // the cell text reader gives it (trimmed when `trim`), appended to `text`;
  // true when the line holds anything but spaces. This one takes the
  // columns as they are, without the characters that have none.
  virtual bool cellLine(const Rect& border, uint32_t line, bool trim, std::u32string& text);
  // Every column of source line `line` (`width` of them) as columns() would
  // give them, when the source holds the line decoded whole; null
  // otherwise. Valid until the next call.
  virtual const char32_t* wholeLine(uint32_t /*line*/, uint32_t& /*width*/) { return nullptr; }
  // Every column of source line `line` (`width` of them) when what
  // cellLine() gives for any cell on it, trimmed as `trim` says, is the
  // cell's interior columns (spaces past the line's end), trimmed of spaces
  // when trimming; null otherwise. Valid until the next call.
  virtual const char32_t* plainLine(uint32_t /*line*/, bool /*trim*/, uint32_t& /*width*/) { return nullptr; }
  // The columns of line `line` from the one after the cell's left border
  // `border` to its right border, that one included, as the borders stand
  // on that line (a table drawn with spaces moves them on a line whose text
  // crosses them): the cell's interior and the column psql marks after it.
  virtual void cellWithBorder(uint32_t line, const Rect& border, std::u32string& out) {
    columns(line, border.left + 1, border.right - border.left - 1, out);
    out.push_back(columnAt(line, border.right));
  }
};

// The band text of a source read by pass 1, its cells' lines through the
// run's cell text reader, which must trim as the records pass does.
class SourceTextBands final : public BandSource {
 public:
  SourceTextBands(SourceText& text, ByteSource& source, CellTextReader& reader)
      : text_(text), source_(source), reader_(reader) {}
  void columns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) override;
  void uncutColumns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) override;
  bool columnsStandAlone(uint32_t line) override { return !text_.inRangeMap(line); }
  char32_t columnAt(uint32_t line, uint32_t column) override;
  std::string lineAfter(uint32_t line) override;
  bool cellLine(const Rect& border, uint32_t line, bool trim, std::u32string& text) override;
  const char32_t* wholeLine(uint32_t line, uint32_t& width) override;
  const char32_t* plainLine(uint32_t line, bool trim, uint32_t& width) override {
    return trim == reader_.trims() ? reader_.plainLine(line, width) : nullptr;
  }
  bool settledRecords(uint32_t first, uint32_t count, std::vector<uint32_t>& starts, bool& inDoubt) override {
    return text_.recordStarts(first, count, starts, inDoubt);
  }
  void cellWithBorder(uint32_t line, const Rect& border, std::u32string& out) override;

 private:
  void plainColumns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out);
  void mappedColumns(uint32_t line, uint32_t column, uint32_t width, bool uncut, std::u32string& out);

  // The last lines plainColumns() decoded whole: lines of at most
  // kWholeLineColumns columns, the last kKeptLines of them.
  static constexpr uint32_t kWholeLineColumns = 4 * SourceText::kBlockColumns;
  static constexpr size_t kKeptLines = 4;
  struct WholeLine {
    uint32_t line = UINT32_MAX;
    std::vector<char32_t> columns;
  };
  WholeLine wholeLines_[kKeptLines];
  size_t nextWholeLine_ = 0;
  std::vector<ZeroWidthCharacter> zeroWidth_;

  SourceText& text_;
  ByteSource& source_;
  CellTextReader& reader_;
};

// How the drawn rows of a table become output rows.
struct RowPlan {
  // Per drawn row, the first line of each of its output rows, counted from
  // the band's first line: {0} keeps the drawn row whole.
  std::vector<std::vector<uint32_t>> starts;
  // Per drawn row: the first output row it gives; one more entry at the end
  // holds the number of output rows.
  std::vector<uint32_t> firstOutputRow;
  // Per drawn row: its cells' lines carry continuation marks.
  std::vector<bool> marks;
  // The marks stand in the column after each cell, as in a table drawn with
  // spaces, rather than in the cells' padding.
  bool marksAfterCells = false;
  // The source line index of each drawn row's first line.
  std::vector<uint32_t> firstLine;
  // Some band could be read either way.
  bool uncertain = false;

  uint32_t outputRows() const { return firstOutputRow.empty() ? 0 : firstOutputRow.back(); }
};

// Plans the output rows of a table of `drawnRows` drawn rows and the given
// drawn cells. kDrawn keeps every drawn row; kLines gives each line of a
// band its own row; kAuto keeps the band above the first rule whole (the
// header, however many lines its names take) and reads the records of the
// others with findRecords; a body of one band whose table psql closed with
// "(N rows)", N being the band's lines, is one record per line. Only cells
// that span one drawn row are split;
// a cell over several drawn rows spans all the output rows they give.
// With kAuto, bands marked in `joinedBands` (per drawn row; missing
// entries false) hold or cross a joined cell and stay one row each: such a
// band was drawn row by row, and no record of it could be cut from a cell
// that spans it.
RowPlan planRows(uint32_t drawnRows, const std::vector<DrawnCell>& cells, RowsMode mode, BandSource& source,
                 bool asciiMarks = false, uint32_t headerRows = 1, const std::vector<bool>& joinedBands = {});

// What a table of `drawnRows` drawn rows and these drawn cells tells the
// reading of its bands: its width, a "=" header rule, a grouped body.
BandContext tableContext(uint32_t drawnRows, const std::vector<DrawnCell>& cells, BandSource& source);

// The records pass: a renderer that stands between the grid and the real
// renderer. It receives each table as drawn (one row per band between
// rules), plans its output rows with planRows, and hands the next renderer
// the table of output rows: a cell of a band that splits becomes one cell
// per output row, with the lines of its text that fall in that row; a cell
// over several drawn rows spans every output row they give; header cells
// are counted in output rows. Texts with continuation marks come through
// joinMarkedLines, trimmed afterwards when `trim` is on.
//
// A table whose cells each span one drawn row (as every tool draws them) is
// streamed: its bands are read here, block by block of lines, and each
// output row goes to the next renderer as soon as its record is complete,
// so nothing as tall as a band is held. Its row count is then known only at
// endTable(); beginTable() reaches the next renderer once the header rows
// are there. Other tables are planned whole, before their first row.
class RecordsPass final : public TableRenderer {
 public:
  RecordsPass(TableRenderer& next, BandSource& source, RowsMode mode, bool trim);

  Result beginTable(const TableStructure& drawn, const std::u32string* caption, uint32_t table) override;
  Result row(const OutputRow& row) override;
  bool needsRowTexts(uint32_t /*row*/) const override { return !streamed_; }
  Result endTable() override;
  Result endRun() override;

  // Plans every table whole before its first row, as tables with cells over
  // several drawn rows are: the reading streaming must equal.
  void planWholeTables(bool whole) { wholeTables_ = whole; }

  // A table whose rows could be read either way: its number and the line
  // indices of its top and bottom border lines.
  struct Doubt {
    uint32_t table;
    uint32_t firstLine;
    uint32_t lastLine;
  };
  const std::vector<Doubt>& doubts() const { return doubts_; }

 private:
  // Where an output element's text comes from: drawn element `element`
  // of its drawn row, lines `from` to `to` - 1 (line indices), or the whole
  // text when `whole`.
  struct Piece {
    uint32_t element;
    uint32_t from;
    uint32_t to;
    bool whole;
  };
  void cut(const CellText& text, const Piece& piece, bool marks, const TableElement& drawn, CellText& out);
  // Makes `out` of pieceLines_, its first line from source line `start`,
  // trimmed when the pass trims.
  void trimPieceLines(uint32_t start, CellText& out);

  // Whether a drawn cell of the body joins columns that its own lines
  // part with bars at the header's junctions: a frame whose continuation
  // lines leave out some bars (psql's old-ascii style draws ":" there), so
  // the reader joined a band's cells and its records cannot be told.
  bool barsInsideJoinedCell(const TableStructure& drawn);
  // Streaming (see records.cpp).
  bool streamable(const TableStructure& drawn) const;
  Result beginStreamed(const TableStructure& drawn, const std::u32string* caption, uint32_t table);
  // Reads drawn row `y`, whose elements are `elements`, and hands on its
  // output rows.
  Result streamBand(uint32_t y, std::span<const TableElement> elements);
  // Reads the band's next line into the window. When the line holds one
  // character per column and `blockLine` names a line of blockTexts_, each
  // cell's columns go there too, with where their text lies, and the
  // answer is true; false leaves that line to the caller.
  static constexpr size_t kNoBlockLine = SIZE_MAX;
  bool readWindowLine(std::span<const TableElement> elements, size_t blockLine = kNoBlockLine);
  // Forgets the window's lines above band line `line`.
  void dropWindowBefore(uint32_t line);
  // Hands on the records found and not yet handed on, the last of them
  // ending before band line `end`.
  Result emitRecords(std::span<const TableElement> elements, uint32_t end);
  // Hands on one output row, holding it until the header rows are there.
  Result emit(std::span<const TableElement> elements, std::span<const CellText> texts);
  // The text of window line `k` (counted from windowStart_) of band cell
  // `c` as the reader gave it.
  std::u32string_view windowText(size_t c, size_t k) const;
  // Hands the next renderer the table and the rows held for it.
  Result beginHeld(bool rowsKnown);

  TableRenderer& next_;
  BandSource& source_;
  RowsMode mode_;
  RowsMode tableMode_ = RowsMode::kDrawn;  // the mode the current table is read in
  std::vector<bool> joinedBands_;          // per drawn row: a joined cell lies in or crosses it
  bool trim_;
  TableStructure out_;
  RowPlan plan_;
  bool passThrough_ = false;  // the table's rows are those drawn
  bool asciiMarks_ = false;   // the table's frame is ASCII
  bool marksAfterCells_ = false;  // the table is drawn with spaces: marks stand after its cells
  std::vector<CellText> texts_;
  std::vector<DrawnCell> drawnCells_;
  std::u32string raw_;
  std::vector<std::u32string> rawLines_;
  std::vector<std::u32string_view> pieceLines_;
  std::vector<Doubt> doubts_;

  // Streaming.
  bool wholeTables_ = false;
  bool streamed_ = false;
  bool began_ = false;        // the next renderer has the table
  const std::u32string* caption_ = nullptr;
  std::u32string captionCopy_;
  uint32_t table_ = 0;
  uint32_t outRows_ = 0;      // output rows made so far
  uint32_t drawnRows_ = 0;
  uint32_t headerBands_ = 1;  // drawn rows of the header, read as one row each
  std::vector<uint32_t> settled_;
  std::vector<Rect> bandRects_;  // a band's cells, whose right borders psql marks
  bool footer_ = false;       // the body's last band may be a footer
  BandContext context_;
  bool uncertain_ = false;
  // Output rows made before the next renderer has the table.
  struct HeldRow {
    std::vector<TableElement> elements;
    std::vector<CellText> texts;
  };
  std::vector<HeldRow> held_;
  // The rows of held_ in use; those after them keep their room for the
  // next table's header, so a document of many small tables copies each
  // header into room taken once.
  size_t heldRows_ = 0;
  // The band being read: its cells (indices into the row's elements), the
  // line index of its top border and its number of lines, the records
  // handed on, the records found and not yet handed on (band lines of their
  // first lines, and whether their block had marks), and the lines read of
  // each cell from band line windowStart_ on.
  std::vector<uint32_t> bandCells_;
  uint32_t bandTop_ = 0;
  uint32_t bandLines_ = 0;
  size_t recordsGiven_ = 0;
  std::vector<uint32_t> recordStarts_;
  std::vector<uint8_t> recordMarks_;
  uint32_t windowStart_ = 0;
  struct WindowLine {
    // The text, unless `inRecordText`.
    std::u32string text;
    bool hasText;
    // The text is trimmed of spaces at both ends already.
    bool trimmed = false;
    // The text is the line of the cell's text in windowTexts_ (none when
    // that has no line): a line cut from a plain line is kept once.
    bool inRecordText = false;
  };
  std::vector<std::vector<WindowLine>> window_;  // per band cell
  // Per window line, every element's text as a record of that line alone
  // has it (elements without a drawn cell empty): such a record, the
  // commonest, goes on with these texts as they are. Kept only for bands
  // of at most kRecordTextCells cells (recordTexts_), as query output
  // draws them: a text costs about a hundred bytes beside the window's
  // line, which for a band of many narrow cells would outweigh its bytes.
  static constexpr size_t kRecordTextCells = 16;
  bool recordTexts_ = false;
  std::vector<std::vector<CellText>> windowTexts_;
  size_t windowLines_ = 0;
  std::vector<BandCell> blockTexts_;
  std::u32string spanText_;  // a line's columns across the band's cells
  std::vector<TableElement> rowElements_;
  std::vector<CellText> rowTexts_;
  CellText windowText_;
};

}  // namespace boxlift
