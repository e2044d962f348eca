// The source's table lines as the passes after pass 1 see them: the
// character at a column of a line index entry, read again from the source
// on demand and kept while a budget allows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file_access.h"
#include "line_index.h"
#include "text_encoding.h"

namespace boxlift {

// A character that takes no column, kept with the column it follows (a
// combining mark with its letter); ordered by column, then as in the source.
struct ZeroWidthCharacter {
  uint32_t column;
  char32_t c;
};

// Columns `first` to `last` inclusive of one line.
struct ColumnSpan {
  uint32_t first;
  uint32_t last;
};

// Lines are kept in blocks; the oldest blocks are dropped first when the
// budget is reached and read again if they are asked for later.
//
// Every line is kept in blocks of kBlockColumns columns, so walking down a
// border column through many wide lines reads one small block per line, not
// every line whole. In a direct line (single-byte source, no tabs) column k
// is simply the byte at offset + k. Any other line is decoded whole the
// first time, noting where each block begins in its bytes; a block dropped
// from the cache is later decoded again from its note alone.
class SourceText {
 public:
  static constexpr size_t kDefaultBudget = 8u << 20;
  static constexpr uint32_t kBlockColumns = 256;
  static constexpr uint32_t kReadAheadBlocks = 16;
  // Characters without a column kept for one block at most, four per column
  // on average: more than any script stacks, while millions of combining
  // marks on one line cannot outgrow the memory (those past it are dropped).
  static constexpr uint32_t kMaxZeroWidthPerBlock = 4 * kBlockColumns;

  // `checkpointBudget` is there for the tests: a small one takes the path
  // of sparse notes on small sources.
  SourceText(ByteSource& source, const LineIndex& index, size_t budget = kDefaultBudget,
             size_t checkpointBudget = kCheckpointBudget);
  ~SourceText();
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;

  // The character at `column` of entry `line`: a space at or beyond the
  // entry's width or inside a tab's span, kWideTail on the second column of
  // a wide character, kEndOfSource where the source ended before the column.
  char32_t fetchChar(uint32_t column, uint32_t line) {
    if (column >= index_.lines[line].width) return ' ';
    if (line == lastLine_ && column - lastStart_ < lastLength_) return lastData_[column - lastStart_];
    return fetchSlow(column, line);
  }

  // The same character as fetchChar gives, for walks that visit one column
  // of many lines once each: a line not cached is read for that column and
  // not kept, so a walk down a table taller than the cache neither evicts
  // the lines in use nor decodes and stores each line it passes.
  char32_t peekChar(uint32_t column, uint32_t line) {
    if (column >= index_.lines[line].width) return ' ';
    if (line == lastLine_ && column - lastStart_ < lastLength_) return lastData_[column - lastStart_];
    return peekSlow(column, line);
  }

  // Columns `from` to `to` - 1 of entry `line` (at most its width) into
  // `out`, read as peekChar reads: for a look at a stretch of a line that
  // will not be wanted again, decoded no further than the stretch's end.
  void peekColumns(uint32_t line, uint32_t from, uint32_t to, std::vector<char32_t>& out);

  // The characters from `column` on, `column` below the entry's width, as
  // one run of `count` columns (at least one) that ends where a cached block
  // ends. Valid until the next call.
  const char32_t* span(uint32_t column, uint32_t line, uint32_t& count) {
    fetchChar(column, line);
    count = lastStart_ + lastLength_ - column;
    return lastData_ + (column - lastStart_);
  }

  // Every column of entry `line` and its characters without a column (in
  // column order), read straight from the source and not kept: for a pass
  // that goes down the lines once, where the cache would only be filled
  // and emptied again. True when no column is a wide character's second
  // and `zeroWidth` stays empty.
  bool readLine(uint32_t line, std::vector<char32_t>& columns, std::vector<ZeroWidthCharacter>& zeroWidth);

  // The first columns of entry `line`, up to `count` of them, read straight
  // from its first bytes while each byte stands for one column by itself:
  // a space or printable ASCII, a UTF-8 box-drawing character, or in a
  // single-byte source any byte from 0x80 on. Stops at anything else (a
  // tab, a control or escape sequence, other text beyond ASCII) and at the
  // entry's width; returns the columns written to `out`, each the
  // character fetchChar gives there. A look at how a line begins, for the
  // passes that ask it of every line, without decoding the line.
  uint32_t plainPrefix(uint32_t line, uint32_t count, char32_t* out);
  // Whether some character other than a space or a frame character stands
  // in columns `from` to `to` - 1 of entry `line` outside the spans `inside`
  // (ascending by first column; a column lies inside when the first span
  // not ending before it begins at or before it). Frame characters are the
  // box-drawing ones and, with `asciiFrame`, + - = | and :. Answered from
  // the line's bytes, without decoding, when the line up to `to` is ASCII
  // and box-drawing characters, one column each (the usual table line), or
  // a line of a single-byte source; nothing when it is not, and the caller
  // reads the columns instead.
  std::optional<bool> textOutside(uint32_t line, uint32_t from, uint32_t to, std::span<const ColumnSpan> inside,
                                  bool asciiFrame);
  // The first bytes of entry `line`, up to `count` of them and at most to
  // where the next entry begins (`got` tells how many); valid until the
  // next read. For the passes that reject most lines by how they begin.
  const uint8_t* leadBytes(uint32_t line, size_t count, size_t& got) {
    const uint64_t offset = index_.lines[line].offset;
    if (line + 1 < index_.lineCount()) count = static_cast<size_t>(std::min<uint64_t>(count, index_.lines[line + 1].offset - offset));
    got = 0;
    return count == 0 ? nullptr : view(offset, count, got);
  }
  // The bytes right before entry `line` begins, up to `count` of them (the
  // end of the line above it, which no entry may hold); `got` tells how
  // many.
  const uint8_t* bytesBefore(uint32_t line, size_t count, size_t& got) {
    const uint64_t end = index_.lines[line].offset;
    const uint64_t from = end - std::min<uint64_t>(count, end);
    got = 0;
    return end == from ? nullptr : view(from, static_cast<size_t>(end - from), got);
  }
  // Appends the zero-width characters of entry `line` that follow a column
  // from `first` to `last` inclusive, in order.
  void zeroWidthCharacters(uint32_t line, uint32_t first, uint32_t last, std::vector<ZeroWidthCharacter>& out);

  const LineIndex& index() const { return index_; }

  // Whether entry `line` holds a tab (whose spaces push what follows to the
  // next stop, out of the columns a tool that counted it as one character
  // padded for).
  bool lineHoldsTab(uint32_t line);

  // Crooked lines: a line whose bars do not stand in the columns of the
  // rules around it, read by the order of its bars. `nominal` are the
  // border columns of the rules, ascending; `actual` the columns of this
  // line's bars in the same order.
  void setColumnMap(uint32_t line, std::vector<uint32_t> nominal, std::vector<uint32_t> actual);
  // Where the border drawn at `column` in the rules stands on `line`: the
  // column itself unless the line is crooked and has a bar for it.
  uint32_t mapColumn(uint32_t line, uint32_t column) const {
    return columnMaps_.empty() && rangeMaps_.empty() ? column : mapColumnSlow(line, column);
  }
  bool hasColumnMaps() const { return !columnMaps_.empty() || !rangeMaps_.empty(); }
  // The same for lines `first` to `last` at once, below every range given
  // before (a line's own map comes first). A table drawn with spaces from
  // the first column has its left edge before it: kBeforeFirstColumn,
  // whose next column is column 0.
  void setColumnMap(uint32_t first, uint32_t last, std::vector<uint32_t> nominal, std::vector<uint32_t> actual);
  static constexpr uint32_t kBeforeFirstColumn = UINT32_MAX;
  // Tables drawn with spaces whose format settles where their records
  // start (one per line, or a line continuing the one above): `line` starts
  // a record or continues one. A start `inDoubt` is one the format leaves
  // open: the line could as well continue the record above (a tool that
  // writes a value's further lines unmarked), so the reading is warned of.
  void setRecordStart(uint32_t line, bool starts, bool inDoubt = false);
  // The first lines of the records among lines `first` to `first` + `count`
  // - 1, counted from `first`, when every one of them is settled so;
  // `inDoubt` tells whether any of those starts is in doubt.
  bool recordStarts(uint32_t first, uint32_t count, std::vector<uint32_t>& starts, bool& inDoubt) const;
  // Whether a range given to setColumnMap holds `line`.
  bool inRangeMap(uint32_t line) const { return !rangeMaps_.empty() && rangeFor(line) != nullptr; }

 private:
  struct Block {
    uint32_t line;
    uint32_t start;
    uint32_t length;
    std::unique_ptr<char32_t[]> data;
    std::vector<ZeroWidthCharacter> zeroWidth;
  };

  char32_t fetchSlow(uint32_t column, uint32_t line);
  char32_t peekSlow(uint32_t column, uint32_t line);
  uint32_t mapColumnSlow(uint32_t line, uint32_t column) const;
  // Reads the source through a window: the blocks of one line and of the
  // lines after it come from one read.
  size_t read(uint64_t offset, uint8_t* buffer, size_t count);
  // The bytes from `offset` on in the window, `got` of them (fewer than
  // `count`, 1 to a quarter of the window, only where the source ends);
  // valid until the next read. Null past the source's end. Most asks fall
  // in the window as it is: a line at a time, in order.
  const uint8_t* view(uint64_t offset, size_t count, size_t& got) {
    if (offset >= windowStart_ && offset - windowStart_ + count <= windowFilled_) {
      got = count;
      return windowBytes_ + (offset - windowStart_);
    }
    return viewSlow(offset, count, got);
  }
  const uint8_t* viewSlow(uint64_t offset, size_t count, size_t& got);
  Block* find(uint32_t line, uint32_t start);
  void makeRoom(size_t bytes);
  Block* store(uint32_t line, uint32_t start, uint32_t length, std::unique_ptr<char32_t[]> data,
               std::vector<ZeroWidthCharacter> zeroWidth = {});
  // Where decoding may begin for block k of a decoded line: the character
  // covering column k * kBlockColumns starts `byte` bytes into the line, at
  // column `column`.
  struct Checkpoint {
    uint32_t byte;
    uint32_t column;
  };
  // Decodes columns `from` to `end` - 1 of `line` into `out` (kEndOfSource
  // where the source ends first), starting at the note `at`; characters
  // without a column go to `zeroWidth`, at most kMaxZeroWidthPerBlock per
  // block, and with `found` the note of every block's start is taken.
  // Returns the bytes of the line read.
  // Keeps the notes `found` while decoding a line whole (`lineByte` of its
  // bytes read), within the notes' budget.
  void keepNotes(uint32_t line, std::vector<Checkpoint> found, uint64_t lineByte);
  uint64_t decodeStretch(uint32_t line, Checkpoint at, uint32_t from, uint32_t end, std::vector<char32_t>& out,
                         std::vector<ZeroWidthCharacter>& zeroWidth, std::vector<Checkpoint>* found);
  // Where the last stretch decoded stopped: the character at column
  // `at.column` of `line` begins `at.byte` bytes into it (or the line ends
  // there). A walk along a line, stretch after stretch or block after
  // block, goes on from there rather than from the note of the block it
  // reaches, so each step decodes its own columns alone: with a line's few
  // notes past their budget, a note can lie millions of columns behind.
  struct Resume {
    uint32_t line = UINT32_MAX;
    Checkpoint at{0, 0};
  };
  Resume resume_;
  // The later of the note `noted` and the place the last stretch stopped,
  // for decoding `line` from column `from`.
  Checkpoint nearestStart(uint32_t line, uint32_t from, Checkpoint noted) const;
  // Each loads the block that starts at `start` of `line` and returns it.
  Block* loadDecoded(uint32_t line, uint32_t start);
  Block* loadDirect(uint32_t line, uint32_t start);

  // Notes for every block while this budget lasts; past it, a line keeps
  // at most kSparseCheckpoints notes, evenly spaced, so every line has notes
  // and a miss decodes at most a stretch of one line (1/kSparseCheckpoints
  // of it) instead of the line whole.
  static constexpr size_t kCheckpointBudget = 1u << 20;
  static constexpr size_t kSparseCheckpoints = 8;

  ByteSource& source_;
  const LineIndex& index_;
  size_t budget_;
  size_t used_ = 0;
  uint32_t lastLine_ = UINT32_MAX;
  uint32_t lastStart_ = 0;
  uint32_t lastLength_ = 0;
  const char32_t* lastData_ = nullptr;
  const Block* lastBlock_ = nullptr;
  struct Table;
  std::unique_ptr<Table> table_;
  std::vector<uint8_t> raw_;
  std::vector<uint8_t> window_;
  // The window's bytes: window_'s, or the source's own where it shows them.
  const uint8_t* windowBytes_ = nullptr;
  uint64_t windowStart_ = 0;
  size_t windowFilled_ = 0;
  bool windowEndsSource_ = false;
  std::vector<char32_t> decoded_;
  std::vector<ZeroWidthCharacter> loadedZeroWidth_;  // loadDecoded's, shared out to the blocks it makes
  std::vector<char32_t> peeked_;
  std::vector<ZeroWidthCharacter> peekedZeroWidth_;
  struct LineNotes {
    std::vector<Checkpoint> marks;
    uint32_t stride = 1;  // blocks from one note to the next
  };
  // Lines of more than one block, once decoded whole.
  std::unordered_map<uint32_t, LineNotes> checkpoints_;
  size_t checkpointBytes_ = 0;
  size_t checkpointBudget_;
  char32_t byteCharacters_[256];  // the character of each byte of a single-byte source
  bool narrowBoxGlyphs_;  // boxDrawingIsNarrow()
  struct ColumnMap {
    std::vector<uint32_t> nominal;
    std::vector<uint32_t> actual;
  };
  std::unordered_map<uint32_t, ColumnMap> columnMaps_;  // by line index
  struct RangeMap {
    uint32_t first;
    uint32_t last;
    ColumnMap map;
  };
  std::vector<RangeMap> rangeMaps_;  // by first line, not overlapping
  // Per line index, once a table has settled records, how its format
  // settled the line (setRecordStart).
  static constexpr uint8_t kUnsettled = 0;
  static constexpr uint8_t kStarts = 1;
  static constexpr uint8_t kContinues = 2;
  static constexpr uint8_t kStartsInDoubt = 3;
  std::vector<uint8_t> recordLines_;
  const RangeMap* rangeFor(uint32_t line) const;

  // The rows of a table share one layout: the same bytes of bars at the
  // same offsets, ASCII text between. textOutside() keeps the layout of the
  // last line it found no text outside the spans on, read from its bytes;
  // a line asked with the same stretch and spans whose bytes from 0x80 on,
  // tabs and escapes stand where the kept line's do, and whose bytes
  // outside the spans are the kept line's, has its columns where the kept
  // line has them and nothing outside the spans either.
  struct OutsideLayout {
    bool valid = false;
    uint32_t from = 0;
    uint32_t to = 0;
    bool asciiFrame = false;
    size_t length = 0;  // the bytes of columns 0 to `to` - 1
    std::vector<ColumnSpan> inside;
    // In whole sixteens: the line's bytes where they must stay as they
    // are (outside the spans, and every byte from 0x80 on), zero elsewhere,
    // and 0xFF in `compared` where they must.
    std::vector<uint8_t> kept;
    std::vector<uint8_t> compared;
    // 0xFF at each byte from 0x80 on (no tab or escape is kept), and at
    // each byte of the line (zero past its end).
    std::vector<uint8_t> stops;
    std::vector<uint8_t> live;
  };
  bool sameOutsideLayout(const uint8_t* bytes, size_t got, uint32_t from, uint32_t to,
                         std::span<const ColumnSpan> inside, bool asciiFrame) const;
  void keepOutsideLayout(const uint8_t* bytes, size_t length, uint32_t from, uint32_t to,
                         std::span<const ColumnSpan> inside, bool asciiFrame);
  OutsideLayout outsideLayout_;

  // The same for decoding: a line of ASCII and box-drawing characters with
  // the width, the bytes from 0x80 on at the same places and no tab or
  // escape is the kept line's runs of ASCII widened where they stand and
  // its glyphs put in their columns, with nothing looked for. The layout is
  // taken from the second of two such lines in a row of the same width and
  // byte length, so a line unlike the one before it costs nothing more.
  struct RowLayout {
    bool valid = false;
    uint32_t width = 0;
    size_t length = 0;  // the bytes before the line's end
    // The line's bytes from 0x80 on, zero elsewhere, in whole sixteens;
    // 0xFF at each of those bytes; 0xFF at each byte of the line (zero past
    // its end).
    std::vector<uint8_t> kept;
    std::vector<uint8_t> high;
    std::vector<uint8_t> live;
    struct Run {
      uint32_t byte;
      uint32_t column;
      uint32_t count;
    };
    std::vector<Run> runs;  // of ASCII, in order
    struct Glyph {
      uint32_t column;
      char32_t c;
    };
    std::vector<Glyph> glyphs;
  };
  bool sameRowLayout(const uint8_t* bytes, size_t got) const;
  void keepRowLayout(const uint8_t* bytes, size_t length, const std::vector<char32_t>& columns);
  RowLayout rowLayout_;
  // The width and the byte length to the next entry of the last line
  // decoded in one run.
  uint32_t plainRowWidth_ = 0;
  uint64_t plainRowBytes_ = 0;
  // The byte stretches a check looked at outside the spans, as offsets
  // from the line's start, while it reads a line the layout does not fit.
  std::vector<std::pair<uint32_t, uint32_t>> outsideBytes_;
};

}  // namespace boxlift
