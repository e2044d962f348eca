/*
 * Reads the text inside cell borders line by line, either straight from the source or replayed
 * from a per-cell cache built by one sweep. gather walks all cells down the lines once, storing
 * each kept line as varint-coded characters. start then picks replay when the cell's top-left
 * corner is cached, or else sets up direct reading, and appendNextLine yields one line per call in
 * either mode. With trimming on, both paths drop leading and trailing blank lines and the spaces
 * around each line's text.
 */
#include "cell_text.h"

#include <algorithm>

namespace boxlift {

namespace {

// Top goes in the high half and left in the low half, so cells sharing a top-left corner share a
// key, and emplace keeps the first.
uint64_t cornerKey(const Rect& border) { return uint64_t{border.top} << 32 | border.left; }

}  // namespace

void CellTextReader::keepLine(Gathered& g, const std::u32string& text) {
  for (char32_t c : text) {
    // Each character is stored as c+1 in 7-bit groups, low group first, with the high bit marking
    // that more follow; since c+1 is never 0, a lone zero value ends the line. U+0416 becomes
    // 0x417, stored as 0x97 0x08.
    uint64_t v = uint64_t{c} + 1;
    while (v >= 0x80) {
      g.bytes.push_back(static_cast<char>(0x80 | (v & 0x7F)));
      v >>= 7;
    }
    g.bytes.push_back(static_cast<char>(v));
  }
  g.bytes.push_back('\0');
  ++g.lines;
}

void CellTextReader::gather(const std::vector<Rect>& borders) {
  release();
  gathered_.resize(borders.size());
  std::vector<uint32_t> order(borders.size());
  for (uint32_t i = 0; i < borders.size(); ++i) {
    // A cell without lines reports its bottom border as its next line.
    gathered_[i].firstLine = borders[i].bottom;
    order[i] = i;
    gatheredIndex_.emplace(cornerKey(borders[i]), i);
  }
  auto higher = [&](uint32_t a, uint32_t b) { return borders[a].top < borders[b].top; };
  // Cells enter the sweep by top line; the stable sort keeps equal tops in input order.
  if (!std::is_sorted(order.begin(), order.end(), higher)) std::stable_sort(order.begin(), order.end(), higher);
  std::vector<uint32_t> active;
  size_t next = 0;
  uint32_t line = order.empty() ? 0 : borders[order[0]].top + 1;
  while (next < order.size() || !active.empty()) {
    // With nothing active, the sweep jumps to the next cell's first interior line instead of
    // walking empty lines.
    if (active.empty()) line = std::max(line, borders[order[next]].top + 1);
    // Left to right along the line, so its characters are read in order.
    auto lefter = [&](uint32_t a, uint32_t b) { return borders[a].left < borders[b].left; };
    const size_t kept = active.size();
    while (next < order.size() && borders[order[next]].top < line) active.push_back(order[next++]);
    if (active.size() > kept) {
      std::sort(active.begin() + static_cast<std::ptrdiff_t>(kept), active.end(), lefter);
      // Active cells stay sorted by left column: newcomers are sorted, then merged in.
      std::inplace_merge(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(kept), active.end(), lefter);
      // A cell without interior lines ends where it starts.
      std::erase_if(active, [&](uint32_t i) { return borders[i].bottom <= line; });
    }
    for (uint32_t i : active) {
      Gathered& g = gathered_[i];
      column_ = borders[i].left + 1;
      width_ = borders[i].right - borders[i].left - 1;
      readColumns(line);
      uint32_t first = 0;
      uint32_t last = 0;
      const bool hasText = textSpan(first, last);
      scratch_.clear();
      if (g.lines == 0 && (!trim_ || hasText)) g.firstLine = line;  // its first kept line
      if (!trim_) {
        if (hasText) g.blank = false;
        if (width_ > 0) appendText(line, 0, width_ - 1, scratch_);
        keepLine(g, scratch_);
      } else if (!hasText) {
        // Blank lines count only between text lines.
        if (!g.blank) ++g.pendingBlank;
      } else {
        // Blank lines held since the last text line are written only once text follows, so
        // trailing blanks are never stored, matching the range start trims to.
        for (; g.pendingBlank > 0; --g.pendingBlank) keepLine(g, {});
        g.blank = false;
        appendText(line, first, last, scratch_);
        keepLine(g, scratch_);
      }
    }
    ++line;
    std::erase_if(active, [&](uint32_t i) { return borders[i].bottom <= line; });
  }
}

void CellTextReader::release() {
  // Swapping with empty containers frees their memory, which clear would keep.
  std::vector<Gathered>().swap(gathered_);
  std::unordered_map<uint64_t, uint32_t>().swap(gatheredIndex_);
  replay_ = nullptr;
}

void CellTextReader::start(const Rect& border) {
  replay_ = nullptr;
  if (!gathered_.empty()) {
    auto found = gatheredIndex_.find(cornerKey(border));
    if (found != gatheredIndex_.end()) {
      replay_ = &gathered_[found->second];
      replayAt_ = 0;
      replayLeft_ = replay_->lines;
      replayLine_ = replay_->firstLine;
      blank_ = replay_->blank;
      return;
    }
  }
  column_ = border.left + 1;
  width_ = border.right - border.left - 1;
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
  // With no text at all, the cell yields no lines and stays blank.
  if (firstLine == endLine_) {
    nextLine_ = endLine_;
    return;
  }
  blank_ = false;
  nextLine_ = firstLine;
  // Direct reading now covers only the first to the last text line; blank lines between them still
  // come out as empty lines.
  endLine_ = lastLine + 1;
}

bool CellTextReader::appendNextLine(std::u32string& text) {
  if (replay_ != nullptr) {
    // replayLeft_ counts lines, so the byte stream is never read past its last terminator.
    if (replayLeft_ == 0) return false;
    --replayLeft_;
    const std::string& bytes = replay_->bytes;
    for (;;) {
      uint64_t v = 0;
      int shift = 0;
      uint8_t b = 0;
      do {
        b = static_cast<uint8_t>(bytes[replayAt_++]);
        v |= uint64_t{b & 0x7Fu} << shift;
        shift += 7;
      } while (b & 0x80);
      if (v == 0) {
        ++replayLine_;
        return true;
      }
      text.push_back(static_cast<char32_t>(v - 1));
    }
  }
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
  // Columns past the line's width stay spaces, and each run is cut to the cell's width.
  columns_.assign(width_, U' ');
  const uint32_t lineWidth = source_.index().lines[line].width;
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
  while (k < width_ && columns_[k] == U' ') ++k;
  if (k == width_) return false;
  first = k;
  uint32_t j = width_ - 1;
  while (columns_[j] == U' ') --j;
  last = j;
  return true;
}

void CellTextReader::appendText(uint32_t line, uint32_t first, uint32_t last, std::u32string& text) {
  zeroWidth_.clear();
  // Characters without a column are kept with the column before them, so
  // those that follow the left border are on its column; they were written
  // with the cell's text and open it.
  const uint32_t from = first == 0 ? column_ - 1 : column_ + first;
  source_.zeroWidthCharacters(line, from, column_ + last, zeroWidth_);
  size_t z = 0;
  while (z < zeroWidth_.size() && zeroWidth_[z].column < column_) text.push_back(zeroWidth_[z++].c);
  for (uint32_t k = first; k <= last; ++k) {
    const char32_t c = columns_[k];
    // A kWideTail column adds nothing unless it opens the cell.
    if (c != kWideTail) {
      text.push_back(c);
    } else if (k == first && k == 0) {
      text.push_back(U' ');  // the wide character began outside the cell
    }
    while (z < zeroWidth_.size() && zeroWidth_[z].column == column_ + k) text.push_back(zeroWidth_[z++].c);
  }
}

}  // namespace boxlift
