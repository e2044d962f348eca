#include "table_model.h"

#include <algorithm>

#include "settings.h"

namespace boxlift {

void CellText::read(CellTextReader& reader, const Rect& border) {
  characters_.clear();
  lineEnds_.clear();
  reader.start(border);
  firstLine_ = reader.nextLineIndex();
  // The reader hands out whole lines; the buffer is kept from cell to cell,
  // so reading allocates only when a cell is larger than any before it.
  while (reader.appendNextLine(characters_)) {
    lineEnds_.push_back(static_cast<uint32_t>(characters_.size()));
  }
  blank_ = reader.blank();
  if (lineEnds_.empty()) firstLine_ = border.top + 1;
}

void CellText::clear(uint32_t firstLine) {
  characters_.clear();
  lineEnds_.clear();
  firstLine_ = firstLine;
  blank_ = true;
}

void CellText::addLine(std::u32string_view text) {
  characters_ += text;
  lineEnds_.push_back(static_cast<uint32_t>(characters_.size()));
  if (text.find_first_not_of(U' ') != std::u32string_view::npos) blank_ = false;
}

void CellText::takeLine(uint32_t firstLine, std::u32string& line, bool blank) {
  characters_.swap(line);
  line.clear();
  lineEnds_.clear();
  lineEnds_.push_back(static_cast<uint32_t>(characters_.size()));
  firstLine_ = firstLine;
  blank_ = blank;
}

void CellText::addReadLine(uint32_t line, std::u32string_view text, bool hasText, bool trims,
                           uint32_t& pendingBlank) {
  const size_t before = characters_.size();
  characters_ += text;
  endReadLine(line, before, hasText, trims, pendingBlank);
}

namespace {

// How much of the cell records a table being described lets go at a time.
constexpr size_t kLetGoStep = size_t{1} << 20;

TableElement drawnElement(const TableGrid& grid, const CellRecord& c) {
  const Rect at = grid.gridOf(c.border);
  TableElement e;
  e.row = at.top;
  e.column = at.left;
  e.rowspan = at.bottom - at.top;
  e.colspan = at.right - at.left;
  e.drawn = true;
  e.source = c.textElsewhere ? c.textBorder() : c.border;
  return e;
}

TableElement fillerElement(const Rect& sc) {
  TableElement e;
  e.row = sc.top;
  e.column = sc.left;
  e.rowspan = sc.bottom - sc.top;
  e.colspan = sc.right - sc.left;
  return e;
}

// Puts every element that starts in a row into the plan, bucketed by its
// row: drawn cells before filler cells, each in its own order. With
// `letGo`, the records of the cells already put in give way as the plan
// grows.
void bucketElements(const TableGrid& grid, const CellTable& cells, MemoryRelease* letGo, TableStructure& s) {
  const uint32_t rows = s.rows;
  s.rowStart.assign(size_t{rows} + 1, 0);
  for (uint32_t i : grid.cells) {
    const uint32_t top = grid.gridOf(cells[i].border).top;
    if (top < rows) ++s.rowStart[top + 1];
  }
  for (const Rect& sc : grid.SpaceCellList) {
    if (sc.top < rows) ++s.rowStart[sc.top + 1];
  }
  for (uint32_t y = 0; y < rows; ++y) s.rowStart[y + 1] += s.rowStart[y];
  s.elements.clear();
  // Room for every element at once: growing by doubling would hold the old
  // and the new array together, one and a half times a huge grid's plan.
  s.elements.reserve(s.rowStart[rows]);
  // Cells listed by their top line (as the sweep finds them) and filler
  // cells (found row by row) come in the plan's own order, so the plan is
  // appended to, its pages written one after another while the records
  // behind it are let go. Other orders are placed by their row.
  auto higher = [&](uint32_t a, uint32_t b) { return cells[a].border.top < cells[b].border.top; };
  if (std::is_sorted(grid.cells.begin(), grid.cells.end(), higher)) {
    size_t next = 0;
    size_t nextFiller = 0;
    size_t keptFrom = 0;  // records before this one are let go
    for (uint32_t y = 0; y < rows; ++y) {
      for (; next < grid.cells.size(); ++next) {
        const Rect at = grid.gridOf(cells[grid.cells[next]].border);
        if (at.top > y) break;
        if (at.top == y) s.elements.push_back(drawnElement(grid, cells[grid.cells[next]]));
      }
      for (; nextFiller < grid.SpaceCellList.size() && grid.SpaceCellList[nextFiller].top <= y; ++nextFiller) {
        if (grid.SpaceCellList[nextFiller].top == y) s.elements.push_back(fillerElement(grid.SpaceCellList[nextFiller]));
      }
      const size_t described = next < grid.cells.size() ? grid.cells[next] : cells.size();
      if (letGo != nullptr && (described - keptFrom) * sizeof(CellRecord) >= kLetGoStep) {
        letGo->releasePages(cells.data() + keptFrom, cells.data() + described);
        keptFrom = described;
      }
    }
    return;
  }
  s.elements.resize(s.rowStart[rows]);
  std::vector<uint32_t> fill(s.rowStart.begin(), s.rowStart.end() - 1);
  for (uint32_t i : grid.cells) {
    const TableElement e = drawnElement(grid, cells[i]);
    if (e.row < rows) s.elements[fill[e.row]++] = e;
  }
  for (const Rect& sc : grid.SpaceCellList) {
    if (sc.top < rows) s.elements[fill[sc.top]++] = fillerElement(sc);
  }
}

void describe(const TableGrid& grid, const CellTable& cells, uint32_t headerRows, uint32_t headerColumns,
              MemoryRelease* letGo, TableStructure& s) {
  s.rows = grid.rowCount() > 0 ? grid.rowCount() - 1 : 0;
  s.columns = grid.columnCount() > 0 ? grid.columnCount() - 1 : 0;
  s.headerRows = headerRows;
  s.headerColumns = headerColumns;
  s.joinedCells = false;
  s.joinedFillers = false;
  s.firstLine = grid.RowPositions.empty() ? 0 : grid.RowPositions.front();
  s.lastLine = grid.RowPositions.empty() ? 0 : grid.RowPositions.back();
  s.alignments.clear();
  const uint32_t rows = s.rows;
  // Every element that starts in a row goes into the plan itself, and the
  // walk along each row then keeps the ones it takes in place: a huge grid
  // holds no index of its elements beside the plan and the cell records.
  bucketElements(grid, cells, letGo, s);
  auto lefter = [](const TableElement& a, const TableElement& b) { return a.column < b.column; };
  size_t kept = 0;
  uint32_t begin = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint32_t end = s.rowStart[y + 1];
    const auto first = s.elements.begin() + begin;
    const auto last = s.elements.begin() + end;
    // The stable sort keeps the bucket's order among elements of one
    // column: a drawn cell before a filler cell, the first in table order.
    if (!std::is_sorted(first, last, lefter)) std::stable_sort(first, last, lefter);
    // The walk along the row jumps over what each element covers, so an
    // element hidden under an earlier one of the same row is never taken.
    uint32_t x = 0;
    for (uint32_t k = begin; k < end && x != s.columns; ++k) {
      TableElement e = s.elements[k];
      if (e.column < x) continue;
      e.header = s.isHeader(e.row, e.column);
      if (e.rowspan > 1 || e.colspan > 1) (e.drawn ? s.joinedCells : s.joinedFillers) = true;
      s.elements[kept++] = e;
      x = e.column + e.colspan;
    }
    begin = end;
    s.rowStart[y + 1] = static_cast<uint32_t>(kept);
  }
  s.elements.resize(kept);
}

}  // namespace

void describeTable(const TableGrid& grid, const CellTable& cells, uint32_t headerRows, uint32_t headerColumns,
                   TableStructure& structure) {
  describe(grid, cells, headerRows, headerColumns, nullptr, structure);
}

void describeLastTable(const TableGrid& grid, CellTable& cells, uint32_t headerRows, uint32_t headerColumns,
                       MemoryRelease& memory, TableStructure& structure) {
  describe(grid, cells, headerRows, headerColumns, &memory, structure);
  CellTable().swap(cells);
}

void readCellTexts(std::span<const Rect> borders, CellTextReader& reader, std::span<CellText* const> texts) {
  const size_t n = borders.size();
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) {
    order[i] = i;
    texts[i]->clear(borders[i].top + 1);
  }
  auto higher = [&](uint32_t a, uint32_t b) { return borders[a].top < borders[b].top; };
  if (!std::is_sorted(order.begin(), order.end(), higher)) std::stable_sort(order.begin(), order.end(), higher);
  // Blank lines met since a trimmed cell's last text line: they are kept
  // only when more text follows.
  std::vector<uint32_t> pendingBlank(n, 0);
  // The cells the current line crosses, left to right, so each line is
  // read along its length once.
  std::vector<uint32_t> active;
  auto lefter = [&](uint32_t a, uint32_t b) { return borders[a].left < borders[b].left; };
  auto ended = [&](uint32_t line) {
    std::erase_if(active, [&](uint32_t i) { return borders[i].bottom <= line; });
  };
  size_t next = 0;
  uint32_t line = 0;
  while (next < n || !active.empty()) {
    if (active.empty()) line = std::max(line, borders[order[next]].top + 1);
    const size_t kept = active.size();
    while (next < n && borders[order[next]].top < line) active.push_back(order[next++]);
    if (active.size() > kept) {
      const auto middle = active.begin() + static_cast<std::ptrdiff_t>(kept);
      std::sort(middle, active.end(), lefter);
      std::inplace_merge(active.begin(), middle, active.end(), lefter);
      ended(line);  // a cell without interior lines
    }
    for (uint32_t i : active) {
      CellText& t = *texts[i];
      const size_t before = t.characters_.size();
      const bool hasText = reader.readLineOf(borders[i], line, t.characters_);
      t.endReadLine(line, before, hasText, reader.trims(), pendingBlank[i]);
    }
    ++line;
    ended(line);
  }
}

void readRowTexts(const TableStructure& structure, uint32_t y, CellTextReader& reader, std::vector<CellText>& texts) {
  const std::span<const TableElement> elements = structure.rowElements(y);
  if (texts.size() < elements.size()) texts.resize(elements.size());
  std::vector<Rect> borders;
  std::vector<CellText*> drawn;
  for (size_t k = 0; k < elements.size(); ++k) {
    if (elements[k].drawn) {
      borders.push_back(elements[k].source);
      drawn.push_back(&texts[k]);
    } else {
      texts[k].clear(structure.firstLine);
    }
  }
  readCellTexts(borders, reader, drawn);
}

std::u32string captionText(std::string_view caption, Encoding source) {
  std::u32string text;
  if (source == Encoding::kUtf8 && isUtf8WithNonAsciiLetters(caption)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(caption.data());
    for (size_t at = 0; at < caption.size();) {
      char32_t c = 0;
      at += decodeUtf8(bytes + at, caption.size() - at, true, c);
      text.push_back(c);
    }
  } else {
    for (char b : caption) text.push_back(decodeByte(Encoding::kCp866, static_cast<uint8_t>(b)));
  }
  return text;
}

OutputEncoding outputEncoding(uint32_t recode, Encoding source) {
  const bool cp866 = source == Encoding::kCp866;
  switch (recode) {
    case kRecodeWin:
      return cp866 ? OutputEncoding::kCp866ToWindows1251 : OutputEncoding::kWindows1251;
    case kRecodeKoi:
      return cp866 ? OutputEncoding::kCp866ToKoi8r : OutputEncoding::kKoi8r;
    case kRecodeUtf8:
      return OutputEncoding::kUtf8;
    default:
      return source == Encoding::kUtf8 ? OutputEncoding::kUtf8
             : cp866                   ? OutputEncoding::kCp866
                                       : OutputEncoding::kCp437;
  }
}

bool isControlCharacter(char32_t c) {
  if (c < 0x20) return true;
  if (c < 0x7F) return false;
  if (c <= 0x9F) return true;  // DEL and C1
  // Noncharacters: U+FDD0 to U+FDEF and the last two of every plane.
  return (c >= 0xFDD0 && c <= 0xFDEF) || ((c & 0xFFFE) == 0xFFFE && c <= kLastCodePoint);
}

std::optional<char32_t> shownCharacter(char32_t c, ControlCharacters how) {
  switch (how) {
    case ControlCharacters::kKeep:
      return c;
    case ControlCharacters::kDrop:
      return std::nullopt;
    case ControlCharacters::kShow:
      break;
  }
  constexpr char32_t kPictures = 0x2400;  // SYMBOL FOR NULL, and on
  constexpr char32_t kDeletePicture = 0x2421;
  if (c < 0x20) return kPictures + c;
  if (c == 0x7F) return kDeletePicture;
  return kReplacement;
}

bool RenderedBytes::flush() {
  if (failed_) return false;
  if (!pending_.empty() && !sink_.write(pending_.data(), pending_.size())) failed_ = true;
  pending_.clear();
  return !failed_;
}

}  // namespace boxlift
