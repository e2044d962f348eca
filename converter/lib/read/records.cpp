#include "records.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "text_encoding.h"

namespace boxlift {
namespace {

constexpr char32_t kLineBreakMark = U'\u21B5';  // ↵
constexpr char32_t kWrapMark = U'\u2026';       // …

// The reading of a band is the split of its text lines into records that
// makes the drawing likeliest, under a simple model of how tools lay out
// records: every value starts on its record's first line and fills its
// lines from there down (the cells below its last line stay blank); a
// record is as tall as its tallest value; a value takes a further line
// either because the tool wrapped it (its next word did not fit on the
// line above) or because it holds a line break. The model's figures are
// log probabilities, set on tables drawn by sqlite3, psql, tabulate and
// rich from random records (bench/records.py).
struct Model {
  double empty;         // a value is empty
  double filled;        // it is not
  // The same for the first column, which mostly holds the record's key.
  double emptyFirst;
  double filledFirst;
  double oneLine;       // a value takes one line
  double moreLines;     // it takes two or more
  double furtherLine;   // a value of two or more lines takes one more
  double lastLine;      // ... or stops
  double breakFits;     // a break in a value where the next word would have fitted (a line break)
  double breakWraps;    // a break where it would not have (a wrap, or a line break)
  double misplaced;     // text under a blank cell of the same record
  // Text under text across a record boundary: whether the word would have
  // fitted says nothing there, but it is an observation all the same.
  double acrossRecords;
  // A line that continues a record with text in every cell: every value
  // of the record wrapped at once, as only a very narrow table makes them.
  double fullContinuation;
};

Model model(double pEmpty, double pMore, double pFurther, double pFits, double pMisplaced) {
  constexpr double pEmptyFirst = 0.03;
  return {std::log(pEmpty),          std::log(1 - pEmpty),   std::log(pEmptyFirst), std::log(1 - pEmptyFirst),
          std::log(1 - pMore),       std::log(pMore),
          std::log(pFurther),        std::log(1 - pFurther), std::log(pFits),     std::log(1 - pFits),
          std::log(pMisplaced),      std::log(0.5),          std::log(0.03)};
}

// Two kinds of tools: those that give every record one line (sqlite3 and
// psql without their marks, tabulate's outlines), and those that wrap
// values and break them at line breaks without a mark (rich). A band is
// read under both and the likelier reading wins.
// How often a wrapping tool gives a value more lines depends on how narrow
// it had to draw the table, so that is read in three grades.
const Model kOneLineTools = model(0.07, 0.003, 0.3, 0.5, 0.001);
const Model kWrappingTools[] = {
    model(0.07, 0.15, 0.4, 0.15, 0.001),
    model(0.07, 0.4, 0.5, 0.15, 0.001),
    model(0.07, 0.7, 0.6, 0.15, 0.001),
};

// A wrapping tool that must narrow a table to fit the screen narrows its
// widest columns, down to the width of the next widest and then together,
// so a column left narrower than the widest kept its natural width and
// wrapped nothing: only line breaks give its values more lines, and they
// are rarer than wraps; whether the next word would have fitted says
// nothing there. Once a band is read as a wrapping tool's, its narrower
// columns are weighed so.
Model unwrappedColumn() {
  Model m = model(0.07, 0.07, 0.4, 0.5, 0.001);
  m.breakFits = 0;
  m.breakWraps = 0;
  return m;
}
const Model kUnwrappedColumn = unwrappedColumn();
// How much narrower than the widest a column must be to count as narrower:
// columns narrowed together may differ by a column of rounding, and in a
// frame without an outer edge the edge columns take in the blank edge.
constexpr uint32_t kNarrowedAlike = 2;

// The longest record a band is read for, in text lines, but for one that
// takes the whole band: a bound that keeps the reading linear in the
// band's length.
constexpr uint32_t kMaxRecordLines = 48;
// A record that has gathered penalties beyond this (log odds: text under
// blank cells of the record, lines that continue it in every cell) is not
// grown further.
constexpr double kHopeless = -25.0;
// Readings whose likelihoods differ by less than this are reported as
// uncertain.
constexpr double kDoubt = 1.5;

bool blankColumn(char32_t c) { return c == U' ' || c == kEndOfSource; }

// A line without the spaces at its ends.
std::u32string_view trimSpaces(std::u32string_view line) {
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && line[begin] == U' ') ++begin;
  while (end > begin && line[end - 1] == U' ') --end;
  return line.substr(begin, end - begin);
}

// One cell on one line, as the weighing sees it.
struct CellLine {
  bool blank = true;
  uint32_t first = 0;      // first column with text
  uint32_t length = 0;     // columns from the first to the last with text
  uint32_t leading = 0;    // blank columns before the text
  uint32_t trailing = 0;   // blank columns after it
};

CellLine measure(const std::u32string& line) {
  CellLine m;
  const uint32_t width = static_cast<uint32_t>(line.size());
  uint32_t first = 0;
  while (first < width && blankColumn(line[first])) ++first;
  if (first == width) return m;
  uint32_t last = width - 1;
  while (blankColumn(line[last])) --last;
  m.blank = false;
  m.first = first;
  m.length = last - first + 1;
  m.leading = first;
  m.trailing = width - 1 - last;
  return m;
}

// The same from where the line's text was found when it was cut.
CellLine measured(const BandCell::TextSpan& span, uint32_t width) {
  CellLine m;
  if (span.length == 0) return m;
  m.blank = false;
  m.first = span.first;
  m.length = span.length;
  m.leading = span.first;
  m.trailing = width - span.first - span.length;
  return m;
}

// Whether the first word of a cell line, its text starting at column
// `first`, takes at most `room` columns: read no further than that.
bool firstWordWithin(const std::u32string& line, uint32_t first, uint32_t room) {
  const size_t end = std::min<size_t>(line.size(), static_cast<size_t>(first) + room + 1);
  for (size_t k = first; k < end; ++k) {
    if (blankColumn(line[k])) return true;
  }
  return end - first <= room;
}

bool isLineBreakMark(char32_t c, bool ascii) { return c == kLineBreakMark || (ascii && c == U'+'); }
bool isWrapMark(char32_t c, bool ascii) { return c == kWrapMark || (ascii && c == U'.'); }

// A continuation mark in the last column: it stands in the padding, where
// no value reaches, so the column before it is the value's or padding.
bool endsWithMark(const std::u32string& line, bool ascii) {
  if (line.size() < 2) return false;
  const char32_t c = line.back();
  // Most cell lines end in their padding's blank.
  return c != U' ' && (isLineBreakMark(c, ascii) || isWrapMark(c, ascii));
}

bool startsWithWrapMark(const std::u32string& line, bool ascii) {
  return line.size() >= 2 && isWrapMark(line.front(), ascii);
}

// Records of the same number of lines, at least this many, show that the
// band is laid out so: every record of two lines, say.
constexpr size_t kFewestAlike = 3;

// Per cell of a band, written from `out` on: 1 where its column is
// narrower than the widest (see kUnwrappedColumn), a column a wrapping tool
// left at its natural width.
template <class Out>
Out markNarrowerColumns(const std::vector<BandCell>& cells, Out out) {
  size_t widest = 0;
  for (const BandCell& cell : cells) widest = std::max(widest, cell.lines[0].size());
  for (const BandCell& cell : cells) *out++ = cell.lines[0].size() + kNarrowedAlike < widest ? 1 : 0;
  return out;
}

std::vector<uint8_t> narrowerColumns(const std::vector<BandCell>& cells) {
  std::vector<uint8_t> narrower(cells.size());
  markNarrowerColumns(cells, narrower.begin());
  return narrower;
}

// Whether `c` can go on a word broken at the end of the line above: a
// letter, not a capital one (ASCII, Latin-1, Cyrillic capitals told).
bool carriesWordOn(char32_t c) {
  const bool capital = (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x400 && c <= 0x42F);
  return !capital && isLetter(c);
}

// Whether a ruled band of text lines `text` (each line's cells measured in
// `length` and `firstColumn`) is a group of records between rules: every
// line holds a first value, those values lined up alike (at one start, or
// one end), and every further line holds values in more than half of the
// cells, as a record does and the rest of a multi-line value seldom does.
// Whether a word would have fitted on the line above says nothing here: a
// column sized to its values leaves no room for the next one, as a wrap
// does not either. But in a table wide enough to have been wrapped, lines
// whose every value could be the wrapped rest of the one above (in the
// widest columns, which a tool narrows) are no group.
bool groupOfRecords(const std::vector<BandCell>& cells, uint32_t lineCount, const std::vector<uint32_t>& text,
                    const std::vector<uint32_t>& length, const std::vector<uint32_t>& firstColumn,
                    bool wideEnough) {
  const size_t columns = cells.size();
  const std::vector<uint8_t> narrower = narrowerColumns(cells);
  bool sameStart = true;
  bool sameEnd = true;
  const uint32_t start0 = firstColumn[text[0]];
  const uint32_t end0 = start0 + length[text[0]];
  for (size_t j = 0; j < text.size(); ++j) {
    const uint32_t i = text[j];
    if (length[i] == 0) return false;
    sameStart = sameStart && firstColumn[i] == start0;
    sameEnd = sameEnd && firstColumn[i] + length[i] == end0;
    if (j == 0) continue;
    size_t filled = 0;
    bool wrapLike = wideEnough;
    for (size_t c = 0; c < columns; ++c) {
      if (length[c * lineCount + i] == 0) continue;
      ++filled;
      const uint32_t above = length[c * lineCount + text[j - 1]];
      wrapLike = wrapLike && above != 0 && narrower[c] == 0;
    }
    if (2 * filled <= columns || wrapLike) return false;
  }
  return sameStart || sameEnd;
}

// Whether some cell of a band holds a line set flush with both of the
// cell's text edges by widened spaces, with text on the cell's next line:
// a text block filled and adjusted, as groff sets the text blocks of its
// tables, which wrapped there. No tool that prints records pads a value's
// inner spaces.
bool justifiedAboveText(const std::vector<BandCell>& cells, uint32_t lineCount) {
  for (const BandCell& cell : cells) {
    size_t right = 0;  // the cell's text edge: where its longest line ends
    for (uint32_t i = 0; i < lineCount; ++i) {
      const std::u32string& line = cell.lines[i];
      const size_t end = line.find_last_not_of(U' ');
      if (end != std::u32string::npos) right = std::max(right, end + 1);
    }
    for (uint32_t i = 0; i + 1 < lineCount; ++i) {
      const std::u32string& line = cell.lines[i];
      const size_t end = line.find_last_not_of(U' ');
      if (end == std::u32string::npos || end + 1 != right || trimSpaces(cell.lines[i + 1]).empty()) continue;
      const size_t begin = line.find_first_not_of(U' ');
      if (line.substr(begin, end - begin).find(U"  ") != std::u32string::npos) return true;
    }
  }
  return false;
}

// Whether some cell of a band holds text, then a blank line, then text
// again on a line with values in most cells: a record that starts below
// the band's first line, as in a band of several records between rules
// drawn around some rows only (tbl's `box` with `_` rules). A lone
// record's values, top-aligned or centred, run on without a gap; one
// that holds a blank line itself goes on alone, or beside few others.
bool textAfterGap(const std::vector<BandCell>& cells, uint32_t lineCount) {
  auto blankAt = [&](size_t c, uint32_t i) { return trimSpaces(cells[c].lines[i]).empty(); };
  // Per cell: text on some line above the one right above (linear time,
  // a ruled band may be thousands of lines long).
  std::vector<uint8_t> textAbove(cells.size(), 0);
  for (uint32_t i = 1; i < lineCount; ++i) {
    size_t filled = 0;
    bool resumed = false;
    for (size_t c = 0; c < cells.size(); ++c) {
      const bool above = !blankAt(c, i - 1);
      if (!blankAt(c, i)) {
        ++filled;
        resumed = resumed || (!above && textAbove[c] != 0);
      }
      textAbove[c] = textAbove[c] != 0 || above ? 1 : 0;
    }
    if (resumed && 2 * filled > cells.size()) return true;
  }
  return false;
}

// Best split of the text lines above line e: its likelihood and the first
// line of its last record.
struct Best {
  double score;
  uint32_t start;
};

// The buffers a band's weighing fills, kept from block to block: a long
// band is weighed in thousands of blocks.
struct Weighing {
  std::vector<uint32_t> length;     // per cell and band line: columns of text, 0 when blank
  std::vector<uint32_t> firstColumn;  // ... and where it starts
  std::vector<uint32_t> contentWidth;
  std::vector<uint8_t> blankLine;
  std::vector<uint32_t> text;
  std::vector<uint8_t> hasText;
  std::vector<uint8_t> fitsAbove;
  std::vector<uint32_t> stacked;
  std::vector<uint8_t> full;
  std::vector<uint32_t> textCells;  // per text line: cells with text
  std::vector<uint32_t> fitCells;   // ... whose first word would have fitted above
  std::vector<uint8_t> likeAbove;   // ... the same figures as the line above
  std::vector<uint8_t> brokenWord;  // ... whose every value goes on a word broken above
  std::vector<uint8_t> nextKey;     // ... whose first value is a number above the one right above
  // ... whose first value holds two words or more and is not as long as
  // the one right above: as the rest of a wrapped value is (see
  // weighReadings), and keys of one width and names of one word are not.
  std::vector<uint8_t> restLike;
  bool sized = false;               // the table is sized to its content (sizedToContent)
  std::vector<uint32_t> height;
  std::vector<uint8_t> ended;
  std::vector<double> breaks;
  std::vector<Best> lineRecords, wrapped, candidate;
};

Weighing& weighing() {
  thread_local Weighing w;
  return w;
}

// Bounds on a model's likelihoods, line by line, that spare the weighing
// the records that cannot win. A record's likelihood is at most the sum of
// what its lines can give: its first line at most `start`, every further
// line at most `further`, whatever the rest of the record holds (a cell's
// height, breaks and misplaced text are charged to the lines that make
// them). A record of one line gives exactly `alone`. Since the best split
// up to line e is at least as likely as the best up to any s < e followed
// by records of one line each, a record from s can reach e only while
// start[s] + further[s+1..e-1] stays within alone[s..e-1]; past that its
// longer versions are not weighed. The sum of max(start, further) over the
// lines bounds the whole band: a model that falls short of another's
// reading by more than it could make up is not weighed at all.
//
// The likelihoods are sums of logarithms of probabilities, all negative,
// added in an order of their own; the bounds take them as real numbers,
// and a slack far above any rounding of sums this long keeps every test on
// the side of weighing. A term added to the weighing must be charged here
// as well, or the bounds no longer hold.
struct LineBounds {
  // What a cell gives, by where it stands: on a record's first line (its
  // first column apart), on a line of its own, on a further line.
  double textStartFirst, textStart, blankStartFirst, blankStart;
  double aloneTextFirst, aloneText, aloneBlankFirst, aloneBlank;
  double textFits, textWraps, blank;
  bool finite = true;
  const Model* model = nullptr;
  std::vector<double> start, further, alone;
  std::vector<double> gain;  // prefix sums of max(0, further - alone): what longer records can win back
  double total = 0;
  double magnitude = 0;

  explicit LineBounds(const Model& m) : model(&m) {
    const double more = m.moreLines + m.lastLine;
    const double f = m.furtherLine;
    // A cell with text on a record's first line: one line, or more, whose
    // further lines each add f and their break. A blank one: empty, or
    // text further down that makes it as tall as from the first line.
    textStartFirst = m.filledFirst + std::max(m.oneLine, more - f);
    textStart = m.filled + std::max(m.oneLine, more - f);
    blankStartFirst = std::max(m.emptyFirst, m.filledFirst + more - f);
    blankStart = std::max(m.empty, m.filled + more - f);
    aloneTextFirst = m.filledFirst + m.oneLine;
    aloneText = m.filled + m.oneLine;
    aloneBlankFirst = m.emptyFirst;
    aloneBlank = m.empty;
    // On a further line: text grows the value, or is misplaced (and may
    // start a value that counts its height from the first line); a blank
    // cell ends a value or lies between the first line and such text.
    textFits = std::max({f + m.breakFits, m.misplaced, m.misplaced + f});
    textWraps = std::max({f + m.breakWraps, m.misplaced, m.misplaced + f});
    blank = std::max(0.0, f);
    // A probability of 0 or 1 in a model makes a term infinite: its bounds
    // are then left unused.
    finite = true;
    for (double term : {textStartFirst, textStart, blankStartFirst, blankStart, aloneTextFirst, aloneText,
                        aloneBlankFirst, aloneBlank, textFits, textWraps, blank, m.acrossRecords, m.fullContinuation}) {
      finite = finite && std::isfinite(term);
    }
  }

  // The bounds of text line j.
  void at(const Weighing& w, uint32_t j, size_t columns, double& startAt, double& furtherAt, double& aloneAt) const {
    const bool first = w.hasText[static_cast<size_t>(j) * columns] != 0;
    const double texts = static_cast<double>(w.textCells[j] - (first ? 1 : 0));  // other cells with text
    const double blanks = static_cast<double>(columns - 1) - texts;
    const double across = j > 0 ? w.stacked[j - 1] * model->acrossRecords : 0.0;
    startAt = across + (first ? textStartFirst : blankStartFirst) + texts * textStart + blanks * blankStart;
    aloneAt = across + (first ? aloneTextFirst : aloneBlankFirst) + texts * aloneText + blanks * aloneBlank;
    const double fits = static_cast<double>(w.fitCells[j]);
    const double wraps = static_cast<double>(w.textCells[j]) - fits;
    furtherAt = (w.full[j] ? model->fullContinuation : 0.0) + fits * textFits + wraps * textWraps +
                static_cast<double>(columns - w.textCells[j]) * blank;
  }

  // The bound of the whole band, and the size of its sums.
  void sum(const Weighing& w, uint32_t n, size_t columns) {
    total = 0;
    magnitude = 0;
    double startAt = 0, furtherAt = 0, aloneAt = 0;
    for (uint32_t j = 0; j < n; ++j) {
      // A line that says what the line above says has its bounds: long
      // bodies of one tool are mostly such lines.
      if (w.likeAbove[j] == 0) at(w, j, columns, startAt, furtherAt, aloneAt);
      total += j == 0 ? startAt : std::max(startAt, furtherAt);
      magnitude += std::fabs(startAt) + std::fabs(furtherAt) + std::fabs(aloneAt);
    }
  }

  // The bounds of every line, for reach().
  void spell(const Weighing& w, uint32_t n, size_t columns) {
    start.resize(n);
    further.resize(n);
    alone.resize(n);
    gain.resize(n + 1);
    gain[0] = 0;
    for (uint32_t j = 0; j < n; ++j) {
      if (w.likeAbove[j] == 0) {
        at(w, j, columns, start[j], further[j], alone[j]);
      } else {
        start[j] = start[j - 1];
        further[j] = further[j - 1];
        alone[j] = alone[j - 1];
      }
      gain[j + 1] = gain[j] + std::max(0.0, further[j] - alone[j]);
    }
  }

  // The last end, at most `last`, a record from text line s could still
  // win at; always s + 1, the record of line s alone.
  uint32_t reach(uint32_t s, uint32_t last, double slack) const {
    const double need = alone[s] - start[s] - slack;
    double d = 0;
    uint32_t reached = s + 1;
    for (uint32_t e = s + 2; e <= last; ++e) {
      d += further[e - 1] - alone[e - 1];
      if (d >= need) {
        reached = e;
      } else if (d + (gain[last] - gain[e]) < need) {
        break;
      }
    }
    return reached;
  }
};

// Whether a band of `lineCount` lines is one record whose values are
// centred on its height, as text browsers place a table cell's text: each
// value's lines follow one another, with as many blank lines above them as
// below (one more below where the rest is odd), the tallest from the
// band's first line (the band is as tall as it), and two values with
// blank lines above and below them, or one with two a side. A tool that
// prints records starts every value on its record's first line; it draws
// one value so only where the first and the last record leave that column
// empty (as query output with a few empty values does), and two such
// columns, or two records a side, are not taken for that.
bool centredValues(const std::vector<BandCell>& cells, uint32_t lineCount) {
  if (lineCount < 3) return false;
  size_t between = 0;        // values with blank lines above and below them
  bool wideMargins = false;  // one of them with two blank lines a side or more
  bool tallest = false;      // a value starts on the first line, as the tallest does
  size_t valued = 0;
  for (const BandCell& cell : cells) {
    uint32_t first = UINT32_MAX;
    uint32_t last = 0;
    for (uint32_t i = 0; i < lineCount; ++i) {
      if (trimSpaces(cell.lines[i]).empty()) continue;
      first = std::min(first, i);
      last = i;
    }
    if (first == UINT32_MAX) continue;
    for (uint32_t i = first; i <= last; ++i) {
      if (trimSpaces(cell.lines[i]).empty()) return false;
    }
    const uint32_t rest = lineCount - (last - first + 1);
    if (first != rest / 2 && first != (rest + 1) / 2) return false;
    ++valued;
    tallest = tallest || first == 0;
    if (first > 0 && last + 1 < lineCount) {
      ++between;
      wideMargins = wideMargins || (first >= 2 && last + 3 <= lineCount);
    }
  }
  return valued >= 2 && tallest && (between >= 2 || wideMargins);
}

// Reads the records from the marks of a tool that marks its continuations
// (true), or finds none (false).
bool readMarks(const std::vector<BandCell>& cells, uint32_t lineCount, bool asciiMarks, RecordReading& reading) {
  // Marks first: a tool that marks its continuations marks every one, so
  // where it marked any, the marks alone tell the records apart. The ASCII
  // "." must pair with one opening the next line, as a full stop at the end
  // of a value would not. Most bands hold no mark at all: that is found
  // before any room is taken.
  auto anyMark = [&] {
    for (const BandCell& cell : cells) {
      for (uint32_t i = 0; i + 1 < lineCount; ++i) {
        if (endsWithMark(cell.lines[i], asciiMarks)) return true;
      }
    }
    return false;
  };
  if (!anyMark()) return false;
  std::vector<bool> continues(lineCount, false);  // line i continues line i - 1
  for (const BandCell& cell : cells) {
    for (uint32_t i = 0; i + 1 < lineCount; ++i) {
      const std::u32string& line = cell.lines[i];
      const std::u32string& next = cell.lines[i + 1];
      if (!endsWithMark(line, asciiMarks)) continue;
      if (asciiMarks && line.back() == U'.' && !startsWithWrapMark(next, true)) continue;
      reading.marks = true;
      continues[i + 1] = true;
    }
  }
  if (reading.marks) {
    for (uint32_t i = 1; i < lineCount; ++i) {
      if (!continues[i]) reading.starts.push_back(i);
    }
    return true;
  }
  return false;
}

// Measures each cell's lines into w (length, first column, the content
// width, the blank lines) and lists the band's text lines in w.text.
void measureLines(const std::vector<BandCell>& cells, uint32_t lineCount, const BandContext& context, Weighing& w) {
  // The band's text lines; blank lines are vertical padding and are read
  // apart from them. Each cell's lines are measured once, into buffers the
  // next block reuses.
  const size_t columns = cells.size();
  w.length.resize(columns * lineCount);
  w.firstColumn.resize(columns * lineCount);
  w.contentWidth.assign(columns, 0);
  w.blankLine.assign(lineCount, 1);
  for (size_t c = 0; c < columns; ++c) {
    // The interior less the padding every line keeps, at most one column a
    // side (the padding tools draw), two at a frame's open edge, which
    // takes in the edge's blank; wider margins are alignment.
    uint32_t leadPad = c == 0 && context.openLeft ? 2 : 1;
    uint32_t trailPad = c + 1 == columns && context.openRight ? 2 : 1;
    const uint32_t width = static_cast<uint32_t>(cells[c].lines[0].size());
    const std::vector<BandCell::TextSpan>& spans = cells[c].spans;
    for (uint32_t i = 0; i < lineCount; ++i) {
      const CellLine m = i < spans.size() && spans[i].known() ? measured(spans[i], width) : measure(cells[c].lines[i]);
      w.length[c * lineCount + i] = m.length;  // 0 for a blank line
      w.firstColumn[c * lineCount + i] = m.first;
      if (m.blank) continue;
      w.blankLine[i] = 0;
      leadPad = std::min(leadPad, m.leading);
      trailPad = std::min(trailPad, m.trailing);
    }
    w.contentWidth[c] = width > leadPad + trailPad ? width - leadPad - trailPad : 0;
  }
  w.text.clear();
  for (uint32_t i = 0; i < lineCount; ++i) {
    if (w.blankLine[i] == 0) w.text.push_back(i);
  }
}

// Reads the records of a band whose tool pads every record alike with
// blank lines (true), or finds no such padding (false). `text` lists the
// band's text lines, at least one.
bool readPadding(const std::vector<uint32_t>& text, uint32_t lineCount, RecordReading& reading) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  // Blank lines. A tool that pads its records vertically pads each alike,
  // with p blank lines above and p below: p lines lead the band and p end
  // it, 2p part each record from the next, and a record whose values are
  // all empty takes 2p + 1 blank lines. Such blank lines part the records,
  // and the text lines between them are one record. Elsewhere a blank line
  // amid text lines is a record whose values are all empty (as one-line
  // tools draw it), and no record runs across it.
  const uint32_t lead = text[0];
  const uint32_t trail = lineCount - 1 - text.back();
  uint32_t pad = std::min(lead, trail);
  for (uint32_t j = 1; j < n; ++j) {
    if (text[j] > text[j - 1] + 1) pad = std::min(pad, (text[j] - text[j - 1] - 1) / 2);
  }
  const uint32_t emptyRecord = 2 * pad + 1;
  bool padded = pad >= 1 && lead % emptyRecord == pad && trail % emptyRecord == pad;
  for (uint32_t j = 1; padded && j < n; ++j) {
    const uint32_t gap = text[j] - text[j - 1] - 1;
    padded = gap == 0 || gap % emptyRecord == 2 * pad;
  }
  if (padded) {
    // Each record starts at its first text line; an empty one at its
    // middle blank line.
    auto emptyRecords = [&](uint32_t middle, uint32_t count) {
      for (uint32_t m = 0; m < count; ++m, middle += emptyRecord) {
        if (middle != 0) reading.starts.push_back(middle);
      }
    };
    // Before the first text: empty records, the first of them from line 0.
    const uint32_t emptyFirst = lead / emptyRecord;
    if (emptyFirst > 0) {
      emptyRecords(pad + emptyRecord, emptyFirst - 1);
      reading.starts.push_back(text[0]);
    }
    for (uint32_t j = 1; j < n; ++j) {
      if (text[j] == text[j - 1] + 1) continue;
      // The blank lines after a record: its padding, empty records, the
      // next record's padding.
      emptyRecords(text[j - 1] + 1 + 2 * pad, (text[j] - text[j - 1] - 1) / emptyRecord);
      reading.starts.push_back(text[j]);
    }
    emptyRecords(text.back() + 1 + 2 * pad, trail / emptyRecord);
    return true;
  }
  return false;
}

// Whether every value of each record (band lines from each of `starts` to
// the next) starts on the record's first text line, as tools lay values
// out: a cell blank there stays blank. `length` holds each cell's text
// length per band line, cell by cell.
bool valuesStartTogether(const std::vector<uint32_t>& starts, uint32_t lineCount, size_t columns,
                         const std::vector<uint32_t>& length) {
  for (size_t k = 0; k < starts.size(); ++k) {
    const uint32_t end = k + 1 < starts.size() ? starts[k + 1] : lineCount;
    uint32_t first = starts[k];
    auto blank = [&](uint32_t i) {
      for (size_t c = 0; c < columns; ++c) {
        if (length[c * lineCount + i] != 0) return false;
      }
      return true;
    };
    while (first < end && blank(first)) ++first;
    for (size_t c = 0; first < end && c < columns; ++c) {
      if (length[c * lineCount + first] != 0) continue;
      for (uint32_t i = first + 1; i < end; ++i) {
        if (length[c * lineCount + i] != 0) return false;
      }
    }
  }
  return true;
}

// The figures of each of the n text lines in w.text that the models weigh
// (see Weighing), from the lines measureLines measured.
void lineFigures(const std::vector<BandCell>& cells, uint32_t lineCount, Weighing& w) {
  const size_t columns = cells.size();
  const std::vector<uint32_t>& text = w.text;
  const uint32_t n = static_cast<uint32_t>(text.size());
  // Per text line j and cell c, flat for the inner loop: whether the cell
  // has text, and whether its first word would have fitted after the text
  // of line j - 1 in it. Per line: cells with text on it and the line
  // below (stacked), and whether every cell has text (full).
  w.hasText.resize(static_cast<size_t>(n) * columns);
  w.fitsAbove.resize(static_cast<size_t>(n) * columns);
  w.stacked.assign(n, 0);
  w.full.assign(n, 1);
  w.textCells.assign(n, 0);
  w.fitCells.assign(n, 0);
  for (uint32_t j = 0; j < n; ++j) {
    uint8_t* here = &w.hasText[static_cast<size_t>(j) * columns];
    uint8_t* fit = &w.fitsAbove[static_cast<size_t>(j) * columns];
    for (size_t c = 0; c < columns; ++c) {
      const uint32_t length = w.length[c * lineCount + text[j]];
      here[c] = length != 0 ? 1 : 0;
      fit[c] = 0;
      if (length == 0) {
        w.full[j] = 0;
        continue;
      }
      ++w.textCells[j];
      if (j == 0) continue;
      const uint32_t above = w.length[c * lineCount + text[j - 1]];
      if (above == 0) continue;
      ++w.stacked[j - 1];
      // The first word would have fitted after the text above, with a
      // space between.
      const size_t at = c * lineCount + text[j];
      if (above + 1 < w.contentWidth[c] &&
          firstWordWithin(cells[c].lines[text[j]], w.firstColumn[at], w.contentWidth[c] - above - 1)) {
        fit[c] = 1;
        ++w.fitCells[j];
      }
    }
  }
  w.likeAbove.assign(n, 0);
  for (uint32_t j = 2; j < n; ++j) {
    w.likeAbove[j] = w.hasText[static_cast<size_t>(j) * columns] == w.hasText[static_cast<size_t>(j - 1) * columns] &&
                     w.textCells[j] == w.textCells[j - 1] && w.fitCells[j] == w.fitCells[j - 1] &&
                     w.full[j] == w.full[j - 1] && w.stacked[j - 1] == w.stacked[j - 2];
  }
}

// Best split of text lines 0 .. e - 1 into records, for each e, by
// dynamic programming over the last record's first line, under model `m`,
// from the figures lineFigures left in w. With `narrow` (per column, 1
// where narrower) the narrower columns' values are weighed under
// kUnwrappedColumn; the bounds do not know that model, so it is read
// without them.
void bestSplits(const Model& m, LineBounds* bounds, double slack, const uint8_t* narrow, Weighing& w,
                std::vector<Best>& best) {
  const std::vector<uint32_t>& text = w.text;
  const uint32_t n = static_cast<uint32_t>(text.size());
  const size_t columns = w.contentWidth.size();
  if (bounds != nullptr) bounds->spell(w, n, columns);
  const double kNone = -1e300;
  best.assign(n + 1, {kNone, 0});
  best[0] = {0, 0};
  // Per cell, while a record grows from line s: lines with text so far
  // (the value's height), whether a blank line has come, the breaks.
  std::vector<uint32_t>& height = w.height;
  std::vector<uint8_t>& ended = w.ended;
  std::vector<double>& breaks = w.breaks;
  height.resize(columns);
  ended.resize(columns);
  breaks.resize(columns);
  for (uint32_t s = 0; s < n; ++s) {
    if (best[s].score == kNone) continue;
    double before = best[s].score;
    if (s > 0) before += w.stacked[s - 1] * m.acrossRecords;
    // Penalties a longer record keeps: past kHopeless it cannot win.
    double penalties = 0;
    // A record from the first line may take the whole band: one record
    // with a long value.
    uint32_t last = s == 0 ? n : std::min(n, s + kMaxRecordLines);
    if (bounds != nullptr) last = bounds->reach(s, last, slack);
    if (last == s + 1) {
      // Only the record of line s alone: its cells are one line tall or
      // empty, added up as the loop below adds them.
      double score = before + penalties;
      const uint8_t* here = &w.hasText[static_cast<size_t>(s) * columns];
      for (size_t c = 0; c < columns; ++c) {
        if (here[c] == 0) {
          score += c == 0 ? m.emptyFirst : m.empty;
        } else {
          score += c == 0 ? m.filledFirst : m.filled;
          score += narrow != nullptr && narrow[c] != 0 ? kUnwrappedColumn.oneLine : m.oneLine;
        }
      }
      if (score > best[s + 1].score) best[s + 1] = {score, s};
      continue;
    }
    std::fill(height.begin(), height.end(), 0);
    std::fill(ended.begin(), ended.end(), 0);
    std::fill(breaks.begin(), breaks.end(), 0.0);
    for (uint32_t e = s + 1; e <= last && penalties > kHopeless; ++e) {
      const uint32_t j = e - 1;  // the line the record grows by
      if (j > s && text[j] > text[j - 1] + 1) break;  // across an empty record
      if (j > s && w.full[j]) penalties += m.fullContinuation;
      double score = before + penalties;
      const uint8_t* here = &w.hasText[static_cast<size_t>(j) * columns];
      const uint8_t* fit = &w.fitsAbove[static_cast<size_t>(j) * columns];
      for (size_t c = 0; c < columns; ++c) {
        const Model& lines = narrow != nullptr && narrow[c] != 0 ? kUnwrappedColumn : m;  // the value's lines
        if (here[c]) {
          if (ended[c] || (height[c] == 0 && j > s)) {
            penalties += m.misplaced;
            score += m.misplaced;
          } else if (height[c] > 0) {
            breaks[c] += fit[c] ? lines.breakFits : lines.breakWraps;
          }
          if (!ended[c]) height[c] = j - s + 1;
        } else if (height[c] > 0) {
          ended[c] = 1;
        }
        const uint32_t h = height[c];
        if (h == 0) {
          score += c == 0 ? m.emptyFirst : m.empty;
        } else {
          score += c == 0 ? m.filledFirst : m.filled;
          score += h == 1 ? lines.oneLine
                          : lines.moreLines + (h - 2) * lines.furtherLine + lines.lastLine + breaks[c];
        }
      }
      if (score > best[e].score) best[e] = {score, s};
    }
  }
}
RecordReading weighReadings(const std::vector<BandCell>& cells, uint32_t lineCount, RecordSearch search,
                            const BandContext& context, Weighing& w);
// The weighing reads no text, only the figures lineFigures leaves: the
// band's text lines, which cells hold text on each and whose first word
// would have fitted on the line above, the narrower columns, and the
// context's say on wrapping, edges and counted records. Two bands alike in
// these are read alike, so a document of small tables of one layout, whose
// bands mostly share their figures, weighs each layout once.
struct RememberedReading {
  uint64_t hash = 0;  // of the figures, told apart at a glance
  std::vector<uint32_t> figures;
  std::optional<RecordReading> reading;  // none until weighed
};

RememberedReading* rememberedReading(const std::vector<BandCell>& cells, uint32_t lineCount,
                                     const BandContext& context, Weighing& w);

}  // namespace

namespace {

RecordReading readRecords(const std::vector<BandCell>& cells, uint32_t lineCount, bool ruled, bool asciiMarks,
                          RecordSearch search, const BandContext& context);

}  // namespace

RecordReading findRecords(const std::vector<BandCell>& cells, uint32_t lineCount, bool ruled, bool asciiMarks,
                          RecordSearch search, const BandContext& context) {
  // A grid under a "=" rule rules every row, its last one too; but a band
  // over a last band of one line whose lines hold two first values or more
  // is as likely a program's records over its footer (rich's
  // ASCII_DOUBLE_HEAD with show_footer): read as records, in doubt.
  bool listOverFooter = false;
  if (ruled && context.authorRuled && context.overOneLineBand && !cells.empty()) {
    uint32_t firstValues = 0;
    for (uint32_t i = 0; i < lineCount && firstValues < 2; ++i) {
      firstValues += cells[0].lines[i].find_first_not_of(U' ') != std::u32string::npos ? 1 : 0;
    }
    listOverFooter = firstValues >= 2;
  }
  if (listOverFooter) ruled = false;
  if (context.namesInEdge && !ruled) {
    // Without marks each line is a record; a marked band is weighed.
    bool marked = false;
    for (const BandCell& cell : cells) {
      for (const std::u32string& line : cell.lines) {
        marked = marked || line.find_first_of(U"↴↳") != std::u32string::npos;
      }
    }
    if (!marked) {
      RecordReading reading;
      for (uint32_t i = 1; i < lineCount; ++i) reading.starts.push_back(i);
      return reading;
    }
  }
  RecordReading reading = readRecords(cells, lineCount, ruled, asciiMarks, search, context);
  if (listOverFooter && reading.starts.size() > 1) reading.uncertain = true;
  // A band parted into records of which at most one has a first value
  // could as well be one record whose values hold line breaks (sqlite3
  // draws a lone record so, with nothing between its lines): nothing tells
  // the two apart. With two first values or more, a tool that rules every
  // record or none shows records, and the weighing has its say.
  if (!ruled && !reading.marks && reading.starts.size() > 1 && !cells.empty()) {
    uint32_t firstValues = 0;
    for (const std::u32string& line : cells[0].lines) {
      firstValues += line.find_first_not_of(U' ') != std::u32string::npos ? 1 : 0;
      if (firstValues > 1) break;
    }
    reading.uncertain = reading.uncertain || firstValues <= 1;
  }
  return reading;
}

namespace {

// Whether the table of a band was sized to its content: each column as
// wide as its longest text, header name or value of the band, with one
// space a side, and the frame closed. Authors of grid tables and pandoc
// leave their columns room; tools that print records under a "=" rule
// (rich's ASCII_DOUBLE_HEAD) size them so, and each of their lines is a
// record unless the drawing shows otherwise.
bool sizedToContent(const std::vector<BandCell>& cells, uint32_t lineCount, const BandContext& context,
                    const Weighing& w) {
  if (context.openLeft || context.openRight || context.namedColumns != cells.size()) return false;
  for (size_t c = 0; c < cells.size(); ++c) {
    uint32_t longest = context.nameLengths[c];
    for (uint32_t i = 0; i < lineCount; ++i) longest = std::max(longest, w.length[c * lineCount + i]);
    if (longest + 2 != cells[c].lines[0].size()) return false;
  }
  return true;
}

// Whether a cell line whose text ends at column `last` (its measured end)
// breaks a run of wide letters that goes on with `next`: the line is full
// to the cell's edge, or to the one column of padding before it, with a
// wide letter, and the next line starts with one. Text without spaces
// between its words (CJK) wraps anywhere, as a browser wraps it; a line
// break that falls exactly at the column's edge is far rarer.
bool wideRunBroken(const std::u32string& line, uint32_t last, char32_t next) {
  if (line[last] != kWideTail || last < 1 || line.size() > last + 2) return false;
  return isLetter(line[last - 1]) && columnWidth(next) == 2 && isLetter(next);
}

// Per text line (w.text) in w.brokenWord: 1 where every value of the line
// goes on a word that a hyphen broke at the end of the same value's line
// right above. groff hyphenates the text blocks of its tables so, however
// narrow the table: such a line continues the record above, as the
// drawing shows.
void brokenWordLines(const std::vector<BandCell>& cells, uint32_t lineCount, Weighing& w) {
  const std::vector<uint32_t>& text = w.text;
  w.brokenWord.assign(text.size(), 0);
  for (size_t j = 1; j < text.size(); ++j) {
    if (text[j] != text[j - 1] + 1) continue;
    bool any = false;
    bool all = true;
    // Where each cell's text lies was measured: its first and last columns.
    for (size_t c = 0; c < cells.size() && all; ++c) {
      const size_t at = c * lineCount + text[j];
      if (w.length[at] == 0) continue;
      const size_t above = c * lineCount + text[j - 1];
      const uint32_t length = w.length[above];
      if (length < 2) {
        all = false;
        break;
      }
      const std::u32string& line = cells[c].lines[text[j - 1]];
      const uint32_t last = w.firstColumn[above] + length - 1;
      const char32_t next = cells[c].lines[text[j]][w.firstColumn[at]];
      all = ((line[last] == U'-' || line[last] == U'\u2010') && isLetter(line[last - 1]) && carriesWordOn(next)) ||
            wideRunBroken(line, last, next);
      any = true;
    }
    w.brokenWord[j] = any && all ? 1 : 0;
  }
}

// The number a cell line's text is, digits alone (at most 18), or -1.
int64_t numberOn(const std::u32string& line, uint32_t first, uint32_t length) {
  if (length == 0 || length > 18 || first + length > line.size()) return -1;
  int64_t n = 0;
  for (uint32_t k = first; k < first + length; ++k) {
    if (line[k] < U'0' || line[k] > U'9') return -1;
    n = n * 10 + (line[k] - U'0');
  }
  return n;
}

// Per text line (w.text) in w.nextKey: 1 where the first value is a
// number greater than the first value right above, also a number: the
// keys of query output counting up, each a record's. In w.restLike: 1
// where the first value looks like the rest of a wrapped one.
void nextKeyLines(const std::vector<BandCell>& cells, Weighing& w) {
  const std::vector<uint32_t>& text = w.text;
  w.nextKey.assign(text.size(), 0);
  if (cells.empty()) return;
  w.restLike.assign(text.size(), 0);
  int64_t above = -1;
  for (size_t j = 0; j < text.size(); ++j) {
    const uint32_t length = w.length[text[j]];
    const std::u32string& line = cells[0].lines[text[j]];
    const int64_t here = numberOn(line, w.firstColumn[text[j]], length);
    w.nextKey[j] = j > 0 && text[j] == text[j - 1] + 1 && above >= 0 && here > above ? 1 : 0;
    above = here;
    if (j == 0 || length == 0 || length == w.length[text[j - 1]]) continue;
    const uint32_t first = w.firstColumn[text[j]];
    for (uint32_t x = first; x < first + length && x < line.size(); ++x) {
      if (blankColumn(line[x])) {
        w.restLike[j] = 1;
        break;
      }
    }
  }
}

RecordReading readRecords(const std::vector<BandCell>& cells, uint32_t lineCount, bool ruled, bool asciiMarks,
                          RecordSearch search, const BandContext& context) {
  RecordReading reading;
  if (lineCount < 2 || cells.empty()) return reading;

  if (readMarks(cells, lineCount, asciiMarks, reading)) return reading;
  if (centredValues(cells, lineCount)) return reading;

  // A table that rules every record draws each in its own band; its extra
  // lines are wrapped and multi-line values. Only a body that rules some
  // records alone and others in groups may hold several in one band.
  if (ruled && !context.groupedBody) return reading;

  const size_t columns = cells.size();
  Weighing& w = weighing();
  measureLines(cells, lineCount, context, w);
  std::vector<uint32_t>& text = w.text;  // band line of each text line
  const uint32_t n = static_cast<uint32_t>(text.size());
  if (n == 0) return reading;  // a blank band is one blank row, whatever drew it
  if (ruled) {
    // (A band with blank lines is padded, as rows of a ruled table are.)
    if (n >= 2 && n == lineCount && columns >= 2 && !context.authorRuled &&
        groupOfRecords(cells, lineCount, text, w.length, w.firstColumn, context.mayHaveWrapped()) &&
        !justifiedAboveText(cells, lineCount)) {
      // The rules say otherwise, so the reading is named as a guess. A body
      // that rules a record alone rules every one (text browsers, tbl's
      // allbox), and its values with line breaks or wraps fill every line
      // as records would: the band stays one record, named all the same,
      // unless the table is wide enough for a tool to have wrapped it.
      reading.uncertain = true;
      if (context.ruledOneByOne && !context.mayHaveWrapped()) return reading;
      for (uint32_t j = 1; j < n; ++j) reading.starts.push_back(text[j]);
      return reading;
    }
    // A band kept as one record whose text resumes after a blank line may
    // hold several records: kept together, and named.
    if (!context.authorRuled && textAfterGap(cells, lineCount)) reading.uncertain = true;
    return reading;
  }

  if (readPadding(text, lineCount, reading)) {
    if (valuesStartTogether(reading.starts, lineCount, columns, w.length)) return reading;
    // A value that starts below its record's first text line shows the
    // blank lines to be records of empty values, not padding.
    reading = RecordReading{};
  }

  // Blank lines above the first text line and below the last are records
  // of their own where a tool that never wraps drew the table (as sqlite3
  // draws a record of empty values), or where every text line is a record
  // of its own; elsewhere they are the first or last record's room, as
  // authors of grids leave it.
  bool edgeRecords = context.neverWraps;
  auto blankRecord = [&](uint32_t i) {
    return w.blankLine[i] != 0 && (edgeRecords || (i > text[0] && i < text.back()));
  };
  if (n < 2) {
    for (uint32_t i = 1; i < lineCount; ++i) {
      if (blankRecord(i) || (i == text[0] && edgeRecords)) reading.starts.push_back(i);
    }
    return reading;
  }

  lineFigures(cells, lineCount, w);
  brokenWordLines(cells, lineCount, w);
  nextKeyLines(cells, w);
  w.sized = (context.authorRuled || context.asciiGrid) && sizedToContent(cells, lineCount, context, w);
  RememberedReading* remembered = nullptr;
  if (!search.weighEveryReading) {
    remembered = rememberedReading(cells, lineCount, context, w);
    if (remembered != nullptr && remembered->reading.has_value()) return *remembered->reading;
  }
  RecordReading weighed = weighReadings(cells, lineCount, search, context, w);
  if (remembered != nullptr) remembered->reading = weighed;
  return weighed;
}

// The readings of a band from the figures lineFigures left in w: the
// likeliest split under each kind of tool, what the drawing shows of it,
// and the doubt between them. Reads nothing of the cells but their widths.
RecordReading weighReadings(const std::vector<BandCell>& cells, uint32_t lineCount, RecordSearch search,
                            const BandContext& context, Weighing& w) {
  RecordReading reading;
  const size_t columns = cells.size();
  std::vector<uint32_t>& text = w.text;  // band line of each text line
  const uint32_t n = static_cast<uint32_t>(text.size());
  bool edgeRecords = context.neverWraps;
  auto blankRecord = [&](uint32_t i) {
    return w.blankLine[i] != 0 && (edgeRecords || (i > text[0] && i < text.back()));
  };

  // Bounds on every model's likelihoods (see LineBounds), for the search
  // to skip what they rule out; `slack` covers the rounding of the sums.
  const bool bounded = !search.weighEveryReading;
  thread_local LineBounds lineBound(kOneLineTools);
  thread_local LineBounds wrapBound[3] = {LineBounds(kWrappingTools[0]), LineBounds(kWrappingTools[1]),
                                          LineBounds(kWrappingTools[2])};
  double slack = 0;
  bool useBounds = bounded;
  if (bounded) {
    double magnitude = 0;
    for (LineBounds* b : {&lineBound, &wrapBound[0], &wrapBound[1], &wrapBound[2]}) {
      useBounds = useBounds && b->finite;
      if (!useBounds) break;
      b->sum(w, n, columns);
      magnitude = std::max(magnitude, b->magnitude);
    }
    slack = 1e-6 * (1 + magnitude);
  }

  // The columns narrower than the widest (see kUnwrappedColumn).
  const std::vector<uint8_t> narrower = narrowerColumns(cells);
  const bool anyNarrower = std::find(narrower.begin(), narrower.end(), 1) != narrower.end();

  // Best split of text lines into records under a model (see bestSplits).
  auto readAs = [&](const Model& m, LineBounds* bounds, std::vector<Best>& best, bool unwrapped = false) {
    bestSplits(m, bounds, slack, unwrapped ? narrower.data() : nullptr, w, best);
  };

  // The four readings, each only where it could still change the outcome:
  // a reading whose bound falls short of what another reading already
  // reached can neither win nor make the band doubtful.
  std::vector<Best>& lineRecords = w.lineRecords;
  std::vector<Best>& wrapped = w.wrapped;
  std::vector<Best>& candidate = w.candidate;
  bool haveLine = false;
  bool haveWrapped = false;
  int grade = 0;  // the wrapping model read best
  auto readLine = [&] {
    readAs(kOneLineTools, useBounds ? &lineBound : nullptr, lineRecords);
    haveLine = true;
  };
  // The wrapping readings below `floor` cannot matter: a model whose bound
  // stays under it is not read.
  auto readWrapped = [&](double floor) {
    for (int k = 0; k < 3; ++k) {
      const double reached = haveWrapped ? std::max(floor, wrapped[n].score) : floor;
      if (useBounds && wrapBound[k].total + slack < reached) continue;
      readAs(kWrappingTools[k], useBounds ? &wrapBound[k] : nullptr, candidate);
      if (!haveWrapped || candidate[n].score > wrapped[n].score) {
        wrapped.swap(candidate);
        grade = k;
      }
      haveWrapped = true;
    }
  };
  if (!useBounds) {
    readLine();
    readWrapped(-std::numeric_limits<double>::infinity());
  } else {
    const double wrapTop = std::max({wrapBound[0].total, wrapBound[1].total, wrapBound[2].total});
    if (wrapTop > lineBound.total) {
      readWrapped(-std::numeric_limits<double>::infinity());
      if (lineBound.total + slack >= wrapped[n].score - kDoubt) readLine();
    } else {
      readLine();
      readWrapped(lineRecords[n].score - kDoubt);
    }
  }
  // A reading not read falls short of the other by more than kDoubt.
  const bool wrapping = !haveLine || (haveWrapped && wrapped[n].score > lineRecords[n].score);
  // Which kind of tool drew the band is told by the columns alike; the
  // records of a wrapping tool's band then by its narrower columns too.
  std::vector<Best>& unwrapped = w.candidate;
  const bool narrowed = wrapping && anyNarrower;
  if (narrowed) readAs(kWrappingTools[grade], nullptr, unwrapped, true);
  // The first text line of each record of a reading.
  auto splitOf = [n](const std::vector<Best>& bestOf) {
    std::vector<uint32_t> split;
    for (uint32_t e = n; e > 0; e = bestOf[e].start) split.push_back(bestOf[e].start);
    std::reverse(split.begin(), split.end());
    return split;
  };
  std::vector<uint32_t> starts = splitOf(!wrapping ? lineRecords : narrowed ? unwrapped : wrapped);
  const std::vector<uint32_t> likeliest = starts;

  // The likeliest reading proposes; only continuations the drawing shows
  // are kept (see RecordSearch).
  // An ASCII grid not sized to its content was drawn by its author or by
  // pandoc, who wrap a value at any width.
  const bool wideEnough =
      context.mayHaveWrapped() || (context.asciiGrid && !w.sized);
  auto shownToContinue = [&](uint32_t j) {
    if (!wideEnough) return false;
    const uint8_t* here = &w.hasText[static_cast<size_t>(j) * columns];
    const uint8_t* above = &w.hasText[static_cast<size_t>(j - 1) * columns];
    const uint8_t* fit = &w.fitsAbove[static_cast<size_t>(j) * columns];
    // Every value on the line went on from the line above although its
    // next word did not fit there, in a column the tool narrowed (it
    // narrows the widest). Text under a blank cell, or in a column left
    // at its natural width, could as well be a record's value.
    bool wraps = false;
    for (size_t c = 0; c < columns; ++c) {
      if (here[c] == 0) continue;
      if (above[c] == 0 || fit[c] != 0 || narrower[c] != 0) return false;
      wraps = true;
    }
    return wraps;
  };
  // Keeps the continuations of a split (text-line starts) that the
  // drawing shows: where the same layout runs throughout (records of one
  // height, each with a first value on its first line only), or line by
  // line. A line with a first value starts a record unless shown otherwise.
  // True when the split is in doubt: a record of it could as well continue
  // the one above, and nothing tells which.
  auto keepShown = [&](std::vector<uint32_t>& split) {
    bool sameLayout = split.size() >= kFewestAlike;
    const uint32_t height = sameLayout ? split[1] - split[0] : 0;
    for (size_t k = 0; sameLayout && k < split.size(); ++k) {
      const uint32_t end = k + 1 < split.size() ? split[k + 1] : n;
      sameLayout = height >= 2 && end - split[k] == height;
      for (uint32_t j = split[k]; sameLayout && j < end; ++j) {
        sameLayout = (w.hasText[static_cast<size_t>(j) * columns] != 0) == (j == split[k]);
      }
    }
    if (sameLayout) return false;
    std::vector<uint32_t> shown;
    for (size_t k = 0; k < split.size(); ++k) {
      shown.push_back(split[k]);
      const uint32_t end = k + 1 < split.size() ? split[k + 1] : n;
      for (uint32_t j = split[k] + 1; j < end; ++j) {
        if (!shownToContinue(j)) shown.push_back(j);
      }
    }
    split.swap(shown);
    // Doubt: a record without a first value whose every value stands under
    // one on the line above, as the rest of that record's values would.
    for (size_t k = 1; k < split.size(); ++k) {
      const uint32_t j = split[k];
      if (j == 0 || text[j] != text[j - 1] + 1) continue;
      const uint8_t* here = &w.hasText[static_cast<size_t>(j) * columns];
      const uint8_t* above = &w.hasText[static_cast<size_t>(j - 1) * columns];
      bool couldContinue = here[0] == 0;
      for (size_t c = 1; couldContinue && c < columns; ++c) couldContinue = here[c] == 0 || above[c] != 0;
      // A tool that never wraps gives a value a further line only at a
      // line break in it: values of one record breaking on the same line
      // are far rarer than a record whose first value is empty (a NULL in
      // query output), so a line with two values or more is a record.
      if (context.neverWraps && w.textCells[j] >= 2) couldContinue = false;
      if (couldContinue) return true;
    }
    return false;
  };
  bool doubted = keepShown(starts);
  // A line whose every value goes on a word broken by a hyphen above
  // continues the record above (see brokenWordLines).
  for (size_t k = starts.size(); k-- > 1;) {
    const uint32_t j = starts[k];
    if (w.brokenWord[j] != 0) starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(k));
  }
  // A band whose values take several lines (a record read over more than
  // one) shows a tool that gives values further lines; there a line that
  // holds a first value alone, right under a first value, could as well be
  // that value's next line as a record whose other values are empty. Query
  // output, every line a record, gives no such reason for doubt, nor does
  // a key that counts up from the one above.
  bool manyLined = false;
  for (size_t k = 0; k < starts.size() && !manyLined; ++k) {
    manyLined = (k + 1 < starts.size() ? starts[k + 1] : n) > starts[k] + 1;
  }
  // Elsewhere a first value whose first word would not have fitted on the
  // line above leaves it as open, where the tool may have wrapped it, if
  // it looks like a wrapped value's rest (see Weighing::restLike): query
  // output's keys and names alone on their lines do not.
  for (size_t k = 1; !doubted && k < starts.size(); ++k) {
    const uint32_t j = starts[k];
    if (text[j] != text[j - 1] + 1) continue;
    if (!manyLined && (context.neverWraps || w.fitsAbove[static_cast<size_t>(j) * columns] != 0 || w.restLike[j] == 0)) {
      continue;
    }
    const uint8_t* here = &w.hasText[static_cast<size_t>(j) * columns];
    doubted = here[0] != 0 && here[-static_cast<std::ptrdiff_t>(columns)] != 0 && w.textCells[j] == 1 &&
              w.nextKey[j] == 0;
  }
  // Grid tables ruled by their authors: records only where the reading
  // shows where each starts, with a first value or with values no author
  // wrapped there (each under a blank cell, or short enough to have stood
  // on the line above). A band where two lines or more hold a first value
  // is a program's list of records, whatever the look of one line: it is
  // read as any other, that line in doubt.
  if (context.authorRuled && !w.sized) {
    bool records = starts.size() > 1;
    for (size_t k = 1; records && k < starts.size(); ++k) {
      const size_t at = static_cast<size_t>(starts[k]) * columns;
      if (w.hasText[at] != 0) continue;
      for (size_t c = 1; records && c < columns; ++c) {
        records = w.hasText[at + c] == 0 || w.hasText[at - columns + c] == 0 || w.fitsAbove[at + c] != 0;
      }
    }
    uint32_t firstValues = 0;
    for (uint32_t j = 0; j < n && firstValues < 2; ++j) firstValues += w.hasText[static_cast<size_t>(j) * columns];
    if (!records && firstValues < 2) return RecordReading{};
    doubted = doubted || !records;
  }
  // The records of text lines, and a record of each blank line.
  auto bandStarts = [&](const std::vector<uint32_t>& textStarts, std::vector<uint32_t>& out) {
    out.clear();
    size_t k = 0;
    for (uint32_t i = 0; i < lineCount; ++i) {
      const bool textStart = k < textStarts.size() && text[textStarts[k]] == i;
      if (textStart) ++k;
      // The first text line starts a record after blank records only.
      const bool first = i == text[0] && !edgeRecords;
      if (i == 0 || (textStart && !first) || blankRecord(i)) out.push_back(i);
    }
  };
  edgeRecords = edgeRecords || starts.size() == n;
  bandStarts(starts, reading.starts);
  std::vector<uint32_t> proposed;
  if (starts != likeliest) {
    bandStarts(likeliest, proposed);
    reading.likeliest = proposed.size();
  }
  // A count of the records under the table confirms the likeliest reading
  // where it gives that count.
  if (context.countedRecords != 0 && reading.starts.size() != context.countedRecords &&
      reading.likeliest == context.countedRecords) {
    // (psql marks every continuation it draws, so this only confirms.)
    reading.starts.swap(proposed);
    reading.likeliest = 0;
    doubted = false;
  }

  // Doubt: the two kinds of tool read the band differently, neither
  // reading is much likelier than the other, and what the drawing shows of
  // each differs.
  if (haveLine && haveWrapped && std::fabs(wrapped[n].score - lineRecords[n].score) < kDoubt) {
    std::vector<uint32_t> otherStarts = splitOf(wrapping ? lineRecords : wrapped);
    keepShown(otherStarts);
    // A record of the other reading that the drawing shows to continue the
    // one above is no reading the drawing leaves open.
    for (size_t k = otherStarts.size(); k-- > 1;) {
      if (otherStarts[k] == otherStarts[k - 1] + 1 && shownToContinue(otherStarts[k]) &&
          std::find(starts.begin(), starts.end(), otherStarts[k]) == starts.end()) {
        otherStarts.erase(otherStarts.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    reading.uncertain = otherStarts != starts;
  }
  reading.uncertain = reading.uncertain || doubted;
  return reading;
}

// Bands whose readings are remembered: at most this many figures (text
// lines times cells), the bands of short records a log of small tables
// repeats, and this many bands at once.
constexpr size_t kRememberedFigures = 256;
constexpr size_t kRememberedBands = 32;

struct ReadingMemory {
  std::vector<uint32_t> figures;  // the band being read, in the form kept
  RememberedReading kept[kRememberedBands];
  size_t held = 0;
  size_t next = 0;  // the one a new band takes, oldest first
};

// The figures that decide a band's reading, in `out`: false when the band
// has too many to be remembered.
bool decidingFigures(const std::vector<BandCell>& cells, uint32_t lineCount, const BandContext& context,
                     const Weighing& w, std::vector<uint32_t>& out) {
  const size_t columns = cells.size();
  const size_t n = w.text.size();
  if (n * columns > kRememberedFigures) return false;
  out.resize(5 + n + n * columns + columns);
  uint32_t* figure = out.data();
  *figure++ = lineCount;
  *figure++ = static_cast<uint32_t>(columns);
  *figure++ = static_cast<uint32_t>(n);
  *figure++ = (context.neverWraps ? 1u : 0u) | (context.authorRuled ? 2u : 0u) | (context.mayHaveWrapped() ? 4u : 0u) |
              (context.asciiGrid ? 8u : 0u) | (w.sized ? 16u : 0u);
  *figure++ = context.countedRecords;
  figure = std::copy(w.text.begin(), w.text.end(), figure);
  // Blank lines are the lines between text lines; the figures of the text
  // lines, a cell's two in two bits; the narrower columns, as the weighing
  // finds them.
  // (A line that goes on a broken word is told in its first cell's.)
  for (size_t k = 0; k < n * columns; ++k) *figure++ = w.hasText[k] | (w.fitsAbove[k] << 1);
  uint32_t* const textFigures = figure - n * columns;
  for (size_t j = 0; j < n; ++j) {
    textFigures[j * columns] |= (w.brokenWord[j] << 2) | (w.nextKey[j] << 3) | (w.restLike[j] << 4);
  }
  markNarrowerColumns(cells, figure);
  return true;
}

// The reading kept for a band laid out as this one, or the place for its
// reading once weighed (none yet in it); nullptr for a band too large to
// be remembered.
RememberedReading* rememberedReading(const std::vector<BandCell>& cells, uint32_t lineCount,
                                     const BandContext& context, Weighing& w) {
  thread_local ReadingMemory memory;
  if (!decidingFigures(cells, lineCount, context, w, memory.figures)) return nullptr;
  uint64_t hash = 0;
  for (const uint32_t figure : memory.figures) hash = (hash ^ figure) * 0x100000001B3ull;
  for (size_t k = 0; k < memory.held; ++k) {
    if (memory.kept[k].hash == hash && memory.kept[k].figures == memory.figures) return &memory.kept[k];
  }
  RememberedReading& slot = memory.kept[memory.next];
  slot.reading.reset();
  slot.hash = hash;
  slot.figures.swap(memory.figures);
  memory.next = (memory.next + 1) % kRememberedBands;
  memory.held = std::max(memory.held, memory.next == 0 ? kRememberedBands : memory.next);
  return &slot;
}

}  // namespace

std::vector<std::u32string> joinMarkedLines(const std::vector<std::u32string>& lines, bool asciiMarks, bool padded) {
  std::vector<std::u32string> joined;
  bool wrapping = false;  // the last line ended with a wrap mark
  const size_t skipped = padded ? 1 : 0;  // the left mark's column of a wrapped line
  for (const std::u32string& line : lines) {
    std::u32string text = line;
    if (padded && wrapping && startsWithWrapMark(text, asciiMarks)) text[0] = U' ';
    bool wrapNext = false;
    if (endsWithMark(text, asciiMarks)) {
      wrapNext = isWrapMark(text.back(), asciiMarks);
      text.back() = U' ';
    }
    if (wrapping && !joined.empty()) {
      // The value went on without a break: the columns after the left mark
      // follow those before the right one directly.
      std::u32string& last = joined.back();
      last.pop_back();  // where the mark stood
      last.append(text, std::min(skipped, text.size()), std::u32string::npos);
    } else {
      joined.push_back(std::move(text));
    }
    wrapping = wrapNext;
  }
  return joined;
}

namespace {

// Whether a block of a band drawn with spaces, its lines from `firstLine` on
// parted at `starts` by the table's layout, marks a value that goes on: psql
// sets its marks in the column after each of `cells`, on its right border,
// on a line the next one continues.
bool marksAfterCells(BandSource& source, const std::vector<Rect>& cells, uint32_t firstLine, uint32_t count,
                     const std::vector<uint32_t>& starts, bool ascii) {
  thread_local std::u32string columns;
  size_t s = 0;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    while (s < starts.size() && starts[s] <= i) ++s;
    if (s < starts.size() && starts[s] == i + 1) continue;  // the next line is a record of its own
    for (const Rect& cell : cells) {
      source.cellWithBorder(firstLine + i, cell, columns);
      const char32_t c = columns.back();
      if (isLineBreakMark(c, ascii) || isWrapMark(c, ascii)) return true;
    }
  }
  return false;
}

// The same for one record, its lines from `first` to before `last`: only a
// record with a marked line is read again for its marks.
bool recordMarkedAfterCells(BandSource& source, const std::vector<Rect>& cells, uint32_t first, uint32_t last,
                            bool ascii) {
  const std::vector<uint32_t> one{0};
  return last > first + 1 && marksAfterCells(source, cells, first, last - first, one, ascii);
}

// Whether psql's count of records under the table (`counted`, 0 when none
// is read for the block) gives the lie to the parting of a table drawn with
// spaces (`settled`): old-ascii's border 0 marks no continuation, so each
// of its lines would be a record. The weighed reading, split into as many
// records as counted, stands then, in doubt.
bool countDenies(uint32_t counted, const std::vector<uint32_t>& settled, RecordReading& weighed) {
  if (counted == 0 || settled.size() == counted) return false;
  weighed.uncertain = true;
  return true;
}

}  // namespace

// Lines of a band read at once; longer bands are read block by block.
constexpr uint32_t kBlockLines = 4096;

// The records a band above a one-line last band must hold for that band to
// be taken as a footer rather than the last of records ruled one by one.
constexpr size_t kFewestAboveFooter = 3;

// Whether a band, the interiors of `cells`, holds one line of text as a
// footer does: alone, or amid as many blank lines above as below it (the
// vertical padding a tool gives every row).
bool oneTextLine(BandSource& source, const std::vector<Rect>& cells) {
  if (cells.empty()) return false;
  const uint32_t lines = cells.front().bottom - cells.front().top - 1;
  if (lines == 1) return true;
  if (lines % 2 == 0 || lines > 5) return false;
  std::u32string raw;
  for (uint32_t i = 0; i < lines; ++i) {
    bool text = false;
    for (const Rect& r : cells) {
      source.columns(r.top + 1 + i, r.left + 1, r.right - r.left - 1, raw);
      text = text || std::any_of(raw.begin(), raw.end(), [](char32_t c) { return !blankColumn(c); });
    }
    if (text != (i == lines / 2)) return false;
  }
  return true;
}

// How the records pass reads each band of a table, decided here once for
// planRows and for the streaming path alike.
struct BandPolicy {
  uint32_t drawnRows = 0;
  bool header = false;        // the table has a header (two bands or more)
  uint32_t headerBands = 0;   // its first bands, one row each whatever their lines
  uint32_t bodyBands = 0;
  bool footer = false;  // the body's last band may be a footer
  bool authorRuled = false;

  bool headerBand(uint32_t y) const { return y < headerBands; }
  // (An author who rules a grid's rows rules its last one too.)
  bool beforeFooter(uint32_t y) const { return footer && y + 2 == drawnRows && !authorRuled; }
  // A table rules every record when its body has several bands, but for
  // a band above a footer.
  bool ruled(uint32_t y) const { return bodyBands >= 2 && !beforeFooter(y); }
  // psql counts its records under the table, whose body is one band.
  bool countedUnder(uint32_t y) const { return header && y == headerBands && bodyBands == 1; }
  // (Records the drawing shows or not: a band that reads as one record
  // and parts into more only for want of evidence is no list of them.)
  bool tooFewAboveFooter(uint32_t y, size_t likeliest) const { return beforeFooter(y) && likeliest <= 1; }
  // A band above a footer whose likeliest reading holds two records: a
  // list of two under rich's footer, or one record of two lines in a
  // table that rules each; nothing tells which, so the records are kept
  // apart and named.
  bool footerInDoubt(uint32_t y, size_t likeliest) const {
    return beforeFooter(y) && likeliest > 1 && likeliest < kFewestAboveFooter;
  }
  bool headerInDoubt(uint32_t y, size_t likeliest) const {
    return headerBand(y) && drawnRows == 2 && likeliest >= kFewestAboveFooter;
  }
  // The band is one row, however many records it reads as.
  bool oneRow(uint32_t y, size_t likeliest) const { return headerBand(y) || tooFewAboveFooter(y, likeliest); }
};

// How a band's reading came about, gathered over its blocks.
struct BandGrounds {
  bool headerBand = false;  // the header's names, one row however many lines
  bool counted = false;     // psql's count under the table gave a record per line
  bool doubted = false;     // the weighing or the format left a boundary open
  bool footerInDoubt = false;
  // A header band over a single band of one line that reads as three
  // records or more: rich's body over its footer, drawn without a header,
  // as likely as names wrapped over several lines.
  bool headerInDoubt = false;
};

// The one judgement of whether a band's reading is warned of. Every way
// the pass parts a band into records or keeps its lines together ends
// here: a reading stands unnamed only where the drawing gives positive
// evidence for it (rules around every record, a header's band, marks, a
// count under the table, a format's own way of parting records, padding
// alike, a wrap shown on the line); whatever it leaves open was read as
// separate records, and is warned of, never merged in silence.
bool warnOfReading(const BandGrounds& grounds) {
  if (grounds.headerBand) return grounds.headerInDoubt;
  if (grounds.counted) return false;
  return grounds.doubted || grounds.footerInDoubt;
}

// `headerRows`: the header rows the table's drawing or settings name.
BandPolicy bandPolicy(uint32_t drawnRows, uint32_t headerRows, bool footer, bool authorRuled) {
  BandPolicy policy;
  policy.drawnRows = drawnRows;
  policy.header = drawnRows >= 2;
  policy.headerBands = policy.header ? std::min(headerRows, drawnRows - 1) : 0;
  policy.bodyBands = drawnRows - policy.headerBands;
  policy.footer = footer;
  policy.authorRuled = authorRuled;
  return policy;
}

// A body of two bands, the second of one line, may be a footer under a
// band of many records (rich's show_footer): the first band is read
// unruled, and its reading stands when it finds at least three. `lastBand`
// holds the interiors of the last band's cells.
BandPolicy bandPolicy(uint32_t drawnRows, uint32_t headerRows, BandSource& source, const std::vector<Rect>& lastBand,
                      bool authorRuled) {
  BandPolicy policy = bandPolicy(drawnRows, headerRows, false, authorRuled);
  policy.footer = policy.bodyBands == 2 && oneTextLine(source, lastBand);
  return policy;
}

// The N of a psql "(N rows)" (or "(1 row)") line, or 0.
uint32_t countedRecords(const std::string& line) {
  if (line.size() < 7 || line[0] != '(') return 0;
  uint64_t n = 0;
  size_t k = 1;
  while (k < line.size() && k < 12 && line[k] >= '0' && line[k] <= '9') n = n * 10 + static_cast<uint64_t>(line[k++] - '0');
  if (k == 1 || n > UINT32_MAX) return 0;
  const std::string_view rest = std::string_view(line).substr(k);
  const bool matches = rest.substr(0, 6) == " rows)" || (n == 1 && rest.substr(0, 5) == " row)");
  return matches ? static_cast<uint32_t>(n) : 0;
}

// The records psql counts under a table whose bottom border is line
// `bottom`: on the line after it, or on that line itself where the frame
// has no bottom edge; 0 when there is no count.
uint32_t countUnder(BandSource& source, uint32_t bottom) {
  const uint32_t below = countedRecords(source.lineAfter(bottom));
  return below != 0 ? below : countedRecords(source.lineAfter(bottom - 1));
}

bool BandSource::cellLine(const Rect& border, uint32_t line, bool trim, std::u32string& text) {
  std::u32string columnsRead;
  columns(line, border.left + 1, border.right > border.left + 1 ? border.right - border.left - 1 : 0, columnsRead);
  std::u32string kept;
  for (char32_t c : columnsRead) {
    if (c != kWideTail) kept.push_back(c == kEndOfSource ? U' ' : c);
  }
  const size_t first = kept.find_first_not_of(U' ');
  if (first == std::u32string::npos) {
    if (!trim) text += kept;
    return false;
  }
  text += trim ? kept.substr(first, kept.find_last_not_of(U' ') - first + 1) : kept;
  return true;
}

std::string SourceTextBands::lineAfter(uint32_t line) {
  const LineIndex& index = text_.index();
  // A table drawn with spaces has the line after its body for its bottom
  // border: that line is the one after the table.
  const bool spacedBottom =
      line > 0 && line < index.lineCount() && index.lines[line].width != 0 && text_.inRangeMap(line - 1);
  if (spacedBottom) {
    char bytes[32];
    const size_t n = source_.readAt(index.lines[line].offset, reinterpret_cast<uint8_t*>(bytes), sizeof bytes);
    return std::string(bytes, n);
  }
  if (line + 1 >= index.lineCount() || index.lines[line + 1].width != 0) return {};
  char bytes[32];
  const size_t n = source_.readAt(index.lines[line + 1].offset, reinterpret_cast<uint8_t*>(bytes), sizeof bytes);
  return std::string(bytes, n);
}

void SourceTextBands::columns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) {
  mappedColumns(line, column, width, false, out);
}

void SourceTextBands::uncutColumns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) {
  mappedColumns(line, column, width, true, out);
}

void SourceTextBands::mappedColumns(uint32_t line, uint32_t column, uint32_t width, bool uncut, std::u32string& out) {
  if (column > 0 && text_.inRangeMap(line)) {
    // A line of a table drawn with spaces whose borders stand elsewhere
    // than its rule draws them (a word across a gap, text from the first
    // column): its own columns, cut or padded to the cell's width.
    const uint32_t left = text_.mapColumn(line, column - 1) + 1;
    const uint32_t right = text_.mapColumn(line, column + width);
    if (left != column || right != column + width) {
      plainColumns(line, left, right >= left ? right - left : 0, out);
      if (!uncut || out.size() < width) out.resize(width, U' ');
      return;
    }
  }
  plainColumns(line, column, width, out);
}

char32_t SourceTextBands::columnAt(uint32_t line, uint32_t column) {
  // One of a line's first columns (a table's corner, its first junction)
  // is read from the line's first bytes when each of them is a column,
  // without the line being decoded.
  constexpr uint32_t kFirstColumns = 8;
  if (column < kFirstColumns && !text_.inRangeMap(line)) {
    char32_t begins[kFirstColumns];
    if (text_.plainPrefix(line, column + 1, begins) == column + 1) return begins[column];
  }
  return BandSource::columnAt(line, column);
}

void SourceTextBands::plainColumns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) {
  // The line the reader decoded last serves as well as the source's cache,
  // and is there when the pass reads a line's cells before its columns.
  if (reader_.preparedColumns(line, column, width, out)) return;
  const uint32_t lineWidth = text_.index().lines[line].width;
  if (lineWidth <= kWholeLineColumns) {
    // The pass looks at a few columns of each table's border lines, which
    // the reader does not read: such a line is decoded whole, once, and
    // kept while the table's other looks come.
    WholeLine* whole = nullptr;
    for (WholeLine& kept : wholeLines_) {
      if (kept.line == line) whole = &kept;
    }
    if (whole == nullptr) {
      whole = &wholeLines_[nextWholeLine_++ % kKeptLines];
      whole->line = line;
      text_.readLine(line, whole->columns, zeroWidth_);
    }
    const uint32_t onLine = column < lineWidth ? std::min(width, lineWidth - column) : 0;
    out.assign(whole->columns.data() + (onLine > 0 ? column : 0), onLine);
    out.append(width - onLine, U' ');
    return;
  }
  out.assign(width, U' ');
  for (uint32_t k = 0; k < width && column + k < lineWidth;) {
    uint32_t count = 0;
    const char32_t* run = text_.span(column + k, line, count);
    count = std::min(count, width - k);
    std::copy(run, run + count, out.begin() + k);
    k += count;
  }
}

void SourceTextBands::cellWithBorder(uint32_t line, const Rect& border, std::u32string& out) {
  uint32_t left = border.left + 1;
  uint32_t right = border.right;
  if (text_.inRangeMap(line)) {
    // (A first column's left border before the line's start maps to the
    // column before column 0.)
    left = text_.mapColumn(line, border.left) + 1;
    right = text_.mapColumn(line, border.right);
  }
  plainColumns(line, left, right >= left ? right - left + 1 : 0, out);
}

const char32_t* SourceTextBands::wholeLine(uint32_t line, uint32_t& width) {
  // A line whose columns columns() maps elsewhere is left to it.
  if (text_.inRangeMap(line)) return nullptr;
  return reader_.preparedLine(line, width);
}

bool SourceTextBands::cellLine(const Rect& border, uint32_t line, bool, std::u32string& text) {
  // The reader trims as it was made to; the run makes it with the pass's
  // setting.
  return reader_.readLineOf(border, line, text);
}

namespace {

// The looks tableContext() takes at a table's lines: a few columns each of
// its top line, its header line and its header rule. Where columns() gives
// each column as it stands, such a line is read once across the table and
// each look is cut from it, rather than the source being asked again for
// every look.
class TableLooks {
 public:
  // The lines read, kept for the next table's looks: a document of many
  // small tables asks them of each.
  struct Room {
    static constexpr size_t kLines = 3;
    uint32_t lines[kLines];
    std::u32string columns[kLines];
    std::u32string asked;  // a look that no kept line serves
  };

  TableLooks(BandSource& source, uint32_t left, uint32_t right, Room& room)
      : source_(source), left_(left), right_(right), room_(room) {
    for (uint32_t& line : room_.lines) line = UINT32_MAX;
  }

  // What source.columns() gives for these columns, until the next look.
  std::u32string_view columns(uint32_t line, uint32_t column, uint32_t width) {
    const bool inside = column >= left_ && column <= right_ && width <= right_ - column + 1;
    if (!inside || !source_.columnsStandAlone(line)) {
      source_.columns(line, column, width, room_.asked);
      return room_.asked;
    }
    size_t k = 0;
    while (k < Room::kLines && room_.lines[k] != line) ++k;
    if (k == Room::kLines) {
      k = next_++ % Room::kLines;
      room_.lines[k] = line;
      source_.columns(line, left_, right_ - left_ + 1, room_.columns[k]);
    }
    return std::u32string_view(room_.columns[k]).substr(column - left_, width);
  }

  // What source.columns() gives for this one column: cut from a line read
  // already, else looked at alone when it is one of the line's first few
  // (the source may read it without decoding the line), else read with
  // the line across the table.
  char32_t at(uint32_t line, uint32_t column) {
    for (size_t k = 0; k < Room::kLines; ++k) {
      if (room_.lines[k] == line && column >= left_ && column <= right_) return room_.columns[k][column - left_];
    }
    if (column < kFirstColumns) return source_.columnAt(line, column);
    return columns(line, column, 1)[0];
  }

 private:
  static constexpr uint32_t kFirstColumns = 8;
  BandSource& source_;
  uint32_t left_;
  uint32_t right_;
  Room& room_;
  size_t next_ = 0;
};

// Whether the header names stand centred over their columns, on one line:
// each with as many blank columns before it as after (give or take one),
// and at least one with more than a column of padding on both sides, which
// no other alignment leaves.
bool centredHeader(const std::vector<DrawnCell>& cells, TableLooks& source) {
  bool evident = false;
  for (const DrawnCell& cell : cells) {
    if (cell.row != 0) continue;
    const Rect& r = cell.source;
    if (r.bottom != r.top + 2 || r.right < r.left + 2) return false;
    // A frame without an outer edge draws a blank there: the edge's column
    // is the name's padding.
    const std::u32string_view name = source.columns(r.top + 1, r.left, r.right - r.left + 1);
    const bool openLeft = blankColumn(name.front());
    const bool openRight = blankColumn(name.back());
    const std::u32string_view inner = name.substr(1, name.size() - 2);
    const size_t first = inner.find_first_not_of(U' ');
    if (first == std::u32string_view::npos) return false;
    const size_t before = first + (openLeft ? 1 : 0);
    const size_t after = inner.size() - 1 - inner.find_last_not_of(U' ') + (openRight ? 1 : 0);
    if (before > after + 1 || after > before + 1) return false;
    evident = evident || (before >= 2 && after >= 2);
  }
  return evident;
}

}  // namespace

BandContext tableContext(uint32_t drawnRows, const std::vector<DrawnCell>& cells, BandSource& whole) {
  BandContext context;
  if (cells.empty()) return context;
  uint32_t left = UINT32_MAX;
  uint32_t right = 0;
  for (const DrawnCell& cell : cells) {
    left = std::min(left, cell.source.left);
    right = std::max(right, cell.source.right);
  }
  thread_local TableLooks::Room room;
  TableLooks source(whole, left, right, room);
  // A frame without an outer edge still took the console's columns there.
  const uint32_t line = cells.front().source.top + 1;
  uint32_t width = right - left + 1;
  context.openLeft = blankColumn(source.at(line, left));
  context.openRight = blankColumn(source.at(line, right));
  context.tableWidth = width + (context.openLeft ? 1 : 0) + (context.openRight ? 1 : 0);
  {
    // (A name's header cell is the border around its text: the first
    // one's line is the table's top edge.)
    const char32_t name = source.at(line, left + 2);
    context.namesInEdge = source.at(line, left) == U'┌' && source.at(line, left + 1) == U'─' && !blankColumn(name) &&
                          !(name >= kBoxFirst && name <= kBoxLast);
  }
  if (drawnRows < 2) {
    // No header: its names take no room in any column.
    context.asciiGrid = source.at(cells.front().source.top, cells.front().source.left) == U'+';
    context.namedColumns = cells.size() <= BandContext::kNamedColumns ? static_cast<uint8_t>(cells.size()) : 0;
    return context;
  }
  // A header rule of "=", across every header cell that ends on it.
  bool equals = false;
  bool others = false;
  for (const DrawnCell& cell : cells) {
    if (cell.row != 0 || cell.rowspan != 1 || cell.source.right <= cell.source.left + 1) continue;
    const std::u32string_view rule =
        source.columns(cell.source.bottom, cell.source.left + 1, cell.source.right - cell.source.left - 1);
    const bool all = std::all_of(rule.begin(), rule.end(), [](char32_t c) { return c == U'='; });
    (all ? equals : others) = true;
  }
  context.authorRuled = equals && !others;
  // Tools that never wrap a value: known by their drawings. Header names
  // centred over their columns, on one line, are how sqlite3 and psql draw
  // them (psql marks what it wraps); sqlite3, in a light frame, also rules
  // every record or none, so its ruled bodies hold one record a band.
  // tabulate's fancy frames (a double rule in a light frame, "╒") never
  // wrap; Markdown pipe tables ("|" at the header rule's junctions) never
  // continue a row.
  const char32_t corner = source.at(cells.front().source.top, cells.front().source.left);
  const bool centred = centredHeader(cells, source);
  const bool lightFrame = corner == U'┌' || corner == U'+';
  const DrawnCell& first = cells.front();
  const char32_t junction = source.at(first.source.bottom, first.source.right);
  const bool pipes = junction == U'|' && first.row == 0;
  // tabulate's "psql" grid rules its header between bars, "|---+---|",
  // under a top edge with junctions; rich's ASCII box, which wraps, draws
  // the same rule under an unbroken top edge.
  const bool tabulateGrid = corner == U'+' && first.source.right < right &&
                            source.at(first.source.top, first.source.right) == U'+' &&
                            source.at(first.source.bottom, first.source.left) == U'|';
  context.neverWraps = centred || corner == U'╒' || pipes || tabulateGrid;
  // (A header rule that starts with a bar, "|---+", is tabulate's or
  // rich's, which size their columns as they like.)
  context.asciiGrid = corner == U'+' && !centred && source.at(first.source.bottom, first.source.left) == U'+';
  // The header names' lengths, for a one-line header of few cells, where
  // a grid is read by its sizes (kept on the stack: a log of many small
  // tables reads a context for each).
  std::pair<uint32_t, uint16_t> names[BandContext::kNamedColumns];  // column, length
  size_t named = 0;
  bool oneLine = context.authorRuled || context.asciiGrid;
  for (const DrawnCell& cell : cells) {
    if (cell.row != 0) continue;
    const Rect& r = cell.source;
    oneLine = oneLine && cell.rowspan == 1 && r.bottom == r.top + 2 && r.right >= r.left + 2 &&
              named < BandContext::kNamedColumns;
    if (!oneLine) break;
    const std::u32string_view name = trimSpaces(source.columns(r.top + 1, r.left + 1, r.right - r.left - 1));
    names[named++] = {cell.column, static_cast<uint16_t>(std::min<size_t>(name.size(), UINT16_MAX))};
  }
  if (oneLine) {
    std::sort(names, names + named);
    for (size_t k = 0; k < named; ++k) context.nameLengths[k] = names[k].second;
    context.namedColumns = static_cast<uint8_t>(named);
  }
  // Body bands of several lines (a top-five list ruled after its medals has
  // no band of one line).
  bool several = false;
  // A body band of one line above the body's last band: a record ruled off
  // alone (a last band of one line may be a footer under a group).
  bool ruledAlone = false;
  for (const DrawnCell& cell : cells) {
    if (cell.row == 0 || cell.rowspan != 1) continue;
    several = several || cell.source.bottom - cell.source.top - 1 > 1;
    ruledAlone = ruledAlone || (cell.source.bottom == cell.source.top + 2 && cell.row + 1 < drawnRows);
  }
  context.groupedBody = several && !(centred && lightFrame);
  context.ruledOneByOne = several && ruledAlone;
  return context;
}

RowPlan planRows(uint32_t drawnRows, const std::vector<DrawnCell>& cells, RowsMode mode, BandSource& source,
                 bool asciiMarks, uint32_t headerRows, const std::vector<bool>& joinedBands) {
  RowPlan plan;
  plan.starts.assign(drawnRows, std::vector<uint32_t>{0});
  plan.marks.assign(drawnRows, false);
  plan.firstLine.assign(drawnRows, 0);
  plan.firstOutputRow.assign(drawnRows + 1, 0);
  if (mode != RowsMode::kDrawn) {
    // The cells of each band that span it alone, left to right.
    std::vector<std::vector<const DrawnCell*>> bands(drawnRows);
    for (const DrawnCell& cell : cells) {
      if (cell.rowspan == 1 && cell.row < drawnRows && cell.source.bottom > cell.source.top + 1) {
        bands[cell.row].push_back(&cell);
      }
    }
    std::vector<Rect> last;
    if (drawnRows > 0) {
      for (const DrawnCell* cell : bands[drawnRows - 1]) last.push_back(cell->source);
    }
    std::vector<BandCell> texts;
    const BandContext context = tableContext(drawnRows, cells, source);
    const BandPolicy policy = bandPolicy(drawnRows, headerRows, source, last, context.authorRuled);
    std::vector<uint32_t> settled;
    std::vector<Rect> bandRects;
    for (uint32_t y = 0; y < drawnRows; ++y) {
      std::vector<const DrawnCell*>& band = bands[y];
      if (band.empty()) continue;
      std::stable_sort(band.begin(), band.end(),
                       [](const DrawnCell* a, const DrawnCell* b) { return a->column < b->column; });
      const uint32_t top = band.front()->source.top;
      const uint32_t lineCount = band.front()->source.bottom - top - 1;
      plan.firstLine[y] = top + 1;
      // A band of one line is one row in every mode, and has no line for a
      // mark to continue on.
      if (lineCount < 2) continue;
      if (mode == RowsMode::kLines) {
        for (uint32_t i = 1; i < lineCount; ++i) plan.starts[y].push_back(i);
        continue;
      }
      if (y < joinedBands.size() && joinedBands[y]) continue;
      const bool ruled = policy.ruled(y);
      // A long band is read in blocks, each from a record's first line, so
      // memory stays bounded and time linear: a block's reading is kept up
      // to its last record that starts within kBlockLines, and the next
      // block begins there.
      RecordReading reading;
      reading.starts.clear();
      texts.resize(band.size());
      // psql counts its records under the table; read in one block, the
      // band's split must give that count.
      const uint32_t counted = policy.countedUnder(y) ? countUnder(source, top + lineCount + 1) : 0;
      BandContext bandContext = context;
      bandContext.countedRecords = lineCount <= kBlockLines + kMaxRecordLines ? counted : 0;
      bandContext.overOneLineBand = policy.footer && y + 2 == drawnRows;
      size_t likeliest = 0;  // records the blocks' likeliest readings hold
      for (uint32_t begin = 0; begin < lineCount;) {
        const uint32_t end = lineCount - begin > kBlockLines + kMaxRecordLines ? begin + kBlockLines + kMaxRecordLines
                                                                                 : lineCount;
        // Line by line across the band's cells, so each line of the source
        // is read once rather than once per cell.
        for (size_t c = 0; c < band.size(); ++c) texts[c].lines.resize(end - begin);
        for (uint32_t i = begin; i < end; ++i) {
          for (size_t c = 0; c < band.size(); ++c) {
            const Rect& r = band[c]->source;
            source.columns(top + 1 + i, r.left + 1, r.right - r.left - 1, texts[c].lines[i - begin]);
          }
        }
        // psql, the tool that marks in ASCII, never rules inside its body:
        // in a ruled table a "+" or "." at a cell's edge is the value's own.
        RecordReading block = findRecords(texts, end - begin, ruled, asciiMarks && !ruled, {}, bandContext);
        bool settledInDoubt = false;
        if (source.settledRecords(top + 1 + begin, end - begin, settled, settledInDoubt) &&
            !countDenies(bandContext.countedRecords, settled, block)) {
          // The format's own parting, with what it leaves open; its marks
          // stand after the cells.
          block.starts = settled;
          block.uncertain = settledInDoubt;
          block.likeliest = 0;
          bandRects.clear();
          for (const DrawnCell* cell : band) bandRects.push_back(cell->source);
          block.marks = marksAfterCells(source, bandRects, top + 1 + begin, end - begin, settled, asciiMarks);
          plan.marksAfterCells = true;
        }
        reading.marks = reading.marks || block.marks;
        reading.uncertain = reading.uncertain || block.uncertain;
        likeliest += block.likeliestRecords();
        uint32_t next = end;
        if (end < lineCount) {
          // The last record that starts within the block's own lines; a
          // record longer than the block ends the block where it ends.
          for (uint32_t start : block.starts) {
            if (start > 0 && start <= kBlockLines) next = begin + start;
          }
        }
        for (uint32_t start : block.starts) {
          if (begin + start < next) reading.starts.push_back(begin + start);
        }
        begin = next;
      }
      reading.likeliest = likeliest;
      BandGrounds grounds;
      grounds.doubted = reading.uncertain;
      // psql counts its records under the table; without marks, each of
      // its lines is then one.
      if (!reading.marks && counted == lineCount) {
        reading.starts.resize(lineCount);
        for (uint32_t i = 0; i < lineCount; ++i) reading.starts[i] = i;
        grounds.counted = true;
      }
      if (policy.tooFewAboveFooter(y, reading.likeliestRecords())) {
        const bool marks = reading.marks;
        reading = RecordReading{};
        reading.marks = marks;
        grounds.doubted = false;
      }
      grounds.footerInDoubt = policy.footerInDoubt(y, reading.likeliestRecords());
      grounds.headerBand = policy.headerBand(y);
      grounds.headerInDoubt = policy.headerInDoubt(y, reading.likeliestRecords());
      plan.marks[y] = reading.marks;
      // The header band stays one row; its marks still count.
      if (policy.headerBand(y)) {
        plan.uncertain = plan.uncertain || warnOfReading(grounds);
        continue;
      }
      plan.starts[y] = std::move(reading.starts);
      plan.uncertain = plan.uncertain || warnOfReading(grounds);
    }
  }
  for (uint32_t y = 0; y < drawnRows; ++y) {
    plan.firstOutputRow[y + 1] = plan.firstOutputRow[y] + static_cast<uint32_t>(plan.starts[y].size());
  }
  return plan;
}

RecordsPass::RecordsPass(TableRenderer& next, BandSource& source, RowsMode mode, bool trim)
    : next_(next), source_(source), mode_(mode), trim_(trim) {}

Result RecordsPass::beginTable(const TableStructure& drawn, const std::u32string* caption, uint32_t table) {
  drawnCells_.clear();
  const auto firstDrawn =
      std::find_if(drawn.elements.begin(), drawn.elements.end(), [](const TableElement& e) { return e.drawn; });
  // psql's ASCII marks are read only in a frame drawn in ASCII, whose
  // corners are "+": the first cell's top-left one, or, in a frame without
  // an outer edge, its bottom-right one, the header rule's first junction.
  bool ascii = false;
  if (firstDrawn != drawn.elements.end()) {
    const Rect& first = firstDrawn->source;
    ascii = source_.columnAt(first.top, first.left) == U'+';
    if (!ascii) {
      const char32_t junction = source_.columnAt(first.bottom, first.right);
      ascii = junction == U'+';
      // psql's border 0 in ASCII: a header rule of "-" with a gap of one
      // space where the first column ends.
      if (junction == U' ' && first.right > first.left + 1) {
        ascii = source_.columnAt(first.bottom, first.right - 1) == U'-' &&
                source_.columnAt(first.bottom, first.right + 1) == U'-';
      }
    }
  }
  // Cells joined below the first band come from grids drawn by hand or by
  // document tools, which draw such a band row by row: the bands a joined
  // cell lies in or crosses are rows as drawn. The table's other bands may
  // still hold records (a price list's items over a total whose label
  // joins columns), and are read as any band is. (A title over the whole
  // box joins only the first band.)
  joinedBands_.assign(drawn.rows, false);
  bool joinedBody = false;
  for (const TableElement& e : drawn.elements) {
    if (!e.drawn || e.row + e.rowspan <= 1 || (e.rowspan == 1 && e.colspan == 1)) continue;
    joinedBody = true;
    for (uint32_t y = e.row; y < e.row + e.rowspan && y < drawn.rows; ++y) joinedBands_[y] = true;
  }
  tableMode_ = mode_;
  asciiMarks_ = ascii;
  marksAfterCells_ = false;
  if (mode_ != RowsMode::kDrawn && joinedBody && barsInsideJoinedCell(drawn)) {
    doubts_.push_back({table, drawn.firstLine, drawn.lastLine});
  }
  // Bands whose cells have one line each are one row each in every mode,
  // with no line for a mark to continue on: such a table (a huge grid of
  // tiny cells among them) goes on as it came, neither planned nor
  // streamed, with no copy of its cells beside its plan.
  const bool oneLineBands = std::none_of(drawn.elements.begin(), drawn.elements.end(), [](const TableElement& e) {
    return e.drawn && e.rowspan == 1 && e.source.bottom > e.source.top + 2;
  });
  if (oneLineBands) {
    streamed_ = false;
    passThrough_ = true;
    return next_.beginTable(drawn, caption, table);
  }
  streamed_ = !wholeTables_ && !joinedBody && tableMode_ != RowsMode::kDrawn && drawn.rows > 0 && streamable(drawn);
  drawnCells_.reserve(drawn.elements.size());
  for (const TableElement& e : drawn.elements) {
    if (e.drawn) drawnCells_.push_back({e.row, e.rowspan, e.column, e.source});
  }
  if (streamed_) return beginStreamed(drawn, caption, table);
  plan_ = planRows(drawn.rows, drawnCells_, tableMode_, source_, ascii, drawn.headerBands, joinedBands_);
  marksAfterCells_ = plan_.marksAfterCells;
  if (plan_.uncertain) doubts_.push_back({table, drawn.firstLine, drawn.lastLine});
  // Rows as drawn and no marks: the table goes on as it came.
  passThrough_ = plan_.outputRows() == drawn.rows &&
                 std::find(plan_.marks.begin(), plan_.marks.end(), true) == plan_.marks.end();
  if (passThrough_) return next_.beginTable(drawn, caption, table);

  out_.rows = plan_.outputRows();
  out_.rowsKnown = true;
  out_.columns = drawn.columns;
  out_.headerRows = drawn.headerRows;
  out_.headerColumns = drawn.headerColumns;
  out_.joinedCells = false;
  out_.joinedFillers = false;
  out_.firstLine = drawn.firstLine;
  out_.lastLine = drawn.lastLine;
  out_.elements.clear();
  out_.rowStart.assign(1, 0);
  for (uint32_t y = 0; y < drawn.rows; ++y) {
    const std::span<const TableElement> elements = drawn.rowElements(y);
    const std::vector<uint32_t>& starts = plan_.starts[y];
    const uint32_t first = plan_.firstOutputRow[y];
    for (uint32_t g = 0; g < starts.size(); ++g) {
      for (uint32_t k = 0; k < elements.size(); ++k) {
        const TableElement& d = elements[k];
        const bool split = d.rowspan == 1 && starts.size() > 1;
        if (!split && g > 0) continue;
        TableElement e = d;
        e.row = first + g;
        e.rowspan = split ? 1 : plan_.firstOutputRow[y + d.rowspan] - first;
        e.header = out_.isHeader(e.row, e.column);
        if (e.rowspan > 1 || e.colspan > 1) (e.drawn ? out_.joinedCells : out_.joinedFillers) = true;
        out_.elements.push_back(e);
      }
      out_.rowStart.push_back(static_cast<uint32_t>(out_.elements.size()));
    }
  }
  return next_.beginTable(out_, caption, table);
}

Result RecordsPass::row(const OutputRow& row) {
  if (streamed_) return streamBand(row.index, row.elements);
  if (passThrough_) return next_.row(row);
  const uint32_t y = row.index;
  const uint32_t first = plan_.firstOutputRow[y];
  const uint32_t end = plan_.firstOutputRow[y + 1];
  const std::vector<uint32_t>& starts = plan_.starts[y];
  for (uint32_t r = first; r < end; ++r) {
    const std::span<const TableElement> elements = out_.rowElements(r);
    if (texts_.size() < elements.size()) texts_.resize(elements.size());
    // The output elements of the row are the drawn row's elements, in their
    // order, that it splits, or all of them in its first output row; each
    // takes the lines of its output row, or its whole text.
    const uint32_t g = r - first;
    const uint32_t from = plan_.firstLine[y] + starts[g];
    const uint32_t to = g + 1 < starts.size() ? plan_.firstLine[y] + starts[g + 1] : UINT32_MAX;
    size_t k = 0;
    for (uint32_t d = 0; d < row.elements.size() && k < elements.size(); ++d) {
      const TableElement& drawn = row.elements[d];
      const bool split = drawn.rowspan == 1 && starts.size() > 1;
      if (!split && g > 0) continue;
      const Piece piece{d, from, std::min(to, drawn.source.bottom), !split};
      cut(row.texts[d], piece, plan_.marks[y] && drawn.rowspan == 1, drawn, texts_[k++]);
    }
    const Result result =
        next_.row({r, elements, std::span<const CellText>(texts_.data(), elements.size())});
    if (result != Result::kOk) return result;
  }
  return Result::kOk;
}

void RecordsPass::cut(const CellText& text, const Piece& piece, bool marks, const TableElement& drawn,
                      CellText& out) {
  if (!drawn.drawn || (piece.whole && !marks)) {
    out = text;
    return;
  }
  if (!marks) {
    // The lines of the piece, found by their line index: a band of many
    // records is cut in time linear in its lines. They are taken where
    // they stand, trimmed as views, and copied once.
    const uint64_t first = text.firstLine();
    const uint64_t from = std::max<uint64_t>(piece.from, first);
    const uint64_t to = std::min<uint64_t>(piece.to, first + text.lineCount());
    pieceLines_.clear();
    for (uint64_t line = from; line < to; ++line) pieceLines_.push_back(text.line(static_cast<size_t>(line - first)));
    trimPieceLines(std::max(piece.from, text.firstLine()), out);
    return;
  }
  // The marks stand in the padding columns, which trimming may have
  // taken: the lines are read again as drawn, the marks resolved, and
  // the result trimmed as the reader would have.
  rawLines_.clear();
  const Rect& r = drawn.source;
  const uint32_t from = piece.whole ? r.top + 1 : piece.from;
  const uint32_t to = piece.whole ? r.bottom : piece.to;
  for (uint32_t line = from; line < to; ++line) {
    if (marksAfterCells_) {
      source_.cellWithBorder(line, r, raw_);
    } else {
      source_.uncutColumns(line, r.left + 1, r.right - r.left - 1, raw_);
    }
    rawLines_.push_back(raw_);
  }
  rawLines_ = joinMarkedLines(rawLines_, asciiMarks_, !marksAfterCells_);
  if (marksAfterCells_) {
    for (std::u32string& line : rawLines_) line.pop_back();  // the column after the cell
  }
  for (std::u32string& line : rawLines_) {
    std::u32string kept;
    for (char32_t c : line) {
      if (c == kWideTail) continue;
      kept.push_back(c == kEndOfSource ? U' ' : c);
    }
    line.swap(kept);
  }
  pieceLines_.assign(rawLines_.begin(), rawLines_.end());
  trimPieceLines(from, out);
}

void RecordsPass::trimPieceLines(uint32_t start, CellText& out) {
  if (trim_) {
    for (std::u32string_view& line : pieceLines_) line = trimSpaces(line);
    while (!pieceLines_.empty() && pieceLines_.back().empty()) pieceLines_.pop_back();
    size_t lead = 0;
    while (lead < pieceLines_.size() && pieceLines_[lead].empty()) ++lead;
    pieceLines_.erase(pieceLines_.begin(), pieceLines_.begin() + static_cast<std::ptrdiff_t>(lead));
    start += static_cast<uint32_t>(lead);
  }
  out.clear(start);
  for (std::u32string_view line : pieceLines_) out.addLine(line);
}

Result RecordsPass::endTable() {
  if (!streamed_) return next_.endTable();
  if (uncertain_) doubts_.push_back({table_, out_.firstLine, out_.lastLine});
  if (!began_) {
    out_.rows = outRows_;
    const Result result = beginHeld(true);
    if (result != Result::kOk) return result;
  }
  return next_.endTable();
}

// Streaming a table's bands.
//
// A band is read as planRows reads it, block by block of lines, each block
// from a record's first line, and gives the same records: the records of a
// block that start before the next block are complete once it is read, and
// go on at once. Only what a block needs is held: its lines, and those of
// the records not yet handed on. Three readings wait for more: the header
// band, one row whatever its lines; a band above a possible footer, which
// stays one record unless it holds three; and a band of one record, whose
// cells keep their whole text.

bool RecordsPass::barsInsideJoinedCell(const TableStructure& drawn) {
  // The junctions of the header's cells, where the columns meet.
  std::vector<uint32_t> junctions;
  for (const TableElement& e : drawn.elements) {
    if (e.drawn && e.row == 0 && e.colspan == 1) junctions.push_back(e.source.right);
  }
  for (const TableElement& e : drawn.elements) {
    if (!e.drawn || e.colspan < 2 || e.row < drawn.headerRows) continue;
    std::vector<uint32_t> inside;
    for (uint32_t x : junctions) {
      if (x > e.source.left && x < e.source.right) inside.push_back(x);
    }
    if (inside.empty()) continue;
    for (uint32_t line = e.source.top + 1; line < e.source.bottom; ++line) {
      const bool barred = std::all_of(inside.begin(), inside.end(), [&](uint32_t x) {
        const char32_t c = source_.columnAt(line, x);
        return c == U'|' || c == U'│' || c == U'┃' || c == U'║';
      });
      if (barred) return true;
    }
  }
  return false;
}

bool RecordsPass::streamable(const TableStructure& drawn) const {
  // Each drawn cell in one band, its interior on the band's lines.
  for (uint32_t y = 0; y < drawn.rows; ++y) {
    const TableElement* first = nullptr;
    for (const TableElement& e : drawn.rowElements(y)) {
      if (e.rowspan != 1) return false;
      if (!e.drawn) continue;
      if (first == nullptr) first = &e;
      if (e.source.top != first->source.top || e.source.bottom != first->source.bottom) return false;
    }
  }
  return true;
}

Result RecordsPass::beginStreamed(const TableStructure& drawn, const std::u32string* caption, uint32_t table) {
  began_ = false;
  heldRows_ = 0;
  uncertain_ = false;
  outRows_ = 0;
  table_ = table;
  drawnRows_ = drawn.rows;
  caption_ = nullptr;
  if (caption != nullptr) {
    captionCopy_ = *caption;
    caption_ = &captionCopy_;
  }
  context_ = tableContext(drawn.rows, drawnCells_, source_);
  // The last band's cells are looked at only for a body of two bands,
  // which may end in a footer.
  BandPolicy policy = bandPolicy(drawn.rows, drawn.headerBands, false, context_.authorRuled);
  if (policy.bodyBands == 2) {
    std::vector<Rect> last;
    for (const TableElement& e : drawn.rowElements(drawn.rows - 1)) {
      if (e.drawn && e.rowspan == 1 && e.source.bottom > e.source.top + 1) last.push_back(e.source);
    }
    policy = bandPolicy(drawn.rows, drawn.headerBands, source_, last, context_.authorRuled);
  }
  headerBands_ = policy.headerBands;
  footer_ = policy.footer;
  out_.rows = 0;
  out_.rowsKnown = false;
  out_.columns = drawn.columns;
  out_.headerRows = drawn.headerRows;
  out_.headerColumns = drawn.headerColumns;
  // Output rows split bands, never cells over several columns: the joins
  // are those drawn.
  out_.joinedCells = drawn.joinedCells;
  out_.joinedFillers = drawn.joinedFillers;
  out_.firstLine = drawn.firstLine;
  out_.lastLine = drawn.lastLine;
  out_.elements.clear();
  out_.rowStart.clear();
  return out_.headerRows == 0 ? beginHeld(false) : Result::kOk;
}

Result RecordsPass::beginHeld(bool rowsKnown) {
  out_.rowsKnown = rowsKnown;
  began_ = true;
  Result result = next_.beginTable(out_, caption_, table_);
  for (uint32_t r = 0; r < heldRows_ && result == Result::kOk; ++r) {
    result = next_.row({r, held_[r].elements, held_[r].texts});
  }
  // The room of a header's usual text is kept for the next table's; a
  // longer text is let go with its table's rows, not held to the end.
  constexpr size_t kKeptCharacters = 4096;
  constexpr size_t kKeptLines = 64;
  for (size_t r = 0; r < heldRows_; ++r) {
    for (CellText& text : held_[r].texts) {
      if (text.characters().size() > kKeptCharacters || text.lineCount() > kKeptLines) text = CellText();
    }
  }
  heldRows_ = 0;
  return result;
}

Result RecordsPass::emit(std::span<const TableElement> elements, std::span<const CellText> texts) {
  const uint32_t index = outRows_++;
  if (began_) return next_.row({index, elements, texts});
  if (heldRows_ == held_.size()) held_.emplace_back();
  HeldRow& held = held_[heldRows_++];
  held.elements.assign(elements.begin(), elements.end());
  held.texts.assign(texts.begin(), texts.end());
  if (outRows_ < out_.headerRows) return Result::kOk;
  out_.rows = outRows_;
  return beginHeld(false);
}

bool RecordsPass::readWindowLine(std::span<const TableElement> elements, size_t blockLine) {
  const uint32_t line = bandTop_ + 1 + windowStart_ + static_cast<uint32_t>(windowLines_);
  // Most lines hold one character per column: each cell's text is then cut
  // straight from the decoded line.
  uint32_t lineWidth = 0;
  const char32_t* plain = source_.plainLine(line, trim_, lineWidth);
  const bool endOfSource = plain != nullptr && lineWidth > 0 && plain[lineWidth - 1] == kEndOfSource;
  CellText* texts = nullptr;
  if (recordTexts_) {
    if (windowTexts_.size() <= windowLines_) windowTexts_.resize(windowLines_ + 1);
    std::vector<CellText>& row = windowTexts_[windowLines_];
    if (row.size() < elements.size()) row.resize(elements.size());
    texts = row.data();
    if (bandCells_.size() != elements.size()) {
      for (size_t k = 0; k < elements.size(); ++k) {
        if (!elements[k].drawn) texts[k].clear(out_.firstLine);
      }
    }
  }
  for (size_t c = 0; c < bandCells_.size(); ++c) {
    std::vector<WindowLine>& lines = window_[c];
    if (lines.size() <= windowLines_) lines.resize(windowLines_ + 1);
    WindowLine& slot = lines[windowLines_];
    const Rect& border = elements[bandCells_[c]].source;
    if (plain == nullptr) {
      slot.text.clear();
      slot.hasText = source_.cellLine(border, line, trim_, slot.text);
      slot.trimmed = false;
      slot.inRecordText = false;
      if (texts == nullptr) continue;
      // A record of this line alone: the line trimmed (or left out when
      // blank) as a cut piece is.
      CellText& text = texts[bandCells_[c]];
      const std::u32string_view view = trim_ ? trimSpaces(slot.text) : std::u32string_view(slot.text);
      if (trim_ && (view.empty() || !slot.hasText)) {
        text.clear(line);
      } else {
        text.setLine(line, view, 0, view.find_first_not_of(U' ') == std::u32string_view::npos);
      }
      continue;
    }
    const uint32_t column = border.left + 1;
    const uint32_t width = border.right >= column ? border.right - column : 0;
    const uint32_t onLine = column < lineWidth ? std::min(width, lineWidth - column) : 0;
    const char32_t* const from = plain + (onLine > 0 ? column : 0);
    uint32_t first = 0;
    while (first < onLine && from[first] == U' ') ++first;
    slot.hasText = first < onLine;
    slot.trimmed = trim_;
    slot.inRecordText = texts != nullptr;
    uint32_t last = first;
    if (slot.hasText) {
      last = onLine - 1;
      while (from[last] == U' ') --last;
    }
    if (texts != nullptr) {
      CellText& text = texts[bandCells_[c]];
      if (!trim_) {
        text.setLine(line, std::u32string_view(from, onLine), width - onLine, !slot.hasText);
      } else if (slot.hasText) {
        text.setLine(line, std::u32string_view(from + first, last - first + 1), 0, false);
      } else {
        text.clear(line);
      }
    } else {
      slot.text.clear();
      if (!trim_) {
        slot.text.append(from, onLine);
        slot.text.append(width - onLine, U' ');
      } else if (slot.hasText) {
        slot.text.append(from + first, last - first + 1);
      }
    }
    if (blockLine == kNoBlockLine) continue;
    // The record search's copy: every column of the cell, spaces past the
    // line's end (a cell's lines all take its width, so the string is
    // reused as it is). It measures the text as these bounds do, unless
    // the line holds the end-of-source mark, which it takes for a space
    // (the mark fills a line's last columns when it is there at all).
    BandCell& cell = blockTexts_[c];
    std::u32string& cellLine = cell.lines[blockLine];
    cellLine.resize(width);
    std::copy(from, from + onLine, cellLine.begin());
    std::fill(cellLine.begin() + onLine, cellLine.end(), U' ');
    cell.spans[blockLine] =
        endOfSource ? BandCell::TextSpan{} : BandCell::TextSpan{first, slot.hasText ? last - first + 1 : 0};
  }
  ++windowLines_;
  return plain != nullptr;
}

std::u32string_view RecordsPass::windowText(size_t c, size_t k) const {
  const WindowLine& l = window_[c][k];
  if (!l.inRecordText) return l.text;
  const CellText& text = windowTexts_[k][bandCells_[c]];
  return text.lineCount() > 0 ? text.line(0) : std::u32string_view();
}

void RecordsPass::dropWindowBefore(uint32_t line) {
  const size_t gone = std::min<size_t>(line - windowStart_, windowLines_);
  // The band's own cells: entries beyond them are left from wider bands.
  // The lines kept move to the front; the slots of those dropped, in any
  // order, are refilled by later lines.
  for (size_t c = 0; c < bandCells_.size(); ++c) {
    std::vector<WindowLine>& lines = window_[c];
    for (size_t k = gone; k < windowLines_; ++k) std::swap(lines[k - gone], lines[k]);
  }
  if (recordTexts_) {
    for (size_t k = gone; k < windowLines_; ++k) windowTexts_[k - gone].swap(windowTexts_[k]);
  }
  windowLines_ -= gone;
  windowStart_ = line;
}

Result RecordsPass::emitRecords(std::span<const TableElement> elements, uint32_t end) {
  // A band of one record keeps its cells whole, as drawn.
  const bool split = recordsGiven_ + recordStarts_.size() > 1 || end < bandLines_;
  rowElements_.assign(elements.begin(), elements.end());
  if (rowTexts_.size() < elements.size()) rowTexts_.resize(elements.size());
  for (size_t r = 0; r < recordStarts_.size(); ++r) {
    const uint32_t first = recordStarts_[r];
    const uint32_t last = r + 1 < recordStarts_.size() ? recordStarts_[r + 1] : end;
    const bool marks = recordMarks_[r] != 0;
    if (recordTexts_ && split && !marks && last == first + 1 && !bandCells_.empty()) {
      // A record of one line, as most are: its texts were made as the
      // line was read.
      for (TableElement& e : rowElements_) {
        e.row = outRows_;
        e.header = out_.isHeader(e.row, e.column);
      }
      const std::span<const CellText> texts(windowTexts_[first - windowStart_].data(), elements.size());
      const Result result = emit(rowElements_, texts);
      if (result != Result::kOk) return result;
      continue;
    }
    size_t cell = 0;  // the band cell of the next drawn element
    for (size_t k = 0; k < elements.size(); ++k) {
      const TableElement& drawn = elements[k];
      TableElement& e = rowElements_[k];
      e.row = outRows_;
      e.header = out_.isHeader(e.row, e.column);
      CellText& text = rowTexts_[k];
      if (!drawn.drawn) {
        text.clear(out_.firstLine);
        continue;
      }
      if (bandCells_.empty()) {
        text.clear(drawn.source.top + 1);  // a cell without interior lines
        continue;
      }
      const Piece piece{static_cast<uint32_t>(k), bandTop_ + 1 + first, bandTop_ + 1 + last, !split};
      if (marks) {
        cut(windowText_, piece, true, drawn, text);
      } else if (split && last == first + 1) {
        // A record of one line in a band of many cells: its line as the
        // reader gave it, trimmed (or left out when blank) as a cut piece
        // is.
        WindowLine& l = window_[cell][first - windowStart_];
        const std::u32string_view line = trim_ && !l.trimmed ? trimSpaces(l.text) : std::u32string_view(l.text);
        if (trim_ && (line.empty() || !l.hasText)) {
          text.clear(piece.from);
        } else if (line.size() == l.text.size()) {
          // The window lets the line go once its record is out: the text
          // takes its characters. A line left whole by trimming holds
          // text at both ends.
          if (trim_) {
            text.takeLine(piece.from, l.text, false);
          } else {
            text.takeLine(piece.from, l.text);
          }
        } else {
          text.clear(piece.from);
          text.addLine(line);
        }
      } else if (split) {
        // The record's lines as the reader gave them, taken from the window
        // as a whole cell's text would hold them (blank lines only between
        // text lines when trimming), then trimmed as a cut piece is.
        pieceLines_.clear();
        uint32_t start = piece.from;
        uint32_t pendingBlank = 0;
        const std::vector<WindowLine>& lines = window_[cell];
        for (uint32_t i = first; i < last; ++i) {
          const WindowLine& l = lines[i - windowStart_];
          if (trim_ && !l.hasText) {
            if (!pieceLines_.empty()) ++pendingBlank;
            continue;
          }
          if (pieceLines_.empty()) start = bandTop_ + 1 + i;
          for (; pendingBlank > 0; --pendingBlank) pieceLines_.emplace_back();
          pieceLines_.push_back(windowText(cell, i - windowStart_));
        }
        trimPieceLines(start, text);
      } else {
        // The lines of the piece as the reader gave them, gathered as a
        // whole cell's text is: then cut as a band's records are.
        windowText_.clear(piece.from);
        uint32_t pendingBlank = 0;
        const std::vector<WindowLine>& lines = window_[cell];
        for (uint32_t i = first; i < last; ++i) {
          const WindowLine& l = lines[i - windowStart_];
          windowText_.addReadLine(bandTop_ + 1 + i, windowText(cell, i - windowStart_), l.hasText, trim_,
                                  pendingBlank);
        }
        cut(windowText_, piece, false, drawn, text);
      }
      ++cell;
    }
    const Result result = emit(rowElements_, rowTexts_);
    if (result != Result::kOk) return result;
  }
  recordsGiven_ += recordStarts_.size();
  recordStarts_.clear();
  recordMarks_.clear();
  dropWindowBefore(end);
  return Result::kOk;
}

Result RecordsPass::streamBand(uint32_t y, std::span<const TableElement> elements) {
  bandCells_.clear();
  for (uint32_t k = 0; k < elements.size(); ++k) {
    if (elements[k].drawn && elements[k].source.bottom > elements[k].source.top + 1) bandCells_.push_back(k);
  }
  recordsGiven_ = 0;
  recordStarts_.assign(1, 0);
  recordMarks_.assign(1, 0);
  windowStart_ = 0;
  windowLines_ = 0;
  if (window_.size() < bandCells_.size()) window_.resize(bandCells_.size());
  recordTexts_ = bandCells_.size() <= kRecordTextCells;
  if (bandCells_.empty()) {
    bandTop_ = 0;
    bandLines_ = 0;
    return emitRecords(elements, 0);
  }
  const Rect& border = elements[bandCells_.front()].source;
  bandTop_ = border.top;
  bandLines_ = border.bottom - border.top - 1;
  // A band of one line is one row in every mode.
  if (bandLines_ < 2) {
    for (uint32_t i = 0; i < bandLines_; ++i) readWindowLine(elements);
    return emitRecords(elements, bandLines_);
  }
  if (tableMode_ == RowsMode::kLines) {
    recordStarts_.clear();
    recordMarks_.clear();
    for (uint32_t i = 0; i < bandLines_; ++i) {
      readWindowLine(elements);
      recordStarts_.push_back(i);
      recordMarks_.push_back(0);
      const Result result = emitRecords(elements, i + 1);
      if (result != Result::kOk) return result;
    }
    return Result::kOk;
  }
  const BandPolicy policy = bandPolicy(drawnRows_, headerBands_, footer_, context_.authorRuled);
  const bool ruled = policy.ruled(y);
  // psql counts its records under the table: without marks, each of its
  // lines is then one.
  const uint32_t count = policy.countedUnder(y) ? countUnder(source_, bandTop_ + bandLines_ + 1) : 0;
  const bool counted = count == bandLines_;
  BandContext bandContext = context_;
  bandContext.countedRecords = bandLines_ <= kBlockLines + kMaxRecordLines ? count : 0;
  bandContext.overOneLineBand = policy.footer && y + 2 == drawnRows_;
  recordStarts_.clear();
  recordMarks_.clear();
  bool bandMarks = false;
  bool bandUncertain = false;
  size_t likeliest = 0;  // records the blocks' likeliest readings hold
  blockTexts_.resize(bandCells_.size());
  // Each line's columns are read once, from the first cell's interior to
  // the last one's, and cut into the cells'.
  uint32_t spanLeft = UINT32_MAX;
  uint32_t spanRight = 0;
  for (uint32_t k : bandCells_) {
    spanLeft = std::min(spanLeft, elements[k].source.left + 1);
    spanRight = std::max(spanRight, elements[k].source.right);
  }
  for (uint32_t begin = 0; begin < bandLines_;) {
    const uint32_t end = bandLines_ - begin > kBlockLines + kMaxRecordLines ? begin + kBlockLines + kMaxRecordLines
                                                                             : bandLines_;
    for (BandCell& cell : blockTexts_) {
      cell.lines.resize(end - begin);
      cell.spans.resize(end - begin);
    }
    for (uint32_t i = begin; i < end; ++i) {
      if (i == windowStart_ + windowLines_ && readWindowLine(elements, i - begin)) continue;
      uint32_t lineWidth = 0;
      if (const char32_t* whole = source_.wholeLine(bandTop_ + 1 + i, lineWidth)) {
        // The line just read for the window: each cell's columns straight
        // from it, spaces past its end.
        for (size_t c = 0; c < bandCells_.size(); ++c) {
          const Rect& r = elements[bandCells_[c]].source;
          const uint32_t column = r.left + 1;
          const uint32_t width = r.right - r.left - 1;
          const uint32_t onLine = column < lineWidth ? std::min(width, lineWidth - column) : 0;
          // A cell's lines all take its width: the string is reused as it is.
          std::u32string& cellLine = blockTexts_[c].lines[i - begin];
          cellLine.resize(width);
          const char32_t* const from = whole + (onLine > 0 ? column : 0);
          std::copy(from, from + onLine, cellLine.begin());
          std::fill(cellLine.begin() + onLine, cellLine.end(), U' ');
          blockTexts_[c].spans[i - begin] = {};
        }
        continue;
      }
      source_.columns(bandTop_ + 1 + i, spanLeft, spanRight - spanLeft, spanText_);
      for (size_t c = 0; c < bandCells_.size(); ++c) {
        const Rect& r = elements[bandCells_[c]].source;
        blockTexts_[c].lines[i - begin].assign(spanText_, r.left + 1 - spanLeft, r.right - r.left - 1);
        blockTexts_[c].spans[i - begin] = {};
      }
    }
    // psql, the tool that marks in ASCII, never rules inside its body.
    RecordReading block = findRecords(blockTexts_, end - begin, ruled, asciiMarks_ && !ruled, {}, bandContext);
    bool settledInDoubt = false;
    const bool settledBlock = source_.settledRecords(bandTop_ + 1 + begin, end - begin, settled_, settledInDoubt) &&
                              !countDenies(bandContext.countedRecords, settled_, block);
    if (settledBlock) {
      // The format's own parting, with what it leaves open; its marks
      // stand after the cells.
      block.starts = settled_;
      block.uncertain = settledInDoubt;
      block.likeliest = 0;
      bandRects_.clear();
      for (uint32_t k : bandCells_) bandRects_.push_back(elements[k].source);
      block.marks = marksAfterCells(source_, bandRects_, bandTop_ + 1 + begin, end - begin, settled_, asciiMarks_);
      marksAfterCells_ = true;
    }
    bandMarks = bandMarks || block.marks;
    likeliest += block.likeliestRecords();
    uint32_t next = end;
    if (end < bandLines_) {
      for (uint32_t start : block.starts) {
        if (start > 0 && start <= kBlockLines) next = begin + start;
      }
    }
    if (counted && !block.marks) {
      for (uint32_t i = begin; i < next; ++i) {
        recordStarts_.push_back(i);
        recordMarks_.push_back(0);
      }
    } else {
      for (size_t k = 0; k < block.starts.size(); ++k) {
        const uint32_t start = block.starts[k];
        if (begin + start >= next) continue;
        recordStarts_.push_back(begin + start);
        bool marked = block.marks;
        if (marked && settledBlock) {
          const uint32_t last = k + 1 < block.starts.size() ? block.starts[k + 1] : end - begin;
          marked = recordMarkedAfterCells(source_, bandRects_, bandTop_ + 1 + begin + start, bandTop_ + 1 + begin + last,
                                          asciiMarks_);
        }
        recordMarks_.push_back(marked ? 1 : 0);
      }
      bandUncertain = bandUncertain || block.uncertain;
    }
    begin = next;
    // The header band is one row; a band above a footer waits for its
    // third record.
    if (policy.oneRow(y, likeliest)) continue;
    const Result result = emitRecords(elements, begin);
    if (result != Result::kOk) return result;
  }
  BandGrounds grounds;
  grounds.headerBand = policy.headerBand(y);
  grounds.counted = counted && !bandMarks;
  grounds.doubted = bandUncertain;
  grounds.footerInDoubt = policy.footerInDoubt(y, likeliest);
  grounds.headerInDoubt = policy.headerInDoubt(y, likeliest);
  if (policy.oneRow(y, likeliest)) {
    // One record of the whole band; its marks still count.
    recordStarts_.assign(1, 0);
    recordMarks_.assign(1, bandMarks ? 1 : 0);
    grounds.doubted = false;
    uncertain_ = uncertain_ || warnOfReading(grounds);
    return emitRecords(elements, bandLines_);
  }
  uncertain_ = uncertain_ || warnOfReading(grounds);
  return recordStarts_.empty() ? Result::kOk : emitRecords(elements, bandLines_);
}

Result RecordsPass::endRun() { return next_.endRun(); }

}  // namespace boxlift
