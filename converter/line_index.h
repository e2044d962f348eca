// Pass 1: the line index of the source, and fetchChar, the byte at a column
// of an indexed line with tabs expanded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "console.h"
#include "file_access.h"
#include "capacities.h"

namespace boxlift {

// One entry of the line index: a table line (width >= 1) or a separator
// record (width 0) standing for a run of lines without box-drawing bytes.
struct LineRecord {
  uint64_t offset = 0;   // byte offset of the line's first byte
  uint32_t width = 0;    // columns after tab expansion
  bool hasTabs = false;  // without tabs, column k is the byte at offset + k
};

struct LineIndex {
  std::vector<LineRecord> lines;  // lineCount entries
  uint32_t maxWidth = 0;          // widest table line

  uint32_t lineCount() const { return static_cast<uint32_t>(lines.size()); }
};

enum IndexResult : int {
  kIndexOk = 0,
  kIndexStringTooLong = 1,
  kIndexTooManyStrings = 2,
  kIndexTableNotFound = 3,
};

// True for the box-drawing bytes that make a line a table line.
inline bool isBoxByte(int c) { return c >= 179 && c <= 218; }

// Pass 1. Reads `source` once from its start and fills `index`, printing the
// "\rPass 1... P%" progress before every 4096th byte read.
int indexLines(ByteSource& source, Console& console, LineIndex& index);

// The source's table lines as fetchChar sees them, read from the source
// once and kept while the cache stays within its budget; the oldest blocks
// are dropped first and read again if they are asked for later.
//
// A line without tabs is kept in blocks of kBlockColumns columns, since its
// column k is simply the byte at offset + k: walking down a border column
// through many wide lines then reads one small block per line, not every
// line whole. A line with tabs is expanded whole into one block.
class SourceText {
 public:
  static constexpr size_t kDefaultBudget = 8u << 20;
  static constexpr uint32_t kBlockColumns = 256;
  static constexpr uint32_t kReadAheadBlocks = 16;

  SourceText(ByteSource& source, const LineIndex& index, size_t budget = kDefaultBudget);
  ~SourceText();

  // The byte at `column` of entry `line`: a space at or beyond the entry's
  // width or inside a tab's span, 255 where the source ended before the
  // column (the failed read of the end of the file).
  uint8_t fetchChar(uint32_t column, uint32_t line) {
    if (column >= index_.lines[line].width) return ' ';
    if (line == lastLine_ && column - lastStart_ < lastLength_) return lastData_[column - lastStart_];
    return fetchSlow(column, line);
  }

  // The bytes from `column` on, `column` below the entry's width, as one
  // run of `count` columns (at least one) that ends where a cached block
  // ends. Valid until the next call.
  const uint8_t* span(uint32_t column, uint32_t line, uint32_t& count) {
    fetchChar(column, line);
    count = lastStart_ + lastLength_ - column;
    return lastData_ + (column - lastStart_);
  }

  const LineIndex& index() const { return index_; }

 private:
  struct Block {
    uint32_t start;
    uint32_t length;
    std::unique_ptr<uint8_t[]> data;
  };

  uint8_t fetchSlow(uint32_t column, uint32_t line);
  Block* find(uint32_t line, uint32_t start);
  void makeRoom(size_t bytes);
  Block* store(uint32_t line, uint32_t start, uint32_t length, std::unique_ptr<uint8_t[]> data);
  // Each loads the block that starts at `start` of `line` (0 for a line
  // with tabs) and returns it.
  Block* loadExpanded(uint32_t line);
  Block* loadDirect(uint32_t line, uint32_t start);

  ByteSource& source_;
  const LineIndex& index_;
  size_t budget_;
  size_t used_ = 0;
  uint32_t lastLine_ = UINT32_MAX;
  uint32_t lastStart_ = 0;
  uint32_t lastLength_ = 0;
  const uint8_t* lastData_ = nullptr;
  struct Table;
  std::unique_ptr<Table> table_;
  std::vector<uint8_t> raw_;
};

}  // namespace boxlift
