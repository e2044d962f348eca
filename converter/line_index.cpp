#include "line_index.h"

#include <algorithm>
#include <cstring>

namespace boxlift {
namespace {

constexpr size_t kReadChunk = 256 * 1024;
constexpr uint64_t kProgressStep = 4096;
constexpr int kCR = 13;
constexpr int kTab = 9;
constexpr uint8_t kEndOfFileByte = 255;  // a failed read truncated to a byte

// Sequential reader with the end-of-file flag of a C stream: the flag is set
// by the first read that finds no byte, not by reading the last one.
class SequentialReader {
 public:
  explicit SequentialReader(ByteSource& source) : source_(source), buffer_(kReadChunk) {}

  int get() {
    if (next_ == filled_) {
      if (atEnd_) return kEndOfFile;
      filled_ = source_.readAt(offset_, buffer_.data(), buffer_.size());
      offset_ += filled_;
      next_ = 0;
      if (filled_ == 0) {
        atEnd_ = true;
        return kEndOfFile;
      }
    }
    return buffer_[next_++];
  }
  bool atEnd() const { return atEnd_; }

 private:
  ByteSource& source_;
  std::vector<uint8_t> buffer_;
  size_t next_ = 0;
  size_t filled_ = 0;
  uint64_t offset_ = 0;
  bool atEnd_ = false;
};

// consumed * 100 / length without overflow for any 64-bit sizes.
long percentOf(uint64_t consumed, uint64_t length) {
  const uint64_t whole = consumed / length;
  uint64_t rest = consumed % length;
  // floor(rest * 100 / length) by two long-division steps of ten additions
  // each; every partial sum stays below length, so nothing overflows.
  uint64_t fraction = 0;
  for (int digit = 0; digit < 2; ++digit) {
    uint64_t sum = 0;
    uint64_t d = 0;
    for (int k = 0; k < 10; ++k) {
      if (rest >= length - sum) {
        sum = rest - (length - sum);
        ++d;
      } else {
        sum += rest;
      }
    }
    rest = sum;
    fraction = fraction * 10 + d;
  }
  return static_cast<long>(whole * 100 + fraction);
}

}  // namespace

int indexLines(ByteSource& source, Console& console, LineIndex& index) {
  index.lines.clear();
  index.maxWidth = 0;
  const uint64_t length = source.size();
  uint64_t consumed = 0;
  SequentialReader in(source);

  auto read = [&]() {
    if (consumed % kProgressStep == 0) console.progress(1, percentOf(consumed, length));
    ++consumed;
    return in.get();
  };

  while (!in.atEnd() && length != 0) {
    if (index.lines.size() == kMaxLines) return kIndexTooManyStrings;
    LineRecord entry{consumed, 0};
    bool tableLine = false;
    for (;;) {
      int c = read();
      if (c == kCR) break;
      uint32_t add = (c == kTab) ? kTabStop - entry.width % kTabStop : 1;
      if (entry.width + add > kMaxLineWidth) return kIndexStringTooLong;
      entry.width += add;
      if (isBoxByte(c)) tableLine = true;
      if (in.atEnd()) break;
    }
    if (tableLine) {
      index.lines.push_back(entry);
      index.maxWidth = std::max(index.maxWidth, entry.width);
    } else if (!index.lines.empty() && index.lines.back().width != 0) {
      entry.width = 0;
      index.lines.push_back(entry);
    }
    read();  // the LF of CR LF, or whatever byte follows the line's end
  }
  if (index.lines.size() < 2 || index.maxWidth < 2) return kIndexTableNotFound;
  return kIndexOk;
}

SourceText::SourceText(ByteSource& source, const LineIndex& index, size_t budget)
    : source_(source), index_(index), budget_(budget), rows_(index.lines.size()) {}

const uint8_t* SourceText::row(uint32_t line) {
  if (line == lastLine_) return lastRow_;
  const uint8_t* found = rows_[line] ? rows_[line].get() : load(line);
  lastLine_ = line;
  lastRow_ = found;
  return found;
}

const uint8_t* SourceText::load(uint32_t line) {
  const LineRecord& record = index_.lines[line];
  const size_t width = record.width;
  // Drop the oldest lines until this one fits; the newest always stays.
  while (!loaded_.empty() && used_ + width > budget_) {
    uint32_t old = loaded_.front();
    loaded_.pop_front();
    used_ -= index_.lines[old].width;
    rows_[old].reset();
  }
  auto expanded = std::make_unique<uint8_t[]>(std::max<size_t>(width, 1));
  // Every byte takes at least one column, so `width` bytes always suffice.
  raw_.resize(width);
  size_t got = width == 0 ? 0 : source_.readAt(record.offset, raw_.data(), width);
  size_t column = 0;
  for (size_t i = 0; i < got && column < width; ++i) {
    uint8_t b = raw_[i];
    if (b == kTab) {
      size_t span = kTabStop - column % kTabStop;
      size_t end = std::min(width, column + span);
      std::memset(expanded.get() + column, ' ', end - column);
      column = end;
    } else {
      expanded[column++] = b;
    }
  }
  if (column < width) std::memset(expanded.get() + column, kEndOfFileByte, width - column);
  rows_[line] = std::move(expanded);
  loaded_.push_back(line);
  used_ += width;
  return rows_[line].get();
}

}  // namespace boxlift
