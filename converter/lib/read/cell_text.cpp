#include "cell_text.h"

#include <algorithm>

namespace boxlift {
namespace {

constexpr uint32_t kWholeLineColumns = 4 * SourceText::kBlockColumns;

}  // namespace

void CellTextReader::prepare(uint32_t line) {
  // The cells of a sweep share their lines: a line of ordinary width is
  // decoded once, whole. A wide one is read through the source's blocks,
  // so a narrow cell in it costs its own columns, not the line's.
  if (line == lastLine_) return;
  lastLine_ = line;
  if (source_.index().lines[line].width <= kWholeLineColumns) {
    preparedPlain_ = source_.readLine(line, lineColumns_, lineZeroWidth_);
    preparedLine_ = line;
  }
  if (lineHook_ && ++linesRead_ % 1024 == 0) lineHook_(line);
}

const char32_t* CellTextReader::plainLine(uint32_t line, uint32_t& width) {
  prepare(line);
  if (line != preparedLine_ || !preparedPlain_ || source_.hasColumnMaps()) return nullptr;
  width = source_.index().lines[line].width;
  return lineColumns_.data();
}

bool CellTextReader::readLineOf(const Rect& border, uint32_t line, std::u32string& text) {
  prepare(line);
  left_ = border.left;
  right_ = border.right;
  readColumns(line);
  uint32_t first = 0;
  uint32_t last = 0;
  const bool hasText = textSpan(first, last);
  if (line == preparedLine_ && preparedPlain_) {
    // One character per column and none between them: the text is the
    // columns themselves.
    if (!trim_) {
      text.append(cells_, width_);
    } else if (hasText) {
      text.append(cells_ + first, last - first + 1);
    }
    return hasText;
  }
  if (!trim_) {
    if (width_ > 0) appendText(line, 0, width_ - 1, text);
  } else if (hasText) {
    appendText(line, first, last, text);
  }
  return hasText;
}

bool CellTextReader::preparedColumns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) const {
  if (line != preparedLine_) return false;
  // Each position is written once: the line's own columns, then spaces
  // for those past its end.
  const uint32_t lineWidth = source_.index().lines[line].width;
  const uint32_t count = column < lineWidth ? std::min(width, lineWidth - column) : 0;
  out.assign(lineColumns_.data() + (count > 0 ? column : 0), count);
  out.append(width - count, U' ');
  return true;
}

void CellTextReader::start(const Rect& border) {
  left_ = border.left;
  right_ = border.right;
  nextLine_ = border.top + 1;
  endLine_ = border.bottom;
  blank_ = true;
  if (!trim_) return;
  // Trimming needs the first and the last line that hold text.
  uint32_t firstLine = endLine_;
  uint32_t lastLine = endLine_;
  for (uint32_t line = nextLine_; line < endLine_; ++line) {
    readColumns(line);
    uint32_t first = 0;
    uint32_t last = 0;
    if (textSpan(first, last)) {
      if (firstLine == endLine_) firstLine = line;
      lastLine = line;
    }
  }
  if (firstLine == endLine_) {
    nextLine_ = endLine_;
    return;
  }
  blank_ = false;
  nextLine_ = firstLine;
  endLine_ = lastLine + 1;
}

bool CellTextReader::appendNextLine(std::u32string& text) {
  if (nextLine_ >= endLine_) return false;
  const uint32_t line = nextLine_++;
  readColumns(line);
  uint32_t first = 0;
  uint32_t last = 0;
  const bool hasText = textSpan(first, last);
  if (hasText) blank_ = false;
  if (!trim_) {
    if (width_ > 0) appendText(line, 0, width_ - 1, text);
  } else if (hasText) {
    appendText(line, first, last, text);
  }
  return true;
}

void CellTextReader::readColumns(uint32_t line) {
  // A crooked line has its bars elsewhere than the rules around it.
  const uint32_t left = source_.mapColumn(line, left_);
  const uint32_t right = source_.mapColumn(line, right_);
  // A left edge before the first column (kBeforeFirstColumn) wraps to it.
  column_ = left + 1;
  width_ = right >= column_ ? right - column_ : 0;
  const uint32_t lineWidth = source_.index().lines[line].width;
  if (line == preparedLine_ && column_ <= lineWidth && width_ <= lineWidth - column_) {
    cells_ = lineColumns_.data() + column_;  // no copy: the line holds the whole interior
    return;
  }
  columns_.assign(width_, U' ');
  cells_ = columns_.data();
  if (line == preparedLine_) {
    if (column_ < lineWidth) {
      const uint32_t count = std::min(width_, lineWidth - column_);
      std::copy(lineColumns_.begin() + column_, lineColumns_.begin() + column_ + count, columns_.begin());
    }
    return;
  }
  uint32_t k = 0;
  while (k < width_ && column_ + k < lineWidth) {
    uint32_t count = 0;
    const char32_t* run = source_.span(column_ + k, line, count);
    count = std::min(count, width_ - k);
    std::copy(run, run + count, columns_.begin() + k);
    k += count;
  }
}

bool CellTextReader::textSpan(uint32_t& first, uint32_t& last) const {
  uint32_t k = 0;
  while (k < width_ && cells_[k] == U' ') ++k;
  if (k == width_) return false;
  first = k;
  uint32_t j = width_ - 1;
  while (cells_[j] == U' ') --j;
  last = j;
  return true;
}

void CellTextReader::appendText(uint32_t line, uint32_t first, uint32_t last, std::u32string& text) {
  zeroWidth_.clear();
  // Characters without a column are kept with the column before them, so
  // those that follow the left border are on its column; they were written
  // with the cell's text and open it.
  const uint32_t from = first == 0 && column_ > 0 ? column_ - 1 : column_ + first;
  if (line == preparedLine_) {
    auto z = std::lower_bound(lineZeroWidth_.begin(), lineZeroWidth_.end(), from,
                              [](const ZeroWidthCharacter& c, uint32_t column) { return c.column < column; });
    for (; z != lineZeroWidth_.end() && z->column <= column_ + last; ++z) zeroWidth_.push_back(*z);
  } else {
    source_.zeroWidthCharacters(line, from, column_ + last, zeroWidth_);
  }
  if (zeroWidth_.empty() && std::find(cells_ + first, cells_ + last + 1, kWideTail) == cells_ + last + 1) {
    // The usual line: one character per column, nothing between them.
    text.append(cells_ + first, cells_ + last + 1);
    return;
  }
  size_t z = 0;
  while (z < zeroWidth_.size() && zeroWidth_[z].column < column_) text.push_back(zeroWidth_[z++].c);
  for (uint32_t k = first; k <= last; ++k) {
    const char32_t c = cells_[k];
    if (c != kWideTail) {
      text.push_back(c);
    } else if (k == first && k == 0) {
      text.push_back(U' ');  // the wide character began outside the cell
    }
    while (z < zeroWidth_.size() && zeroWidth_[z].column == column_ + k) text.push_back(zeroWidth_[z++].c);
  }
}

}  // namespace boxlift
