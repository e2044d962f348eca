// Pass 1: the line index of the source, and fetchChar, the byte at a column
// of an indexed line with tabs expanded.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "console.h"
#include "file_access.h"
#include "capacities.h"

namespace boxlift {

// One entry of the line index: a table line (width >= 1) or a separator
// record (width 0) standing for a run of lines without box-drawing bytes.
struct LineRecord {
  uint64_t offset = 0;  // byte offset of the line's first byte
  uint32_t width = 0;   // columns after tab expansion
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

// The source's table lines as fetchChar sees them. Each line is read from
// the source once, expanded into one byte per column, and kept while the
// cache stays within its budget; older lines are dropped first and read
// again if they are asked for later.
class SourceText {
 public:
  static constexpr size_t kDefaultBudget = 8u << 20;

  SourceText(ByteSource& source, const LineIndex& index, size_t budget = kDefaultBudget);

  // The byte at `column` of entry `line`: a space at or beyond the entry's
  // width or inside a tab's span, 255 where the source ended before the
  // column (the failed read of the end of the file).
  uint8_t fetchChar(uint32_t column, uint32_t line) {
    const LineRecord& record = index_.lines[line];
    if (column >= record.width) return ' ';
    return row(line)[column];
  }

  // The expanded bytes of entry `line`, `width` of them. Valid until the
  // next call of row() or fetchChar() for another line.
  const uint8_t* row(uint32_t line);

  const LineIndex& index() const { return index_; }

 private:
  const uint8_t* load(uint32_t line);

  ByteSource& source_;
  const LineIndex& index_;
  size_t budget_;
  size_t used_ = 0;
  uint32_t lastLine_ = UINT32_MAX;
  const uint8_t* lastRow_ = nullptr;
  std::vector<std::unique_ptr<uint8_t[]>> rows_;
  std::deque<uint32_t> loaded_;
  std::vector<uint8_t> raw_;
};

}  // namespace boxlift
