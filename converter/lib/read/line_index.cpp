#include "line_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace boxlift {
namespace {

constexpr size_t kReadChunk = 256 * 1024;
// Bytes a line read whole asks the window for: it still reads a longer
// line whole when the window holds it, and the buffer always holds this
// many.
constexpr size_t kLineWindow = 1024;
constexpr uint64_t kProgressStep = 4096;
constexpr int kCR = 13;
constexpr int kLF = 10;
constexpr int kTab = 9;
constexpr int kEscape = 0x1B;
// Text lines held back above a possible rule: more than the header of any
// table drawn with spaces takes.
constexpr size_t kHeldLines = 32;

// Sequential reader with the end-of-file flag of a C stream: the flag is set
// by the first read that finds no byte, not by reading the last one. Bytes
// may be looked at ahead of reading them, to decode a multi-byte character.
class SequentialReader {
 public:
  // `expected` is the size the source had when asked: a small source gets a
  // small buffer, and one that grew meanwhile is still read to its end.
  SequentialReader(ByteSource& source, uint64_t expected)
      : source_(source),
        buffer_(std::max<size_t>(kMaxEscapeSequence,
                                 expected < kReadChunk ? static_cast<size_t>(expected) + 1 : kReadChunk)) {}

  int get() {
    if (next_ == filled_ && !refill()) {
      atEnd_ = true;
      return kEndOfFile;
    }
    return bytes_[next_++];
  }
  bool atEnd() const { return atEnd_; }
  // Moves past `count` bytes that ahead() has shown.
  void skip(size_t count) { next_ += count; }

  // The bytes not yet read, at least `wanted` of them unless the data ends
  // first; `count` tells how many there are and `last` whether the data
  // ends after them.
  const uint8_t* ahead(size_t wanted, size_t& count, bool& last) {
    while (filled_ - next_ < wanted && !drained_) {
      if (viewFrom(offset_ - (filled_ - next_))) continue;
      // Nothing to keep before the first read, whose bytes_ is still null.
      if (filled_ > next_) std::memmove(buffer_.data(), bytes_ + next_, filled_ - next_);
      bytes_ = buffer_.data();
      filled_ -= next_;
      next_ = 0;
      size_t n = source_.readAt(offset_, buffer_.data() + filled_, buffer_.size() - filled_);
      offset_ += n;
      filled_ += n;
      if (n == 0) drained_ = true;
    }
    count = filled_ - next_;
    last = drained_;
    return bytes_ + next_;
  }

 private:
  bool refill() {
    if (drained_) return false;
    if (viewFrom(offset_)) return true;
    bytes_ = buffer_.data();
    filled_ = source_.readAt(offset_, buffer_.data(), buffer_.size());
    offset_ += filled_;
    next_ = 0;
    if (filled_ == 0) drained_ = true;
    return filled_ > 0;
  }

  // Takes the next chunk from `at` on straight from the source where it
  // shows it, instead of a copy; false where it does not.
  bool viewFrom(uint64_t at) {
    const uint8_t* shown = source_.view(at, buffer_.size());
    if (shown == nullptr) return false;
    bytes_ = shown;
    next_ = 0;
    filled_ = buffer_.size();
    offset_ = at + filled_;
    return true;
  }

  ByteSource& source_;
  std::vector<uint8_t> buffer_;
  const uint8_t* bytes_ = nullptr;  // buffer_'s, or a view of the source
  size_t next_ = 0;
  size_t filled_ = 0;
  uint64_t offset_ = 0;
  bool drained_ = false;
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

#if defined(__SSE2__)
// The bits set in `x`, without the call std::popcount makes on machines
// whose baseline has no instruction for it.
uint32_t bitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// Bit k set: byte k of the sixteen at `p` ends a line or needs a step of its
// own in a single-byte source (CR, LF, tab; an escape is one column there,
// as any other byte).
uint32_t singleByteStops(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lineEnds = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kCR)), _mm_cmpeq_epi8(v, _mm_set1_epi8(kLF)));
  const __m128i stops = _mm_or_si128(lineEnds, _mm_cmpeq_epi8(v, _mm_set1_epi8(kTab)));
  return static_cast<uint32_t>(_mm_movemask_epi8(stops));
}

// Bit k set: byte k of the kTextBlock bytes at `p` is "+" or "|".
uint64_t gridBytesOf(const uint8_t* p) {
  uint64_t grid = 0;
  for (size_t i = 0; i < kTextBlock; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    grid |= static_cast<uint64_t>(static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('|'))))))
            << i;
  }
  return grid;
}
#endif

// True when the line at `bytes` is spaces and rule characters ("-", "=",
// U+2500, U+2501) alone but for one other character at most (a rule a
// slip of the hand damaged), or empty.
bool isRuleShaped(const uint8_t* bytes, size_t count) {
  size_t k = 0;
  bool stray = false;
  while (k < count) {
    const uint8_t b = bytes[k];
    if (b == ' ' || b == '-' || b == '=') {
      ++k;
    } else if (b == 0xE2 && count - k >= 3 && bytes[k + 1] == 0x94 && (bytes[k + 2] == 0x80 || bytes[k + 2] == 0x81)) {
      k += 3;
    } else if (b == '\n' || b == '\r') {
      return true;
    } else if (stray || b < 0x20) {
      return false;
    } else {
      stray = true;
      k += b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    }
  }
  return true;
}

// Makes room in a full list of entries for as many as the share of the
// source read so far foretells, between twice and sixteen times what it
// holds, and never more than `most`: a list of millions of lines is copied
// two or three times instead of twenty, and the pages of those copies are
// not written for nothing. Small lists grow as lists do.
template <class T>
void growToward(std::vector<T>& list, uint64_t read, uint64_t length, uint64_t most) {
  const uint64_t n = list.size();
  if (n < 4096 || read == 0 || read >= length) return;
  const uint64_t foretold = n * (length / read) + n * (length % read) / read + n / 8;
  const uint64_t room = std::min(std::clamp(foretold, 2 * n, 16 * n), most);
  if (room <= n) return;
  try {
    list.reserve(static_cast<size_t>(room));
  } catch (const std::bad_alloc&) {
    // More than the system grants at once: the list doubles as it goes.
  }
}

}  // namespace

bool readPlainLine(const uint8_t* bytes, size_t count, size_t within, bool gridBytes, bool rules,
                   const bool* drawsTable, PlainLine& line) {
  // A rule drawn with spaces needs its runs counted, which the
  // character-wise read does.
  if (rules && isRuleShaped(bytes, count)) return false;
  uint32_t width = 0;
  bool tableLine = false;
  size_t boxEnd = 0;
#if defined(__SSE2__)
  // A block at a time; the line's end lies in the block where the first
  // control byte is, and no block before it holds one.
  uint64_t before = 0;
  for (size_t k = 0;; k += kTextBlock) {
    if (k >= within || count - k < kTextBlock) return false;
    const BoxTextBlock block = boxTextBlock(bytes + k, before);
    const uint32_t end = block.controls == 0 ? 64u : static_cast<uint32_t>(std::countr_zero(block.controls));
    // The bytes before the control byte and the control byte itself: a
    // box-drawing character it cuts short is broken there.
    const uint64_t seen = end == 64 ? ~uint64_t{0} : (uint64_t{2} << end) - 1;
    if ((block.broken & seen) != 0) return false;
    const uint64_t leads = block.leads & seen;
    // Mostly the first box-drawing character of a line makes it a table
    // line, and the rest are only counted.
    for (uint64_t rest = leads; rest != 0 && !tableLine; rest &= rest - 1) {
      // A lead in the block's last two bytes is not checked yet: its other
      // bytes may lie past the window or be no box-drawing character's,
      // and the next block then breaks the line anyway.
      const size_t at = k + static_cast<size_t>(std::countr_zero(rest));
      const char32_t glyph = boxDrawingAt(bytes + at, count - at);
      if (glyph == 0) return false;
      tableLine = drawsTable[glyph - kBoxFirst];
    }
    const uint32_t glyphs = bitCount(leads);
    if (leads != 0) boxEnd = k + static_cast<size_t>(63 - std::countl_zero(leads)) + 3;
    if (gridBytes && !tableLine) tableLine = (gridBytesOf(bytes + k) & seen) != 0;
    // A box-drawing character cut by the block's end counts in the block
    // of its first byte.
    width += end - 2 * glyphs;
    if (end == 64) {
      before = block.leads;
      continue;
    }
    size_t length = k + end;
    if (bytes[length] == '\n') {
      length += 1;
    } else if (bytes[length] == '\r' && count - length >= 2 && bytes[length + 1] == '\n') {
      length += 2;
    } else {
      return false;  // a tab, an escape, a lone CR or another control byte
    }
    if (length > within) return false;  // a progress check falls on one of its bytes
    line.length = length;
    break;
  }
#else
  size_t k = 0;
  for (;;) {
    if (k == count || k >= within) return false;
    const uint8_t b = bytes[k];
    if (b >= 0x20 && b < 0x80) {
      tableLine = tableLine || (gridBytes && (b == '+' || b == '|'));
      ++width;
      ++k;
      continue;
    }
    if (b == '\n' || (b == '\r' && count - k >= 2 && bytes[k + 1] == '\n')) {
      k += b == '\n' ? 1 : 2;
      break;
    }
    const char32_t glyph = boxDrawingAt(bytes + k, count - k);
    if (glyph == 0) return false;
    tableLine = tableLine || drawsTable[glyph - kBoxFirst];
    ++width;
    k += 3;
    boxEnd = k;
  }
  // A progress check falls on a byte read, the line end's included.
  if (k > within) return false;
  line.length = k;
#endif
  line.width = width;
  line.tableLine = tableLine;
  line.boxEnd = boxEnd;
  return true;
}

Result indexLines(ByteSource& source, Encoding encoding, Console& console, LineIndex& index,
                  const Capacities& capacities, Borders borders) {
  const uint32_t maxWidth = capacities.lineWidth;
  index.lines.clear();
  index.numberJumps.clear();
  index.maxWidth = 0;
  index.leadingSeparator = false;
  index.encoding = encoding;
  const bool utf8 = encoding == Encoding::kUtf8;
  if (borders == Borders::kDefault) borders = utf8 ? Borders::kAll : Borders::kBox;
  const bool box = borders == Borders::kBox || borders == Borders::kAll;
  index.boxBorders = box;
  index.asciiBorders = borders == Borders::kAscii || borders == Borders::kAll;
  const bool spaced = borders == Borders::kSpaces || borders == Borders::kAll;
  index.spacedBorders = spaced;
  // Which bytes draw a table line: the box-drawing bytes of a single-byte
  // source, and the corners and bars of ASCII grids.
  bool boxByte[256];
  for (int b = 0; b < 256; ++b) {
    boxByte[b] = (box && !utf8 && isBoxCharacter(decodeByte(encoding, static_cast<uint8_t>(b)))) ||
                 (index.asciiBorders && (b == '+' || b == '|'));
  }
  // Box-drawing characters in UTF-8, the bulk of a table's lines that are
  // not ASCII, are told by their bytes when each takes one column.
  const bool narrowBoxes = utf8 && boxDrawingIsNarrow();
  bool drawsTable[kBoxLast - kBoxFirst + 1];
  for (char32_t c = kBoxFirst; c <= kBoxLast; ++c) drawsTable[c - kBoxFirst] = box && isBoxCharacter(c);
  const uint64_t length = source.size();
  uint64_t consumed = 0;
  uint64_t lineNumber = 0;
  SequentialReader in(source, length);
  // Where the last one-column character other than ASCII ended, as a count
  // of bytes consumed: U+FE0F starting there makes the pair two columns.
  uint64_t symbolEnd = UINT64_MAX;

  auto read = [&]() {
    if (consumed % kProgressStep == 0) console.progress(1, percentOf(consumed, length));
    ++consumed;
    return in.get();
  };

  // Keeps an entry with the number of its line: a jump is noted where the
  // numbers do not simply go on from the entry before.
  auto keep = [&](const LineRecord& record, uint64_t number) {
    const uint32_t at = index.lineCount();
    if (index.number(at) != number) index.numberJumps.push_back({at, number});
    if (index.lines.size() == index.lines.capacity()) growToward(index.lines, consumed, length, capacities.lines);
    index.lines.push_back(record);
  };
  auto keepTableLine = [&](const LineRecord& record, uint64_t number) {
    // With ASCII grids read, the index begins with a separator: a frame
    // drawn without its top edge from the first line then still has a
    // line above its header to stand for that edge. So do tables drawn
    // with spaces, whose header has no edge above it at all.
    if ((index.asciiBorders || spaced) && index.lines.empty()) {
      keep({record.offset, 0, record.direct}, number);
      index.leadingSeparator = true;
    }
    keep(record, number);
    index.maxWidth = std::max(index.maxWidth, record.width);
  };
  // Tables drawn with spaces are known by their rules, made of rule
  // characters alone; the lines of text around a rule are table lines too.
  // A rule's header lies above it, so the last few text lines are held
  // back until a rule or a table line shows whether they are wanted; lines
  // after a rule are kept until blank lines end its table.
  struct HeldLine {
    LineRecord record;
    uint64_t number;
  };
  std::vector<HeldLine> held;
  std::optional<HeldLine> firstSkipped;  // the first line dropped since the last entry
  bool followingRule = false;
  bool underlineOnly = false;  // the rule followed is one run of "-" or "="

  uint32_t blankRun = 0;
  // Lines skipped since the last entry get one separator, as they always
  // did; held lines not wanted are skipped lines.
  auto separateSkipped = [&]() {
    const HeldLine* first = firstSkipped ? &*firstSkipped : held.empty() ? nullptr : &held.front();
    if (first != nullptr && !index.lines.empty() && index.lines.back().width != 0) {
      keep({first->record.offset, 0, first->record.direct}, first->number);
    }
    firstSkipped.reset();
  };

  // Files a line read to its end: an entry, a held line or a skipped one.
  // `ruleShape` tells that the line is spaces and rule characters alone,
  // `ruleCharacters` of them in `ruleRuns` runs, `boxRule` that some are
  // box-drawing lines.
  bool ruleStray = false;  // the line being read has one stray character in its rule
  // That character stands inside a run, rule characters right beside it;
  // not a junction ("----+----" is an ASCII grid's rule, "──┼──" a box's).
  bool strayInsideRun = false;
  auto fileLine = [&](LineRecord entry, bool tableLine, bool ruleShape, uint32_t ruleCharacters, uint32_t ruleRuns,
                      bool boxRule) {
    tableLine = tableLine || entry.leadBorderlessHeader;
    if (spaced) {
      // A rule with one stray character needs three of its own and two
      // runs: "----+----" is an ASCII grid's rule, "──┼──" a box's.
      // So does one run with a character a slip put inside it
      // ("-----x-----", where "----- -----" or "-----+-----" was drawn).
      const bool rule = ruleShape && (ruleStray ? ruleCharacters >= 3 && (ruleRuns >= 2 || strayInsideRun)
                                                : ruleCharacters >= 2);
      // Two empty lines end a table; lines of spaces (rich pads its blank
      // lines to the table's width) take four.
      const bool blank = ruleShape && ruleCharacters == 0 && !ruleStray;
      blankRun = blank ? blankRun + (entry.width == 0 ? 2 : 1) : 0;
      if (rule) {
        // The lines held back since the last empty line may be the rule's
        // header (rich pads its blank lines with spaces); those before it
        // are skipped.
        size_t from = held.size();
        while (from > 0 && held[from - 1].record.width != 0) --from;
        if (from > 0 && !firstSkipped) firstSkipped = held.front();
        if (firstSkipped) separateSkipped();
        for (size_t k = from; k < held.size(); ++k) keepTableLine(held[k].record, held[k].number);
        held.clear();
        followingRule = true;
        // One run of "-" or "=" is an underline or a horizontal rule, or
        // opens or closes a multiline table, whose header (or body) holds
        // no blank line before its next rule.
        underlineOnly = ruleRuns == 1 && !boxRule;
      } else if (blankRun >= 4 || (underlineOnly && blank)) {
        followingRule = false;
      }
      if (tableLine || rule || followingRule) {
        separateSkipped();
        held.clear();
        keepTableLine(entry, lineNumber);
      } else {
        held.push_back({entry, lineNumber});
        if (held.size() > kHeldLines) {
          if (!firstSkipped) firstSkipped = held.front();
          held.erase(held.begin());
        }
      }
    } else if (tableLine) {
      keepTableLine(entry, lineNumber);
    } else if (!index.lines.empty() && index.lines.back().width != 0) {
      entry.width = 0;
      keep(entry, lineNumber);
    }
  };

  while (!in.atEnd() && length != 0) {
    if (index.lines.size() == capacities.lines) return Result::kTooManyStrings;
    // A UTF-8 line stays direct while it holds nothing but one-column
    // ASCII: its columns are then its bytes, as in a single-byte source.
    LineRecord entry{consumed, 0, true};
    // The line's first bytes, `count` of them there, tell the searches of
    // pass 2 what the line is not.
    auto noteLead = [&entry, &index, utf8](const uint8_t* lead, size_t count) {
      entry.leadNoDelimiterRow = leadRulesOutDelimiterRow(lead, std::min(count, kDelimiterRowLead), utf8);
      entry.leadNoRecordHeader = leadRulesOutRecordHeader(lead, std::min(count, kRecordHeaderLead), utf8);
      entry.leadBorderlessHeader = index.asciiBorders && leadIsBorderlessHeader(lead, count);
    };
    bool leadNoted = false;
    ++lineNumber;
    if (utf8 && narrowBoxes && consumed % kProgressStep != 0) {
      // Most lines of a drawn table are ASCII and box-drawing characters
      // with no progress check among their bytes: such a line is read in
      // one go from the window. Any other goes the character-wise way.
      size_t count = 0;
      bool last = false;
      const uint8_t* bytes = in.ahead(kLineWindow, count, last);
      noteLead(bytes, count);
      leadNoted = true;
      PlainLine line;
      if (readPlainLine(bytes, count, kProgressStep - consumed % kProgressStep, index.asciiBorders, spaced, drawsTable,
                        line) &&
          line.width <= maxWidth) {
        entry.width = line.width;
        entry.direct = line.boxEnd == 0;
        if (line.boxEnd != 0) symbolEnd = consumed + line.boxEnd;
        in.skip(line.length);
        consumed += line.length;
        if (line.tableLine && held.empty() && !firstSkipped && !index.lines.empty()) {
          // A table line after table lines, the bulk of a table: what
          // fileLine() does for it, without its questions.
          blankRun = 0;
          keepTableLine(entry, lineNumber);
        } else {
          fileLine(entry, line.tableLine, false, 0, 0, false);
        }
        continue;
      }
    }
    if (!leadNoted) {
      size_t count = 0;
      bool last = false;
      // The bytes first: an argument's value may be taken before the call
      // that sets it.
      const uint8_t* lead = in.ahead(kRecordHeaderLead, count, last);
      noteLead(lead, count);
    }
    bool tableLine = false;
    // Whether the line so far is spaces and rule characters alone, and how
    // many of those.
    bool ruleShape = spaced;
    uint32_t ruleCharacters = 0;
    uint32_t ruleRuns = 0;     // runs of rule characters parted by spaces
    bool ruleInRun = false;
    bool boxRule = false;      // drawn with box-drawing lines
    ruleStray = false;         // one other character stands in it
    strayInsideRun = false;
    bool strayAfterRun = false;  // the stray character came right after a rule character
    auto noteRuleShape = [&](char32_t c) {
      if (isSpacedRuleCharacter(c)) {
        ++ruleCharacters;
        if (!ruleInRun) ++ruleRuns;
        strayInsideRun = strayInsideRun || strayAfterRun;
        strayAfterRun = false;
        ruleInRun = true;
        boxRule = boxRule || c >= 0x80;
      } else if (c == U' ') {
        ruleInRun = false;
        strayAfterRun = false;
      } else if (!ruleStray && c >= 0x20) {
        ruleStray = true;
        strayAfterRun = ruleInRun && c < 0x80 && c != U'+' && c != U'|';
      } else {
        ruleShape = false;
      }
    };
    int end = kEndOfFile;  // what ended the line: CR, LF or the end of the file
    for (;;) {
      if (consumed % kProgressStep != 0) {
        // Ordinary characters up to the next progress check at most, taken
        // in one go; anything else is left to the character-wise steps below.
        size_t count = 0;
        bool last = false;
        const uint8_t* run = in.ahead(utf8 ? 4 : 1, count, last);
        const size_t limit = static_cast<size_t>(std::min<uint64_t>(count, kProgressStep - consumed % kProgressStep));
        size_t k = 0;
        uint32_t width = entry.width;
        while (k < limit) {
          // Eight one-column ASCII characters at once, unless one of them
          // ends the line, needs a step of its own or could draw a grid.
          if (run[k] < 0x80 && limit - k >= 8 && 8 <= maxWidth - width) {
            uint64_t word;
            std::memcpy(&word, run + k, 8);
            // No byte below 0x20 (none ends the line or needs a step of its
            // own) is told at once; a word with one is looked at byte by
            // byte for the four that matter.
            const bool plain = wordIsPlainAscii(word) ||
                               ((word & kWordHighBits) == 0 && !wordHasByte(word, kCR) && !wordHasByte(word, kLF) &&
                                !wordHasByte(word, kTab) && !wordHasByte(word, kEscape));
            if (plain && !ruleShape &&
                (tableLine || !index.asciiBorders || (!wordHasByte(word, '+') && !wordHasByte(word, '|')))) {
              width += 8;
              k += 8;
              continue;
            }
          }
#if defined(__SSE2__)
          // A single-byte source: sixteen characters at once up to the
          // first that ends the line or needs a step of its own.
          if (!utf8 && !ruleShape && limit - k >= 16 && 16 <= maxWidth - width) {
            const uint32_t stops = singleByteStops(run + k);
            const uint32_t plain = stops == 0 ? 16u : static_cast<uint32_t>(std::countr_zero(stops));
            for (uint32_t j = 0; j < plain && !tableLine; ++j) tableLine = boxByte[run[k + j]];
            width += plain;
            k += plain;
            if (plain == 16) continue;
          }
#endif
          // A single-byte source: eight characters of a table line at once
          // (box-drawing bytes and letters from 0x80 on), each one column,
          // unless one of them ends the line or needs a step of its own.
          if (!utf8 && !ruleShape && limit - k >= 8 && 8 <= maxWidth - width) {
            uint64_t word;
            std::memcpy(&word, run + k, 8);
            if (!wordHasByte(word, kCR) && !wordHasByte(word, kLF) && !wordHasByte(word, kTab) &&
                !wordHasByte(word, kEscape)) {
              for (size_t j = 0; j < 8 && !tableLine; ++j) tableLine = boxByte[run[k + j]];
              width += 8;
              k += 8;
              continue;
            }
          }
          const uint8_t b = run[k];
          if (b == kCR || b == kLF || b == kTab || b == kEscape) break;
          size_t n = 1;
          uint32_t add = 1;
          if (!utf8 || b < 0x80) {
            tableLine = tableLine || boxByte[b];
            if (ruleShape) noteRuleShape(utf8 ? b : decodeByte(encoding, b));
          } else if (const char32_t glyph = narrowBoxes ? boxDrawingAt(run + k, limit - k) : 0) {
            n = 3;
            entry.direct = false;
            symbolEnd = consumed + k + 3;
            tableLine = tableLine || drawsTable[glyph - kBoxFirst];
            if (ruleShape) noteRuleShape(glyph);
          } else {
            char32_t c = 0;
            n = decodeUtf8(run + k, limit - k, false, c);
            if (n == 0 || n == 1) break;  // cut by the run's end, or invalid: one at a time
            if (ruleShape) noteRuleShape(c);
            entry.direct = false;
            add = static_cast<uint32_t>(pairedColumnWidth(c, consumed + k, consumed + k + n, symbolEnd));
            tableLine = tableLine || (box && isBoxCharacter(c));
          }
          if (add > maxWidth - width) break;
          width += add;
          k += n;
        }
        if (k > 0) {
          in.skip(k);
          consumed += k;
          entry.width = width;
          continue;
        }
      }
      uint32_t add = 1;
      char32_t c = 0;
      size_t count = 0;
      bool last = false;
      const uint8_t* next = utf8 ? in.ahead(1, count, last) : nullptr;
      if (count > 0 && next[0] >= 0x80) {
        // A multi-byte character: every one of its bytes is a read.
        next = in.ahead(4, count, last);
        entry.direct = false;
        size_t n = decodeUtf8(next, count, true, c);
        const uint64_t start = consumed;
        for (size_t k = 0; k < n; ++k) read();
        add = static_cast<uint32_t>(pairedColumnWidth(c, start, consumed, symbolEnd));
        if (ruleShape) noteRuleShape(c);
      } else if (count > 0 && next[0] == kEscape) {
        next = in.ahead(kMaxEscapeSequence, count, last);
        entry.direct = false;
        bool more = false;
        size_t n = escapeSequenceLength(next, count, true, more);
        if (n == 0) n = 1;  // a lone escape is a control character
        else add = 0;
        for (size_t k = 0; k < n; ++k) read();
        c = kEscape;
        if (add == 1 && ruleShape) noteRuleShape(c);  // colour codes leave a rule a rule
      } else {
        int b = read();
        if (b == kCR || b == kLF) {
          end = b;
          break;
        }
        if (b == kTab) {
          add = kTabStop - entry.width % kTabStop;
          entry.direct = false;
        }
        if (b != kEndOfFile && boxByte[b]) tableLine = true;
        c = b == kEndOfFile ? kEndOfSource : static_cast<char32_t>(b);
        if (ruleShape && b != kEndOfFile) noteRuleShape(utf8 ? c : decodeByte(encoding, static_cast<uint8_t>(b)));
      }
      if (add > maxWidth - entry.width) return Result::kStringTooLong;
      entry.width += add;
      if (utf8 && box && isBoxCharacter(c)) tableLine = true;
      if (in.atEnd()) break;
    }
    fileLine(entry, tableLine, ruleShape, ruleCharacters, ruleRuns, boxRule);
    // After a CR only an LF, or the end of the file, belongs to the line's
    // end; any other byte begins the next line. After an LF the next line
    // has begun already.
    if (end == kCR) {
      size_t count = 0;
      bool last = false;
      const uint8_t* next = in.ahead(1, count, last);
      if (count == 0 || next[0] == kLF) read();
    } else if (end == kEndOfFile) {
      read();  // finds nothing, as the line's last read did
    }
  }
  if (spaced) separateSkipped();
  const size_t leading = index.leadingSeparator ? 1 : 0;
  if (index.lines.size() - leading < 2 || index.maxWidth < 2) return Result::kTableNotFound;
  // With ASCII grids read, the index ends with a separator too: a grid cut
  // short at the end of the file (as head leaves it) then still has a line
  // below its last row to stand for the bottom edge it lacks.
  if (index.asciiBorders && index.lines.back().width != 0 && index.lines.size() < capacities.lines) {
    // Its number is the line after the last, or the last line's when the
    // source ends without a line end.
    uint8_t lastByte = '\n';
    (void)source.readAt(length - 1, &lastByte, 1);
    if (lastByte != '\n' && lastByte != '\r') index.numberJumps.push_back({index.lineCount(), lineNumber});
    index.lines.push_back({length, 0, true});
    index.trailingSeparator = true;
  }
  return Result::kOk;
}

Encoding detectEncoding(ByteSource& source) {
  EncodingDetector detector;
  const uint64_t size = source.size();
  std::vector<uint8_t> buffer(size < kReadChunk ? static_cast<size_t>(size) + 1 : kReadChunk);
  uint64_t offset = 0;
  // The first byte that is not UTF-8 decides; most CP866 texts show one early.
  while (!detector.decided()) {
    if (const uint8_t* shown = source.view(offset, buffer.size())) {
      detector.add(shown, buffer.size());
      offset += buffer.size();
      continue;
    }
    size_t n = source.readAt(offset, buffer.data(), buffer.size());
    if (n == 0) break;
    detector.add(buffer.data(), n);
    offset += n;
  }
  return detector.result();
}

std::string_view binaryKind(ByteSource& source) {
  struct Signature {
    std::string_view bytes;
    std::string_view kind;
  };
  // Office documents and Java archives are ZIP archives too.
  static constexpr Signature kSignatures[] = {
      {"%PDF-", "PDF document"},
      {std::string_view("PK\x03\x04", 4), "ZIP archive"},
      {"\x1F\x8B", "gzip archive"},
      {"\x7F" "ELF", "ELF program"},
      {"\x89PNG\r\n\x1A\n", "PNG image"},
      {"\xFF\xD8\xFF", "JPEG image"},
  };
  uint8_t head[8] = {};
  const size_t got = source.readAt(0, head, sizeof head);
  const std::string_view first(reinterpret_cast<const char*>(head), got);
  for (const Signature& s : kSignatures) {
    if (first.starts_with(s.bytes)) return s.kind;
  }
  return {};
}

}  // namespace boxlift
