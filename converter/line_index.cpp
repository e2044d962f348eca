#include "line_index.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace boxlift {
namespace {

constexpr size_t kReadChunk = 256 * 1024;
constexpr uint64_t kProgressStep = 4096;
constexpr int kCR = 13;
constexpr int kTab = 9;
constexpr uint8_t kEndOfFileByte = 255;  // a failed read truncated to a byte
// What keeping one block costs beside its bytes: its map node, its
// allocation and its place in the eviction order.
constexpr size_t kBlockOverhead = 96;

// Sequential reader with the end-of-file flag of a C stream: the flag is set
// by the first read that finds no byte, not by reading the last one.
class SequentialReader {
 public:
  // `expected` is the size the source had when asked: a small source gets a
  // small buffer, and one that grew meanwhile is still read to its end.
  SequentialReader(ByteSource& source, uint64_t expected)
      : source_(source), buffer_(expected < kReadChunk ? static_cast<size_t>(expected) + 1 : kReadChunk) {}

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
  SequentialReader in(source, length);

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
      uint32_t add = 1;
      if (c == kTab) {
        add = kTabStop - entry.width % kTabStop;
        entry.hasTabs = true;
      }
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

struct SourceText::Table {
  std::unordered_map<uint64_t, Block> blocks;
  std::deque<uint64_t> order;  // oldest first
};

namespace {
uint64_t blockKey(uint32_t line, uint32_t start) { return (uint64_t{line} << 32) | start; }
}  // namespace

SourceText::SourceText(ByteSource& source, const LineIndex& index, size_t budget)
    : source_(source), index_(index), budget_(budget), table_(std::make_unique<Table>()) {}

SourceText::~SourceText() = default;

SourceText::Block* SourceText::find(uint32_t line, uint32_t start) {
  auto it = table_->blocks.find(blockKey(line, start));
  return it == table_->blocks.end() ? nullptr : &it->second;
}

void SourceText::makeRoom(size_t bytes) {
  while (!table_->order.empty() && used_ + bytes > budget_) {
    auto it = table_->blocks.find(table_->order.front());
    table_->order.pop_front();
    if (it == table_->blocks.end()) continue;
    used_ -= it->second.length + kBlockOverhead;
    if (it->second.data.get() == lastData_) lastLine_ = UINT32_MAX;
    table_->blocks.erase(it);
  }
}

SourceText::Block* SourceText::store(uint32_t line, uint32_t start, uint32_t length,
                                     std::unique_ptr<uint8_t[]> data) {
  const uint64_t key = blockKey(line, start);
  table_->order.push_back(key);
  used_ += length + kBlockOverhead;
  Block& block = table_->blocks[key];
  block = Block{start, length, std::move(data)};
  return &block;
}

SourceText::Block* SourceText::loadExpanded(uint32_t line) {
  const LineRecord& record = index_.lines[line];
  const size_t width = record.width;
  makeRoom(width + kBlockOverhead);
  auto expanded = std::make_unique<uint8_t[]>(width);
  // Every byte takes at least one column, so `width` bytes always suffice.
  raw_.resize(width);
  size_t got = source_.readAt(record.offset, raw_.data(), width);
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
  return store(line, 0, record.width, std::move(expanded));
}

SourceText::Block* SourceText::loadDirect(uint32_t line, uint32_t start) {
  const LineRecord& record = index_.lines[line];
  // Going along a line, read the following blocks in the same go; going
  // down a column, one block per line is all that will be wanted.
  const uint32_t blocks = line == lastLine_ ? kReadAheadBlocks : 1;
  uint32_t end = start;
  for (uint32_t k = 0; k < blocks && end < record.width; ++k) {
    if (k > 0 && find(line, end) != nullptr) break;
    end = std::min<uint32_t>(record.width, end + kBlockColumns);
  }
  const size_t count = end - start;
  makeRoom(count + (end - start + kBlockColumns - 1) / kBlockColumns * kBlockOverhead);
  raw_.resize(count);
  size_t got = source_.readAt(record.offset + start, raw_.data(), count);
  if (got < count) std::memset(raw_.data() + got, kEndOfFileByte, count - got);
  Block* first = nullptr;
  for (uint32_t at = start; at < end; at += kBlockColumns) {
    const uint32_t length = std::min<uint32_t>(kBlockColumns, end - at);
    auto data = std::make_unique<uint8_t[]>(length);
    std::memcpy(data.get(), raw_.data() + (at - start), length);
    Block* block = store(line, at, length, std::move(data));
    if (first == nullptr) first = block;
  }
  return first;
}

uint8_t SourceText::fetchSlow(uint32_t column, uint32_t line) {
  const LineRecord& record = index_.lines[line];
  const uint32_t start = record.hasTabs ? 0 : column / kBlockColumns * kBlockColumns;
  Block* block = find(line, start);
  if (block == nullptr) block = record.hasTabs ? loadExpanded(line) : loadDirect(line, start);
  lastLine_ = line;
  lastStart_ = block->start;
  lastLength_ = block->length;
  lastData_ = block->data.get();
  return lastData_[column - lastStart_];
}

}  // namespace boxlift
