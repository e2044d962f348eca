/*
 * Serves source characters by line and column from a cache of decoded blocks held under a byte
 * budget. Lines marked direct map one byte to one column through a 256-entry table and are cached
 * in blocks of kBlockColumns, read ahead along a line. Other lines are decoded whole as UTF-8 into
 * one block, which expands tabs, gives wide characters a kWideTail column and drops colour
 * sequences. It also sets zero-width characters aside with the column they follow. fetchSlow finds
 * or loads a block and records it as last used, and makeRoom evicts the oldest-loaded blocks
 * first, clearing that record when its block goes.
 */
#include "source_text.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace boxlift {
namespace {

constexpr uint8_t kTab = 9;
// What keeping one block costs beside its characters: its allocations and
// its places in the slots and in the eviction order.
constexpr size_t kBlockOverhead = 96;
// Smallest buffer for decoding; a line asks for 4 bytes per column, capped at 1 MiB, whichever of
// these is larger.
constexpr size_t kDecodeChunk = 4096;

}  // namespace

// Blocks by line and by block number within the line, so finding one costs
// two index operations; the order of loading says which goes first.
struct SourceText::Table {
  // A line's slot list grows only as far as its highest stored block; evicted blocks leave nullptr
  // behind.
  std::vector<std::vector<Block*>> slots;    // [line][start / kBlockColumns]
  // Owns every block; eviction takes from the front.
  std::deque<std::unique_ptr<Block>> order;  // oldest first
};

SourceText::SourceText(ByteSource& source, const LineIndex& index, size_t budget)
    : source_(source), index_(index), budget_(budget), table_(std::make_unique<Table>()) {
  // One slot list per line, empty until a block of that line is stored.
  table_->slots.resize(index.lineCount());
  // Single-byte decoding in both loaders is a lookup in this table.
  for (int b = 0; b < 256; ++b) byteCharacters_[b] = decodeByte(index.encoding, static_cast<uint8_t>(b));
}

SourceText::~SourceText() = default;

// Decoded lines only ever use block number 0.
SourceText::Block* SourceText::find(uint32_t line, uint32_t start) {
  const std::vector<Block*>& slots = table_->slots[line];
  const size_t k = start / kBlockColumns;
  return k < slots.size() ? slots[k] : nullptr;
}

void SourceText::makeRoom(size_t bytes) {
  // Stops once the request fits or nothing is left, so a block larger than the budget is still
  // stored and used_ can exceed budget_.
  while (!table_->order.empty() && used_ + bytes > budget_) {
    std::unique_ptr<Block> block = std::move(table_->order.front());
    table_->order.pop_front();
    // Subtracts exactly what store charged for this block.
    used_ -= block->length * sizeof(char32_t) + block->zeroWidth.size() * sizeof(ZeroWidthCharacter) + kBlockOverhead;
    // The last-used record would otherwise keep pointing at the freed data.
    if (block.get() == lastBlock_) {
      lastLine_ = UINT32_MAX;
      lastBlock_ = nullptr;
    }
    table_->slots[block->line][block->start / kBlockColumns] = nullptr;
  }
}

SourceText::Block* SourceText::store(uint32_t line, uint32_t start, uint32_t length,
                                     std::unique_ptr<char32_t[]> data, std::vector<ZeroWidthCharacter> zeroWidth) {
  // Charged without evicting; callers run makeRoom first with their own estimate.
  used_ += length * sizeof(char32_t) + zeroWidth.size() * sizeof(ZeroWidthCharacter) + kBlockOverhead;
  auto block = std::make_unique<Block>(Block{line, start, length, std::move(data), std::move(zeroWidth)});
  std::vector<Block*>& slots = table_->slots[line];
  const size_t k = start / kBlockColumns;
  if (k >= slots.size()) slots.resize(k + 1, nullptr);
  slots[k] = block.get();
  table_->order.push_back(std::move(block));
  return table_->order.back().get();
}

SourceText::Block* SourceText::loadDecoded(uint32_t line) {
  const LineRecord& record = index_.lines[line];
  const uint32_t width = record.width;
  const Encoding encoding = index_.encoding;
  // Room is made for the columns only; zero-width characters found while decoding are charged
  // later by store.
  makeRoom(size_t{width} * sizeof(char32_t) + kBlockOverhead);
  auto columns = std::make_unique<char32_t[]>(width);
  std::vector<ZeroWidthCharacter> zeroWidth;
  // Read in chunks until every column is filled: characters that take no
  // column make the byte length of a line unknown beforehand.
  uint32_t column = 0;
  uint64_t offset = record.offset;
  size_t pos = 0;
  size_t held = 0;
  bool drained = false;
  // With 500 columns this is max(4096, 2000), so 4096 bytes.
  raw_.resize(std::max<size_t>(kDecodeChunk, std::min<size_t>(size_t{width} * 4, 1u << 20)));
  while (column < width) {
    // Refills whenever fewer than kMaxColourSequence unread bytes remain, moving them to the front
    // first.
    if (held - pos < kMaxColourSequence && !drained) {
      std::memmove(raw_.data(), raw_.data() + pos, held - pos);
      held -= pos;
      pos = 0;
      size_t n = source_.readAt(offset, raw_.data() + held, raw_.size() - held);
      offset += n;
      held += n;
      // A zero-length read marks end of input, and no refill is tried again.
      if (n == 0) drained = true;
    }
    // The source ended before the line's width was filled; the remaining columns become
    // kEndOfSource.
    if (pos == held) break;
    const uint8_t* p = raw_.data() + pos;
    const size_t available = held - pos;
    size_t n = 1;
    char32_t c = 0;
    int w = 1;
    if (encoding != Encoding::kUtf8) {
      // One byte is one column-wide character.
      c = byteCharacters_[p[0]];
    } else if (p[0] == 0x1B) {
      bool more = false;
      // A recognised sequence is skipped whole with width -1; otherwise ESC is kept as a
      // one-column character.
      const size_t sequence = colourSequenceLength(p, available, drained, more);
      if (sequence > 0) {
        n = sequence;
        w = -1;  // left out altogether
      }
      c = 0x1B;
    } else {
      // At least kMaxColourSequence bytes are held unless the source ends,
      // so a character is never cut.
      n = decodeUtf8(p, available, true, c);
      w = columnWidth(c);
    }
    // A tab fills spaces up to the next multiple of kTabStop, clipped to width: with stops of 8, a
    // tab at column 3 fills columns 3 to 7.
    if (p[0] == kTab) {
      const uint32_t end = std::min(width, column + (kTabStop - column % kTabStop));
      std::fill(columns.get() + column, columns.get() + end, U' ');
      column = end;
    } else if (w == 0) {
      // Attached to the column before it, or to column 0 at the start of the line.
      zeroWidth.push_back({column == 0 ? 0 : column - 1, c});
    } else if (w > 0) {
      columns[column++] = c;
      // A wide character in the last column gets no tail.
      if (w == 2 && column < width) columns[column++] = kWideTail;
    }
    pos += n;
  }
  std::fill(columns.get() + column, columns.get() + width, kEndOfSource);
  return store(line, 0, width, std::move(columns), std::move(zeroWidth));
}

SourceText::Block* SourceText::loadDirect(uint32_t line, uint32_t start) {
  const LineRecord& record = index_.lines[line];
  // Going along a line, read the following blocks in the same go; going
  // down a column, one block per line is all that will be wanted.
  const uint32_t blocks = line == lastLine_ ? kReadAheadBlocks : 1;
  uint32_t end = start;
  for (uint32_t k = 0; k < blocks && end < record.width; ++k) {
    // Stops at a block already cached so that no slot is overwritten.
    if (k > 0 && find(line, end) != nullptr) break;
    end = std::min<uint32_t>(record.width, end + kBlockColumns);
  }
  const size_t count = end - start;
  // Charges the characters plus one overhead per block; 130 bytes with 64-column blocks makes 3
  // blocks.
  makeRoom(count * sizeof(char32_t) + (count + kBlockColumns - 1) / kBlockColumns * kBlockOverhead);
  raw_.resize(count);
  const size_t got = source_.readAt(record.offset + start, raw_.data(), count);
  Block* first = nullptr;
  for (uint32_t at = start; at < end; at += kBlockColumns) {
    const uint32_t length = std::min<uint32_t>(kBlockColumns, end - at);
    auto data = std::make_unique<char32_t[]>(length);
    for (uint32_t k = 0; k < length; ++k) {
      const size_t i = at - start + k;
      // Bytes past a short read become kEndOfSource.
      data[k] = i < got ? byteCharacters_[raw_[i]] : kEndOfSource;
    }
    Block* block = store(line, at, length, std::move(data));
    if (first == nullptr) first = block;
  }
  // The block containing start is the first one stored.
  return first;
}

char32_t SourceText::fetchSlow(uint32_t column, uint32_t line) {
  const LineRecord& record = index_.lines[line];
  // Direct lines round down to a block boundary: with 64-column blocks, column 130 starts at 128.
  const uint32_t start = record.direct ? column / kBlockColumns * kBlockColumns : 0;
  Block* block = find(line, start);
  if (block == nullptr) block = record.direct ? loadDirect(line, start) : loadDecoded(line);
  lastLine_ = line;
  lastStart_ = block->start;
  lastLength_ = block->length;
  lastData_ = block->data.get();
  lastBlock_ = block;
  // column minus the block's start gives the index within that block.
  return lastData_[column - lastStart_];
}

void SourceText::zeroWidthCharacters(uint32_t line, uint32_t first, uint32_t last,
                                     std::vector<ZeroWidthCharacter>& out) {
  // Direct and empty lines keep no zero-width record.
  if (index_.lines[line].direct || index_.lines[line].width == 0) return;
  fetchChar(0, line);
  // If no block is recorded as last used after the fetch, nothing is reported.
  if (lastBlock_ == nullptr) return;
  for (const ZeroWidthCharacter& z : lastBlock_->zeroWidth) {
    // first and last are both inclusive.
    if (z.column >= first && z.column <= last) out.push_back(z);
  }
}

}  // namespace boxlift
