#include "border_warnings.h"

#include <algorithm>
#include <optional>
#include <string>

#include "text_encoding.h"

namespace boxlift {
namespace {

bool isRulePiece(char32_t a, char32_t b) {
  const bool rule = b == U'-' || b == U'=';
  const bool ruleBefore = a == U'-' || a == U'=';
  return (a == U'+' && rule) || (b == U'+' && ruleBefore);
}

// Line y's columns into `row`, when it is no wider than a page: the looks
// at a line's whole shape below leave a wider one alone.
bool peekPageLine(SourceText& text, uint32_t y, std::vector<char32_t>& row) {
  constexpr uint32_t kWidestLine = 1024;
  const uint32_t width = text.index().lines[y].width;
  if (width > kWidestLine) return false;
  text.peekColumns(y, 0, width, row);
  return true;
}

// Whether line y is one run of a horizontal line character (─ ━ ═ and
// their dashed forms) and spaces; a line wider than a page's is looked at
// no further.
bool isProseRule(SourceText& text, uint32_t y) {
  std::vector<char32_t> row;
  if (!peekPageLine(text, y, row)) return false;
  char32_t rule = 0;
  bool ended = false;
  for (const char32_t c : row) {
    if (c == U' ' || c == U'\t') {
      ended = ended || rule != 0;
      continue;
    }
    const bool horizontal = c == U'─' || c == U'━' || c == U'═' || c == U'┄' || c == U'┅' || c == U'┈' ||
                            c == U'┉' || c == U'╌' || c == U'╍';
    if (!horizontal || ended || (rule != 0 && c != rule)) return false;
    rule = c;
  }
  return rule != 0;
}

// Whether line y draws braces alone, as diagrams annotate what stands
// above or below them: each of its box-drawing characters is part of a
// "└──┬──┘" (its stem down to a label) or a "┌──┴──┐" (up), the rest text
// or blank. Such a line is a figure's, no broken table.
bool isBraceLine(SourceText& text, uint32_t y) {
  std::vector<char32_t> row;
  if (!peekPageLine(text, y, row)) return false;
  bool any = false;
  for (size_t x = 0; x < row.size();) {
    const char32_t c = row[x];
    if (!isBoxCharacter(c)) {
      ++x;
      continue;
    }
    const bool down = c == U'└' || c == U'╰';
    if (!down && c != U'┌' && c != U'╭') return false;
    size_t k = x + 1;
    while (k < row.size() && row[k] == U'─') ++k;
    if (k == x + 1 || k >= row.size() || row[k] != (down ? U'┬' : U'┴')) return false;
    ++k;
    const size_t stem = k;
    while (k < row.size() && row[k] == U'─') ++k;
    if (k == stem || k >= row.size()) return false;
    const char32_t end = row[k];
    if (down ? end != U'┘' && end != U'╯' : end != U'┐' && end != U'╮') return false;
    any = true;
    x = k + 1;
  }
  return any;
}

void addLine(std::vector<SourceLines>& spans, uint64_t number) {
  if (!spans.empty() && spans.back().last + 1 >= number) {
    spans.back().last = number;
  } else {
    spans.push_back({number, number});
  }
}

// Whether every line among bytes from .. to - 1 (lines a separator
// stands for) holds something other than white space. Only a few short
// lines are looked at: a longer stretch of prose is no part of a drawing.
// The bytes come through the source text's reading window, where the lines
// around them are read already, not by a read of the source of their own.
bool allLinesHoldText(SourceText& text, uint32_t line) {
  constexpr uint64_t kLongest = 1024;
  const LineIndex& index = text.index();
  const uint64_t from = index.lines[line].offset;
  const uint64_t to = index.lines[line + 1].offset;
  if (to <= from || to - from > kLongest) return false;
  size_t n = 0;
  const uint8_t* bytes = text.leadBytes(line, static_cast<size_t>(to - from), n);
  if (bytes == nullptr) n = 0;
  bool filled = false;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = bytes[k];
    if (b == '\n' || b == '\r') {
      if (!filled && !(b == '\n' && k > 0 && bytes[k - 1] == '\r')) return false;
      filled = false;
      continue;
    }
    filled = filled || (b != ' ' && b != '\t');
  }
  return n > 0;
}

// The first of the lines a separator stands for, a character a column
// (enough to tell where its words stand), at most kLongest bytes.
std::u32string firstLineUnder(SourceText& text, uint32_t line) {
  constexpr uint64_t kLongest = 1024;
  const LineIndex& index = text.index();
  const uint64_t from = index.lines[line].offset;
  const uint64_t to = line + 1 < index.lineCount() ? index.lines[line + 1].offset : from + kLongest;
  std::u32string first;
  if (to <= from) return first;
  size_t n = 0;
  const uint8_t* bytes = text.leadBytes(line, static_cast<size_t>(std::min(to - from, kLongest)), n);
  if (bytes == nullptr) return first;
  for (size_t k = 0; k < n && bytes[k] != '\n' && bytes[k] != '\r'; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) first.push_back(bytes[k] < 0x80 ? char32_t{bytes[k]} : U'?');
  }
  return first;
}

// Whether the first line a separator right under an open frame stands
// for is a record of it that lost its bars: words in two or more of the
// frame's columns (parted by `junctions`), none across a junction, and no
// wider than the frame.
bool recordUnder(SourceText& text, uint32_t line, const std::vector<uint32_t>& junctions, uint32_t right) {
  if (junctions.empty()) return false;
  const std::u32string first = firstLineUnder(text, line);
  size_t end = first.size();
  while (end > 0 && first[end - 1] == U' ') --end;
  if (end == 0 || end > size_t{right} + 2) return false;
  std::vector<uint8_t> filled(junctions.size() + 1, 0);
  size_t column = 0;
  for (size_t x = 0; x < end; ++x) {
    while (column < junctions.size() && junctions[column] < x) ++column;
    if (first[x] == U' ') continue;
    if (column < junctions.size() && junctions[column] == x) return false;
    filled[column] = 1;
  }
  return std::count(filled.begin(), filled.end(), 1) >= 2;
}

// Whether the lines a separator stands for begin with a line of text and
// psql's count of rows right under it ("(3 rows)"): a table's last record
// that lost every bar, which no index entry holds.
bool textAboveRowCount(SourceText& text, uint32_t line) {
  // Two lines of a table's width are all it takes.
  constexpr uint64_t kLongest = 1024;
  const LineIndex& index = text.index();
  const uint64_t from = index.lines[line].offset;
  const uint64_t to = line + 1 < index.lineCount() ? index.lines[line + 1].offset : from + kLongest;
  if (to <= from) return false;
  size_t n = 0;
  const uint8_t* bytes = text.leadBytes(line, static_cast<size_t>(std::min(to - from, kLongest)), n);
  if (bytes == nullptr) return false;
  std::string first;
  std::string second;
  size_t k = 0;
  for (std::string* out : {&first, &second}) {
    while (k < n && bytes[k] != '\n') out->push_back(static_cast<char>(bytes[k++]));
    ++k;
    while (!out->empty() && (out->back() == '\r' || out->back() == ' ')) out->pop_back();
  }
  if (first.find_first_not_of(' ') == std::string::npos) return false;
  const size_t open = second.find_first_not_of(' ');
  if (open == std::string::npos || second[open] != '(') return false;
  size_t digits = open + 1;
  while (digits < second.size() && second[digits] >= '0' && second[digits] <= '9') ++digits;
  if (digits == open + 1) return false;
  const std::string tail = second.substr(digits);
  return tail == " row)" || tail == " rows)";
}

}  // namespace

std::vector<SourceLines> unresolvedBorders(SourceText& text, const CellTable& cells, ByteSource* source,
                                           std::span<const Rect> figures, std::span<const Rect> broken) {
  const LineIndex& index = text.index();
  const uint32_t lines = index.lineCount();
  // Lines inside a table: a count of the cells open over each line.
  std::vector<int32_t> inside(size_t{lines} + 1, 0);
  for (const CellRecord& c : cells) {
    ++inside[std::min(c.border.top, lines)];
    --inside[std::min(c.border.bottom + 1, lines)];
  }
  // Each entry of the index: inside a table, border characters outside any
  // table, other text, or blank.
  // The lines a separator stands for are only looked at where a stray
  // border was found: a document of tables alone has none.
  enum Kind : uint8_t { kTable, kBorder, kText, kBlank, kSkipped, kFigure };
  std::vector<uint8_t> kinds(lines, kBlank);
  int32_t open = 0;
  bool stray = false;
  for (uint32_t y = 0; y < lines; ++y) {
    open += inside[y];
    const uint32_t width = index.lines[y].width;
    if (open > 0) {
      kinds[y] = kTable;
      continue;
    }
    if (width == 0) {
      kinds[y] = source != nullptr && y + 1 < lines ? kSkipped : kBlank;
      continue;
    }
    bool border = false;
    bool filled = false;
    char32_t previous = U' ';
    for (uint32_t x = 0; x < width && !border;) {
      uint32_t count = 0;
      const char32_t* run = text.span(x, y, count);
      for (uint32_t k = 0; k < count && !border; ++k) {
        const char32_t c = run[k];
        border = (index.boxBorders && isBoxCharacter(c)) || (index.asciiBorders && isRulePiece(previous, c));
        filled = filled || c != U' ';
        previous = c;
      }
      x += count;
    }
    // A line of one unbroken run of a horizontal line is a rule in prose
    // (as w3m draws one between sections) in a UTF-8 source.
    if (border && index.encoding == Encoding::kUtf8 && (isProseRule(text, y) || isBraceLine(text, y))) border = false;
    kinds[y] = border ? kBorder : filled ? kText : kBlank;
    stray = stray || border;
  }
  if (!stray) return {};
  for (uint32_t y = 0; y < lines; ++y) {
    if (kinds[y] == kSkipped) kinds[y] = allLinesHoldText(text, y) ? kText : kBlank;
  }
  // A figure is the whole drawing around its boxes, from the blank line
  // above it to the one below: the arrows and labels that tie them. Unless
  // a broken box stands among them: a table whose rules broke is named.
  std::vector<uint8_t> brokenLines(lines, 0);
  for (const Rect& b : broken) {
    for (uint32_t y = b.top; y <= b.bottom && y < lines; ++y) brokenLines[y] = 1;
  }
  for (const Rect& f : figures) {
    for (uint32_t y = f.top; y <= f.bottom && y < lines; ++y) {
      if (kinds[y] != kTable) kinds[y] = kFigure;
    }
  }
  auto drawn = [&](uint32_t y) { return kinds[y] == kBorder || kinds[y] == kText || kinds[y] == kFigure; };
  for (uint32_t y = 0; y < lines;) {
    if (!drawn(y)) {
      ++y;
      continue;
    }
    uint32_t end = y;
    bool figure = false;
    bool broke = false;
    for (; end < lines && drawn(end); ++end) {
      figure = figure || kinds[end] == kFigure;
      broke = broke || brokenLines[end] != 0;
    }
    if (figure && !broke) std::fill(kinds.begin() + y, kinds.begin() + end, uint8_t{kFigure});
    y = end;
  }
  // Text between stray borders, or between a table and stray borders that
  // were meant to go on with it (a row drawn out of place), is lost with
  // them and named with them.
  std::vector<SourceLines> spans;
  for (uint32_t y = 0; y < lines;) {
    if (kinds[y] == kBorder) {
      addLine(spans, index.number(y));
      ++y;
      continue;
    }
    if (kinds[y] != kText) {
      ++y;
      continue;
    }
    uint32_t end = y;
    while (end < lines && kinds[end] == kText) ++end;
    const uint8_t before = y > 0 ? kinds[y - 1] : uint8_t{kBlank};
    const uint8_t after = end < lines ? kinds[end] : uint8_t{kBlank};
    const bool lost = (before == kBorder && (after == kBorder || after == kTable)) ||
                      (after == kBorder && before == kTable);
    if (lost) {
      for (uint32_t k = y; k < end; ++k) {
        const uint64_t first = index.number(k);
        // A separator stands for every line up to the next entry's.
        const uint64_t last = index.lines[k].width == 0 && k + 1 < lines ? index.number(k + 1) - 1 : first;
        for (uint64_t n = first; n <= last; ++n) addLine(spans, n);
      }
    }
    y = end;
  }
  return spans;
}

std::vector<TableLines> textBesideTables(SourceText& text, const CellTable& cells, uint32_t tableCount) {
  const LineIndex& index = text.index();
  struct Box {
    uint32_t left = UINT32_MAX;
    uint32_t right = 0;
    uint32_t top = UINT32_MAX;
    uint32_t bottom = 0;
  };
  std::vector<Box> boxes(tableCount);
  for (const CellRecord& c : cells) {
    if (c.table >= tableCount) continue;
    Box& b = boxes[c.table];
    b.left = std::min(b.left, c.border.left);
    b.right = std::max(b.right, c.border.right);
    b.top = std::min(b.top, c.border.top);
    b.bottom = std::max(b.bottom, c.border.bottom);
  }
  std::vector<uint32_t> byTop;
  for (uint32_t t = 0; t < tableCount; ++t) {
    if (boxes[t].top <= boxes[t].bottom) byTop.push_back(t);
  }
  std::stable_sort(byTop.begin(), byTop.end(), [&](uint32_t a, uint32_t b) { return boxes[a].top < boxes[b].top; });
  // Whether columns from .. to - 1 of line y, right of a table's edge at
  // from - 1, hold a border character of the row drawn on beyond it: one
  // reached without a wide stretch of blank columns between.
  constexpr uint32_t kFarOff = 64;
  // The stretch is peeked at, not cached: the lines of every table pass
  // here once, and decoding each whole into the cache for a margin of a
  // few columns cost as much as reading its cells' text.
  std::vector<char32_t> stretch;
  auto holdsBorder = [&](uint32_t y, uint32_t from, uint32_t to) {
    text.peekColumns(y, from, to, stretch);
    char32_t previous = U' ';
    uint32_t blanks = 0;
    for (const char32_t c : stretch) {
      blanks = c == U' ' ? blanks + 1 : 0;
      if (blanks == kFarOff) return false;
      if ((index.boxBorders && isBoxCharacter(c)) || (index.asciiBorders && (c == U'|' || isRulePiece(previous, c)))) {
        return true;
      }
      previous = c;
    }
    return false;
  };
  std::vector<std::vector<uint64_t>> lost(tableCount);
  std::vector<uint32_t> active;
  uint32_t firstBottom = UINT32_MAX;  // the highest bottom among the active tables
  size_t next = 0;
  for (uint32_t y = 0; y < index.lineCount();) {
    // Sorted again only when a table joins or leaves: most lines of a tall
    // table have the same tables beside them as the line above. The list
    // is looked through for tables that leave only past the highest bottom.
    bool changed = false;
    if (y > firstBottom) {
      changed = std::erase_if(active, [&](uint32_t t) { return boxes[t].bottom < y; }) > 0;
      firstBottom = UINT32_MAX;
      for (uint32_t t : active) firstBottom = std::min(firstBottom, boxes[t].bottom);
    }
    for (; next < byTop.size() && boxes[byTop[next]].top <= y; changed = true) {
      firstBottom = std::min(firstBottom, boxes[byTop[next]].bottom);
      active.push_back(byTop[next++]);
    }
    if (active.empty()) {
      if (next == byTop.size()) break;
      y = boxes[byTop[next]].top;
      continue;
    }
    if (changed) {
      std::sort(active.begin(), active.end(), [&](uint32_t a, uint32_t b) { return boxes[a].left < boxes[b].left; });
    }
    const uint32_t width = index.lines[y].width;
    // A crooked line has its bars elsewhere than the rules' columns.
    for (size_t k = 0; k < active.size(); ++k) {
      const uint32_t from = text.mapColumn(y, boxes[active[k]].right) + 1;
      const uint32_t to = k + 1 < active.size() ? text.mapColumn(y, boxes[active[k + 1]].left) : width;
      // A line that runs far past the edge holds something else beside the
      // table (reading it all would cost as much as the table itself).
      if (from < to && from < width && width - from <= kFarOff * 4 && holdsBorder(y, from, to)) {
        lost[active[k]].push_back(index.number(y));
      }
    }
    ++y;
  }
  std::vector<TableLines> found;
  for (uint32_t t = 0; t < tableCount; ++t) {
    std::vector<SourceLines> spans;
    for (uint64_t n : lost[t]) addLine(spans, n);
    for (const SourceLines& s : spans) found.push_back({t, s});
  }
  return found;
}

std::vector<SourceLines> textOutsideCells(const TableGrid& grid, CellTextReader& texts) {
  std::vector<SourceLines> spans;
  std::vector<uint64_t> lines;
  std::u32string scratch;
  for (const Rect& filler : grid.SpaceCellList) {
    const Rect area{grid.ColumnPositions[filler.left], grid.RowPositions[filler.top],
                    grid.ColumnPositions[filler.right], grid.RowPositions[filler.bottom]};
    for (uint32_t y = area.top + 1; y < area.bottom; ++y) {
      scratch.clear();
      if (texts.readLineOf(area, y, scratch)) lines.push_back(texts.index().number(y));
    }
  }
  std::sort(lines.begin(), lines.end());
  for (uint64_t n : lines) addLine(spans, n);
  return spans;
}

namespace {

// Blank columns that part a drawing from what stands beside it.
constexpr uint32_t kDrawingGap = 64;

}  // namespace

// The widest stretch of a line textLeftOut() decodes at once.
constexpr uint32_t kLineReadOnce = 4 * SourceText::kBlockColumns;

namespace {

// Whether every column of entry `line` holds a frame character, told from
// the line's bytes alone: a UTF-8 line of box-drawing characters only, three
// bytes and one column each, or, where ASCII grids are read, a line of
// + - = | and : only. False when its bytes do not show it (other text, wide
// or zero-width characters, a single-byte source), and the caller reads
// the columns.
bool allFrameCharacters(SourceText& text, uint32_t line, bool ascii) {
  const LineIndex& index = text.index();
  const uint32_t width = index.lines[line].width;
  if (width == 0 || width > kLineReadOnce || index.encoding != Encoding::kUtf8) return false;
  const size_t glyphBytes = size_t{width} * 3;
  size_t got = 0;
  const uint8_t* bytes = text.leadBytes(line, glyphBytes + 1, got);
  if (bytes == nullptr || got < width) return false;
  // The line's characters end at its line break, or where its entry or the
  // source does.
  auto endsAt = [&](size_t n) { return got == n || bytes[n] == '\r' || bytes[n] == '\n'; };
  if (bytes[0] >= 0x80) {
    if (got < glyphBytes || !endsAt(glyphBytes)) return false;
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= got && k + 15 <= glyphBytes; k += 15) {
      if (!fiveGlyphs(bytes + k)) return false;
    }
#endif
    for (; k < glyphBytes; k += 3) {
      if (boxDrawingAt(bytes + k, glyphBytes - k) == 0) return false;
    }
    return true;
  }
  if (!ascii || !endsAt(width)) return false;
  for (size_t k = 0; k < width; ++k) {
    if (!isAsciiFrameCharacter(bytes[k])) return false;
  }
  return true;
}

}  // namespace

std::vector<SourceLines> textLeftOut(SourceText& text, const CellTable& cells, std::span<const uint32_t> members,
                                     const std::vector<uint8_t>& inTables, std::span<const Rect> others) {
  LostTextRoom room;
  return textLeftOut(text, cells, members, inTables, others, room);
}

std::vector<SourceLines> textLeftOut(SourceText& text, const CellTable& cells, std::span<const uint32_t> members,
                                     const std::vector<uint8_t>& inTables, std::span<const Rect> others,
                                     LostTextRoom& room) {
  std::vector<SourceLines> spans;
  if (members.empty()) return spans;
  const LineIndex& index = text.index();
  // Where tables drawn with spaces alone are read, their rules' "-" and "="
  // are frame characters as an ASCII grid's are.
  const bool ascii = index.asciiBorders || index.spacedBorders;
  uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
  bool topApart = false;
  bool bottomApart = false;
  bool spaced = false;  // a table drawn with spaces: a frame, not open
  for (uint32_t i : members) {
    const Rect& b = cells[i].border;
    left = std::min(left, b.left);
    right = std::max(right, b.right);
    top = std::min(top, b.top);
    bottom = std::max(bottom, b.bottom);
    topApart = topApart || cells[i].topLineApart;
    bottomApart = bottomApart || cells[i].bottomLineApart;
    spaced = spaced || (cells[i].frame != 0 && !cells[i].edgesUndrawn);
  }
  // psql's marks of a line break and of a wrapped value in Unicode, "↵"
  // and "…", stand on the borders of a table drawn with spaces (its ASCII
  // "+" is a frame character already).
  auto isFrame = [&](char32_t c) {
    return (c >= kBoxFirst && c <= kBoxLast) ||
           (ascii && isAsciiFrameCharacter(c)) || (spaced && (c == U'\u21B5' || c == U'\u2026'));
  };
  // The table lines next to the table, up to a separator or another table.
  // An open frame's edges are lines of their own, which its reader left out.
  const bool open = std::any_of(members.begin(), members.end(), [&](uint32_t i) { return cells[i].edgesUndrawn; });
  uint32_t first = top;
  uint32_t last = bottom;
  if (open) {
    ++first;
    --last;
  } else {
    // A line goes with the drawing when a frame character stands in one of
    // its edge columns (a row whose frame is cut or broken); prose beside
    // it stops the walk.
    // In an ASCII grid a character lost or added left of the bars moves
    // the right edge's bar a column. (Box-drawn diagrams of DOS documents
    // stand a column apart from their tables.)
    auto framed = [&](uint32_t y) {
      return index.lines[y].width > 0 && !inTables[y] &&
             (isFrame(text.peekChar(left, y)) || isFrame(text.peekChar(right, y)) ||
              (ascii && (text.peekChar(right - 1, y) == U'|' || text.peekChar(right + 1, y) == U'|')));
    };
    while (first > 0 && framed(first - 1)) --first;
    while (last + 1 < index.lineCount() && framed(last + 1)) ++last;
  }
  // A title or a prompt over a table drawn with spaces, and psql's row
  // count under it, stand on its edges and are no part of it.
  if (topApart) first = top + 1;
  if (bottomApart) last = bottom - 1;

  // The drawing is as wide as its top and bottom rules run on from the
  // table's corners: cells lost to a break in their border leave the
  // table narrower than the frame drawn around them.
  uint32_t drawnLeft = left;
  uint32_t drawnRight = right;
  std::vector<char32_t>& rowChars = room.rowChars;
  // A rule of frame characters alone, the usual top and bottom, runs from
  // its line's start to its end and holds no text.
  const bool topAllFrame = allFrameCharacters(text, top, ascii);
  const bool bottomAllFrame = allFrameCharacters(text, bottom, ascii);
  if (!open) {
    for (uint32_t y : {top, bottom}) {
      if (y == top ? topAllFrame : bottomAllFrame) {
        const uint32_t lineWidth = index.lines[y].width;
        if (left >= lineWidth || right >= lineWidth) continue;
        drawnLeft = 0;
        drawnRight = std::max(drawnRight, lineWidth - 1);
        continue;
      }
      // The rule is read once up to the column after its right corner,
      // unless that is very wide; a rule running on beyond is read by
      // column.
      const uint32_t read = right + 2 <= kLineReadOnce ? right + 2 : 0;
      text.peekColumns(y, 0, read, rowChars);
      auto at = [&](uint32_t x) { return x < rowChars.size() ? rowChars[x] : text.peekChar(x, y); };
      if (!isFrame(at(left)) || !isFrame(at(right))) continue;
      uint32_t x = left;
      while (x > 0 && isFrame(at(x - 1))) --x;
      drawnLeft = std::min(drawnLeft, x);
      x = right;
      while (x + 1 < index.lines[y].width && isFrame(at(x + 1))) ++x;
      drawnRight = std::max(drawnRight, x);
    }
  }

  // Stable: the cells come by corner, so those of one row stay left to right
  // and most lines' stretches come out in order. Cells found by their top
  // line already are taken as they are: a huge grid's copy and the sort's
  // buffer would raise the heap that stays resident beside its plan.
  auto higher = [&](uint32_t a, uint32_t b) { return cells[a].border.top < cells[b].border.top; };
  std::vector<uint32_t> sorted;
  std::span<const uint32_t> byTop = members;
  if (!std::is_sorted(members.begin(), members.end(), higher)) {
    sorted.assign(members.begin(), members.end());
    std::stable_sort(sorted.begin(), sorted.end(), higher);
    byTop = sorted;
  }
  std::vector<uint32_t>& active = room.active;
  active.clear();
  std::vector<ColumnSpan>& stretches = room.stretches;  // the columns of one line whose characters are a cell's text
  size_t next = 0;
  // The spans and the limits of a line hold for the lines after it until
  // a cell begins or ends, a title's line comes, or another table begins or
  // ends: a tall table's rows use them again. A crooked line has spans of
  // its own.
  uint32_t limit = 0;
  uint32_t rightLimit = UINT32_MAX;
  uint32_t sameUntil = 0;  // the first line whose spans are worked out again
  const bool crooked = text.hasColumnMaps();
  for (uint32_t y = first; y <= last; ++y) {
    // A table drawn with spaces has psql's ASCII wrap marks on its lines:
    // their spans are worked out line by line.
    if (y >= sameUntil || crooked || spaced) {
      std::erase_if(active, [&](uint32_t i) { return cells[i].border.bottom < y; });
      for (; next < byTop.size() && cells[byTop[next]].border.top <= y; ++next) active.push_back(byTop[next]);
      sameUntil = next < byTop.size() ? cells[byTop[next]].border.top : UINT32_MAX;
      stretches.clear();
      for (uint32_t i : active) {
        const CellRecord& c = cells[i];
        if (c.border.top < y && y < c.border.bottom) {
          const uint32_t l = text.mapColumn(y, c.border.left);
          const uint32_t r = text.mapColumn(y, c.border.right);
          // psql's ASCII wrap mark, "." in the column after a cell of a
          // table drawn with spaces, on a line its value goes on from, is
          // read with the cell (the Unicode one is a frame character).
          const bool wrapMark = spaced && y + 1 < c.border.bottom && text.peekChar(r, y) == U'.';
          if (r > l + 1) stretches.push_back({l + 1, wrapMark ? r : r - 1});
        }
        if (c.textElsewhere && y == c.textLine() && c.textRight > c.textLeft + 1) {
          stretches.push_back({c.textLeft + 1, c.textRight - 1});
        }
        sameUntil = std::min(sameUntil, c.border.top >= y ? c.border.top + 1 : c.border.bottom > y ? c.border.bottom : y + 1);
        if (c.textElsewhere) sameUntil = std::min(sameUntil, c.textLine() > y ? c.textLine() : y + 1);
      }
      // Another table drawn inside this one's reach (in the notch of a
      // ragged one) holds its own text.
      for (const Rect& o : others) {
        if (o.top <= y && y <= o.bottom && o.right >= left && o.left <= right) stretches.push_back({o.left, o.right});
        sameUntil = std::min(sameUntil, o.top > y ? o.top : o.bottom >= y ? o.bottom + 1 : UINT32_MAX);
      }
      auto byFirst = [](const ColumnSpan& a, const ColumnSpan& b) { return a.first < b.first; };
      if (!std::is_sorted(stretches.begin(), stretches.end(), byFirst)) {
        std::sort(stretches.begin(), stretches.end(), byFirst);
      }
      // Frame characters left of the edge, up to another table or a wide
      // blank stretch, belong to this drawing (cells whose border broke).
      limit = 0;
      rightLimit = UINT32_MAX;
      for (const Rect& o : others) {
        if (o.top > y || y > o.bottom) continue;
        if (o.right < left) limit = std::max(limit, o.right + 1);
        if (o.left > right) rightLimit = std::min(rightLimit, o.left);
      }
    }
    // A line of frame characters alone leaves out nothing. Only a line
    // where no cell's text lies, a rule, is looked at for that: a tall
    // table's text lines are not.
    if ((y == top && topAllFrame) || (y == bottom && bottomAllFrame) ||
        (y != top && y != bottom && stretches.empty() && allFrameCharacters(text, y, ascii))) {
      continue;
    }
    const uint32_t lineWidth = index.lines[y].width;
    uint32_t start = std::max(drawnLeft, limit);
    // An open frame has no left edge to part it from what stands left of
    // it: text there, however far, is on the frame's own lines (a label
    // before each row).
    if (open) start = limit;
    for (uint32_t x = left, blank = 0; x > limit && blank < kDrawingGap && !open;) {
      --x;
      const char32_t c = text.peekChar(x, y);
      blank = c == U' ' ? blank + 1 : 0;
      if (isFrame(c)) start = x;
    }
    const uint32_t width = std::min({lineWidth, drawnRight + 1, rightLimit});
    // The line is read once for all the columns looked at (the borders
    // between the cells), not again for each (a decoded line from its start
    // or its last note); a very wide one by its columns outside the spans.
    // A line of ASCII and box-drawing characters, most table lines, is told
    // from its bytes without being decoded.
    const char32_t* row = nullptr;
    bool lost = false;
    if (start < width && width - start <= kLineReadOnce) {
      if (const std::optional<bool> found = text.textOutside(y, start, width, stretches, ascii)) {
        if (*found) addLine(spans, index.number(y));
        continue;
      }
      text.peekColumns(y, start, width, rowChars);
      row = rowChars.data();
    }
    size_t s = 0;
    // On a wider line a bar between two spans is peeked at alone, decoded
    // from the nearer of its block's note and where the last decoding
    // stopped; a long run of columns outside the spans (a rule) is read in
    // stretches of kLineReadOnce columns, each decoded from where the one
    // before stopped. Column by column, each of its columns would be
    // decoded again from its block's note, or from far behind on a line
    // whose notes went sparse.
    constexpr uint32_t kRunRead = 64;
    uint32_t readFrom = 0;
    uint32_t readTo = 0;
    for (uint32_t x = start; x < width && !lost;) {
      while (s < stretches.size() && stretches[s].last < x) ++s;
      if (s < stretches.size() && stretches[s].first <= x) {
        x = stretches[s].last + 1;
        continue;
      }
      const uint32_t runEnd = s < stretches.size() ? std::min(width, stretches[s].first) : width;
      if (row == nullptr && (x < readFrom || x >= readTo) && runEnd - x >= kRunRead) {
        readFrom = x;
        readTo = std::min(runEnd, x + kLineReadOnce);
        text.peekColumns(y, readFrom, readTo, rowChars);
        if (rowChars.empty()) break;
        readTo = readFrom + static_cast<uint32_t>(rowChars.size());
      }
      const char32_t c = row != nullptr              ? row[x - start]
                         : x >= readFrom && x < readTo ? rowChars[x - readFrom]
                                                       : text.peekChar(x, y);
      lost = c != U' ' && c != kWideTail && c != kEndOfSource && !isFrame(c);
      ++x;
    }
    if (lost) addLine(spans, index.number(y));
  }
  // The lines right under an open frame (its last rule, when it ends in
  // one, is a line of its own).
  const uint32_t under = index.lines[bottom].width == 0 ? bottom : bottom + 1;
  std::vector<uint32_t> junctions;
  if (open) {
    for (uint32_t i : members) {
      const Rect& b = cells[i].border;
      if (b.left != left) junctions.push_back(b.left);
      if (b.right != right) junctions.push_back(b.right);
    }
    std::sort(junctions.begin(), junctions.end());
    junctions.erase(std::unique(junctions.begin(), junctions.end()), junctions.end());
  }
  if (open && under < index.lineCount() && index.lines[under].width == 0 &&
      (textAboveRowCount(text, under) || recordUnder(text, under, junctions, right))) {
    addLine(spans, index.number(under));
  }
  if (open && under + 1 < index.lineCount() && index.lines[under].width == 0) {
    // An open frame ends at the first line without its bars; when bar
    // lines in its columns follow after a few such lines (psql's old-ascii
    // style marks a value's next line with ':' or ';' in place of the bar),
    // the rows from there on are the frame's, left out. So are they past
    // a record that lost its bars.
    auto barred = [&](uint32_t y) {
      return index.lines[y].width > 0 && !inTables[y] && !junctions.empty() &&
             std::all_of(junctions.begin(), junctions.end(), [&](uint32_t x) { return isFrame(text.peekChar(x, y)); });
    };
    constexpr uint64_t kFewLines = 3;
    uint32_t y = under + 1;
    if (barred(y) && index.number(y) - index.number(under) <= kFewLines) {
      uint64_t from = index.number(under);
      while (y + 1 < index.lineCount() && (barred(y + 1) || (index.lines[y + 1].width == 0 && y + 2 < index.lineCount() &&
                                                               barred(y + 2) &&
                                                               index.number(y + 2) - index.number(y + 1) <= kFewLines))) {
        ++y;
      }
      for (uint64_t n = from; n <= index.number(y); ++n) addLine(spans, n);
    }
  }
  return spans;
}

std::vector<TableLines> rulesInsideCells(SourceText& text, const CellTable& cells, uint32_t tableCount) {
  const LineIndex& index = text.index();
  const bool ascii = index.asciiBorders;
  // A side of a cell meets a rule at a junction; a bar goes on past text.
  auto junction = [&](char32_t c) {
    return (ascii && c == U'+') || (c >= kBoxFirst && c <= kBoxLast && (boxArms(c) & (kArmLeft | kArmRight)) != 0);
  };
  auto ruleCharacter = [&](char32_t c) {
    return (ascii && (c == U'-' || c == U'=')) || (c >= kBoxFirst && c <= kBoxLast && boxArms(c) == (kArmLeft | kArmRight));
  };
  // A broken rule stands on a line where the cells beside the broken one
  // close: only the lines some cell begins or ends on are looked at, so a
  // tall body without rules costs nothing.
  std::vector<uint32_t> ruleLines;
  for (const CellRecord& c : cells) {
    ruleLines.push_back(c.border.top);
    ruleLines.push_back(c.border.bottom);
  }
  std::sort(ruleLines.begin(), ruleLines.end());
  ruleLines.erase(std::unique(ruleLines.begin(), ruleLines.end()), ruleLines.end());
  std::vector<TableLines> found;
  std::vector<char32_t> inside;
  // (A side a damaged character replaced, a bar or a box character where
  // the junction was, passes the rule as well.)
  auto side = [&](char32_t c) { return junction(c) || c == U'|' || (c >= kBoxFirst && c <= kBoxLast); };
  for (const CellRecord& c : cells) {
    if (c.table >= tableCount || c.textElsewhere) continue;
    for (auto at = std::upper_bound(ruleLines.begin(), ruleLines.end(), c.border.top);
         at != ruleLines.end() && *at < c.border.bottom; ++at) {
      const uint32_t y = *at;
      const uint32_t left = text.mapColumn(y, c.border.left);
      const uint32_t right = text.mapColumn(y, c.border.right);
      if (right < left + 4 || !side(text.peekChar(left, y)) || !side(text.peekChar(right, y))) continue;
      if (c.edgesUndrawn && !junction(text.peekChar(left, y)) && !junction(text.peekChar(right, y))) continue;
      // Every character between but one is a rule's: the rule a damaged
      // character broke, which the cell's sides passed.
      text.peekColumns(y, left + 1, right, inside);
      size_t others = 0;
      for (const char32_t ch : inside) others += ruleCharacter(ch) ? 0 : 1;
      if (others > 1) continue;
      const uint64_t n = index.number(y);
      if (!found.empty() && found.back().table == c.table && found.back().lines.last + 1 >= n &&
          found.back().lines.first <= n) {
        found.back().lines.last = std::max(found.back().lines.last, n);
      } else {
        found.push_back({c.table, {n, n}});
      }
    }
  }
  // A bar a damaged character broke in one line of a band joins the
  // cells beside it over the whole band: the rules above and below keep
  // their junction, and every other line of the band its bar. (A cell
  // joined over columns by its author has no bars inside.)
  auto bar = [&](char32_t c) { return (ascii && c == U'|') || (c >= kBoxFirst && c <= kBoxLast && boxArms(c) == (kArmUp | kArmDown)); };
  auto junctionTo = [&](char32_t c, uint8_t arm) {
    return (ascii && c == U'+') || (c >= kBoxFirst && c <= kBoxLast && (boxArms(c) & arm) != 0);
  };
  // A character that stands for a bar where one was: a bar, or a frame
  // character standing alone between spaces as a bar stands between the
  // padding; or a blank (a space typed over it) between two values that
  // fill their cells to the padding: "value   value". A letter, a dash or
  // a colon alone there is as likely the text of a cell joined by its
  // author ("a", "-").
  auto barStandIn = [&](uint32_t x, uint32_t y) {
    const char32_t ch = text.peekChar(x, y);
    if (ch == U'|' || (ch >= kBoxFirst && ch <= kBoxLast && (boxArms(ch) & (kArmUp | kArmDown)) != 0)) return true;
    if (x < 2 || text.peekChar(x - 1, y) != U' ' || text.peekChar(x + 1, y) != U' ') return false;
    if (ch == U'+' || ch == U'#' || ch == U'=' || (ch >= kBoxFirst && ch <= kBoxLast)) return true;
    return ch == U' ' && text.peekChar(x - 2, y) != U' ' && text.peekChar(x + 2, y) != U' ';
  };
  std::vector<char32_t> under;
  for (const CellRecord& c : cells) {
    if (c.table >= tableCount || c.edgesUndrawn || c.textElsewhere || c.border.bottom < c.border.top + 2) continue;
    if (c.border.right < c.border.left + 4) continue;
    text.peekColumns(c.border.top, c.border.left + 1, c.border.right, inside);
    text.peekColumns(c.border.bottom, c.border.left + 1, c.border.right, under);
    for (uint32_t k = 1; k + 1 < inside.size(); ++k) {
      const uint32_t x = c.border.left + 1 + k;
      const bool above = junctionTo(inside[k], kArmDown);
      const bool below = k < under.size() && junctionTo(under[k], kArmUp);
      if (c.border.bottom == c.border.top + 2 && (above || below) &&
          !(above != below && bar(text.peekChar(text.mapColumn(c.border.top + 1, x), c.border.top + 1)))) {
        // A band of one line joined across a column line a rule above or
        // below it marks, where a bar's stand-in stands: a bar a damaged
        // character replaced (an author's joined cell has its text there,
        // or its blank between words).
        const uint32_t y = c.border.top + 1;
        if (barStandIn(text.mapColumn(y, x), y)) found.push_back({c.table, {index.number(y), index.number(y)}});
        continue;
      }
      if (above != below && c.border.bottom > c.border.top + 1) {
        // A junction lost from one rule, the bar under it on every line of
        // the band: the rule is damaged, not the cells joined.
        bool barred = true;
        for (uint32_t y = c.border.top + 1; y < c.border.bottom && barred; ++y) barred = bar(text.peekChar(text.mapColumn(y, x), y));
        if (barred) {
          const uint32_t y = above ? c.border.bottom : c.border.top;
          found.push_back({c.table, {index.number(y), index.number(y)}});
        }
        continue;
      }
      if (!above || !below || c.border.bottom < c.border.top + 3) continue;
      uint32_t broken = 0;
      uint32_t at = 0;
      for (uint32_t y = c.border.top + 1; y < c.border.bottom && broken < 2; ++y) {
        if (!bar(text.peekChar(text.mapColumn(y, x), y))) {
          ++broken;
          at = y;
        }
      }
      if (broken != 1) continue;
      found.push_back({c.table, {index.number(at), index.number(at)}});
    }
  }
  std::sort(found.begin(), found.end(), [](const TableLines& a, const TableLines& b) {
    return a.table != b.table ? a.table < b.table : a.lines.first < b.lines.first;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const TableLines& a, const TableLines& b) {
                            return a.table == b.table && a.lines.first == b.lines.first && a.lines.last == b.lines.last;
                          }),
              found.end());
  return found;
}

std::vector<TableLines> cutShortTables(const CellTable& cells, uint32_t tableCount, const LineIndex& index) {
  std::vector<TableLines> found;
  std::vector<Rect> spans(tableCount, Rect{0, UINT32_MAX, 0, 0});
  for (const CellRecord& c : cells) {
    if (!c.cutShort || c.table >= tableCount) continue;
    Rect& s = spans[c.table];
    s.top = std::min(s.top, c.border.top + 1);
    s.bottom = std::max(s.bottom, c.border.bottom - 1);
  }
  for (uint32_t t = 0; t < tableCount; ++t) {
    if (spans[t].top <= spans[t].bottom) found.push_back({t, {index.number(spans[t].top), index.number(spans[t].bottom)}});
  }
  return found;
}

std::vector<SourceLines> withoutLines(const std::vector<SourceLines>& from, const std::vector<SourceLines>& minus) {
  std::vector<SourceLines> left;
  for (const SourceLines& l : from) {
    for (uint64_t n = l.first; n <= l.last; ++n) {
      const bool gone = std::any_of(minus.begin(), minus.end(), [&](const SourceLines& m) { return m.first <= n && n <= m.last; });
      if (!gone) addLine(left, n);
    }
  }
  return left;
}

std::vector<SourceLines> joinLines(const std::vector<SourceLines>& a, const std::vector<SourceLines>& b) {
  std::vector<SourceLines> all(a);
  all.insert(all.end(), b.begin(), b.end());
  std::sort(all.begin(), all.end(), [](const SourceLines& p, const SourceLines& q) { return p.first < q.first; });
  std::vector<SourceLines> joined;
  for (const SourceLines& l : all) {
    if (!joined.empty() && joined.back().last + 1 >= l.first) {
      joined.back().last = std::max(joined.back().last, l.last);
    } else {
      joined.push_back(l);
    }
  }
  return joined;
}

}  // namespace boxlift
