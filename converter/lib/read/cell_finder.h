// Pass 2: every closed rectangle of box-drawing characters, or of an ASCII
// grid's + - = |, becomes a cell.
#pragma once

#include <cstdint>
#include <vector>

#include "capacities.h"
#include "console.h"
#include "rect.h"
#include "result.h"
#include "source_text.h"

namespace boxlift {

// One found cell: where its border lies in the source and the table pass 3
// puts it in. Where it lies in its table's grid is not kept here: pass 4's
// TableGrid maps its border to grid positions, one table at a time.
struct CellRecord {
  Rect border;  // source columns and line indices of the border characters
  uint32_t table = kUnassignedTable;
  // Cells of different frames never form one table: 0 for the closed
  // rectangles, which join by shared borders, a number of its own for each
  // frame a reader found whole.
  uint32_t frame = 0;
  // Where the text of a cell whose text lies elsewhere is written: the
  // columns of a title in the top edge on line textLine(), textLeft and
  // textRight being the columns just outside it.
  uint32_t textLeft = 0;
  uint32_t textRight = 0;
  // One bit each, since a huge grid keeps a record for every cell.
  // Drawn so that it may be art in prose rather than a table: it is kept
  // only when it shares a border with another cell.
  bool needsNeighbour : 1 = false;
  // Drawn without an outer edge (an open frame): the lines that stand for
  // its top and bottom edges are not part of the drawing.
  bool edgesUndrawn : 1 = false;
  // No bottom edge was drawn: a grid cut short (as head leaves it), its last
  // rows closed by the line after them, where the drawing ends.
  bool cutShort : 1 = false;
  // Its bottom edge is a header rule ("+=====+" of an ASCII grid): the rows
  // above it are the table's header.
  bool headerRuleBelow : 1 = false;
  // Its text lies elsewhere than inside its border: in the interior of
  // textBorder() (a title written into a top edge).
  bool textElsewhere : 1 = false;
  // The title's line is the border's top line (a cell with no line inside
  // its edges is its own title's header cell), not its bottom line (the
  // header cell above the cell whose top edge holds the title). A bit
  // instead of a line number keeps the record small.
  bool textOnTopLine : 1 = false;
  // A table drawn with spaces whose top edge is a line its reader kept out
  // (a title, a prompt or a sentence over the header), or whose bottom edge
  // is psql's row count: that line is no part of the drawing.
  bool topLineApart : 1 = false;
  bool bottomLineApart : 1 = false;
  // A title's header cell whose top line, the line above its box, is no
  // border of its own (in a UTF-8 source): a box right under another
  // (clickhouse's blocks, each with its column names in its top edge) does
  // not touch it there.
  bool openAbove : 1 = false;

  uint32_t textLine() const { return textOnTopLine ? border.top : border.bottom; }

  // The border around the text of a cell whose text lies elsewhere.
  Rect textBorder() const { return {textLeft, textLine() - 1, textRight, textLine() + 1}; }
};
static_assert(sizeof(CellRecord) <= 36, "a cell record stays small: a huge grid holds millions");

using CellTable = std::vector<CellRecord>;

// A line of an open or spaced frame that does not fit it, read all the
// same and named by a warning: text in a gap between two columns of a
// table drawn with spaces (kept in the column right of it), or a line of
// an open frame whose bars do not stand where the frame's do (a bar lost,
// added or moved), read by the bars nearest the columns. With frame
// kNoFrame, a line of a rule and the rows under it, laid out in its
// columns as a table's are, that form no table. kBrokenRule: a rule of a
// table drawn with spaces read whole though a character broke it;
// kBrokenCount: psql's count of rows a character broke, read as that;
// kJoinedColumns: a rule's run over two columns' text (a gap lost).
struct MisfitLine {
  enum Kind : uint8_t { kGapText, kOffFrame, kOffColumns, kBrokenRule, kBrokenCount, kJoinedColumns };
  static constexpr uint32_t kNoFrame = 0;
  uint32_t frame;
  uint32_t line;  // line index
  Kind kind = kGapText;
};

// The eight character classes of box-drawing characters, by their arms:
// a corner needs the two arms along the cell's edges, an edge character
// the two along its edge and none pointing into the cell.
bool isTopLeft(char32_t c);
bool isTopEdge(char32_t c);
bool isTopRight(char32_t c);
bool isRightEdge(char32_t c);
bool isBottomRight(char32_t c);
bool isBottomEdge(char32_t c);
bool isBottomLeft(char32_t c);
bool isLeftEdge(char32_t c);

// Traces clockwise around the rectangle whose top-left corner would be at
// column x of line index y. Returns true for a closed rectangle and stores
// its inner width (columns between the top corners) and inner height (lines
// between the right corners). The walks along the top and right edges are
// greedy: the first character that is not an edge decides.
bool traceCell(SourceText& text, uint32_t x, uint32_t y, uint32_t& w, uint32_t& h);

// Pass 2. Tries every position as a top-left corner, in line then column
// order, and appends each closed rectangle to `cells`. Fails with
// kTableNotFound, or kTooManyCells past `capacities.cells`.
Result findCells(SourceText& text, Console& console, CellTable& cells,
                 const Capacities& capacities = Capacities::fixed());

// Rows drawn below a table's last rule with bars in all its columns, up to
// where the drawing ends without a bottom edge (a grid cut short, as head
// leaves it): each becomes cells closed by the line after them, marked
// cutShort, so the rows are kept.
void findCutRows(SourceText& text, CellTable& cells);

// Appends `found` to `cells` and orders them all by top line, then left
// column, cells that tie keeping their order with those of `cells` first:
// the order a stable sort of the joined list gives. With nothing to add,
// `cells` stay as they are.
void addCellsInOrder(CellTable& cells, const CellTable& found);

}  // namespace boxlift
