#include "source_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace boxlift {
namespace {

constexpr uint8_t kTab = 9;
// What keeping one block costs beside its characters: its allocations and
// its place in the eviction order.
constexpr size_t kBlockOverhead = 144;
constexpr size_t kDecodeChunk = 4096;
// The source is read through a window of this many bytes.
constexpr size_t kWindowBytes = 64 * 1024;
// What a line's notes cost beside the notes themselves.
constexpr size_t kNotesOverhead = 64;

// Eight ASCII bytes as eight characters.
inline void widenEight(const uint8_t* from, char32_t* to) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i halves = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(halves, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi16(halves, zero));
#else
  for (int j = 0; j < 8; ++j) to[j] = from[j];
#endif
}

// Sixteen bytes as sixteen characters.
#if defined(__SSE2__)
inline void widenSixteen(__m128i bytes, char32_t* to) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(bytes, zero);
  const __m128i high = _mm_unpackhi_epi8(bytes, zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(low, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi16(low, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpacklo_epi16(high, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12), _mm_unpackhi_epi16(high, zero));
}
#endif

// The run of one-column characters at the start of `p` (`available`
// bytes) of a UTF-8 line, decoded into `out`, at most `room` of them:
// ASCII other than tabs and escapes, sixteen bytes at a time where it can,
// and the three-byte box-drawing characters (E2 94 80 to E2 95 BF) when
// `boxGlyphs` says each takes one column. Returns the bytes taken; `columns`
// gets the characters written and `lastGlyph` the offset of the last
// box-drawing character, if any. Places of `out` past the characters
// written, up to `room`, may be overwritten: a sixteen-byte step widens its
// bytes before it knows how many of them are plain.
size_t decodeUtf8Run(const uint8_t* __restrict p, size_t available, bool boxGlyphs, char32_t* __restrict out,
                     uint32_t room, uint32_t& columns, size_t& lastGlyph) {
  const uint8_t* q = p;
  const uint8_t* const bytesEnd = p + available;
  char32_t* o = out;
  char32_t* const outEnd = out + room;
  while (o != outEnd && q != bytesEnd) {
#if defined(__SSE2__)
    if (outEnd - o >= 16 && bytesEnd - q >= 16) {
      // Plain bytes are 0x20 to 0x7F: above 0x1F as signed bytes, which
      // puts everything from 0x80 below zero.
      const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const unsigned plain =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(sixteen, _mm_set1_epi8(0x1F))));
      if (plain != 0) {
        widenSixteen(sixteen, o);
        const unsigned taken = plain == 0xFFFF ? 16 : static_cast<unsigned>(std::countr_zero(~plain));
        o += taken;
        q += taken;
        if (taken == 16 || o == outEnd) continue;
      }
    }
#endif
    const uint8_t b = *q;
    if (b >= 0x80) {
      if (!boxGlyphs) break;
      // A rule is a run of glyphs: taken one after another here, without
      // looking for plain bytes between them.
      const uint8_t* const first = q;
      do {
#if defined(__SSE2__)
        if (outEnd - o >= 5 && bytesEnd - q >= 16 && q[3] == 0xE2 && fiveGlyphs(q)) {
          for (int k = 0; k < 5; ++k, q += 3) *o++ = boxGlyphOf(q);
          lastGlyph = static_cast<size_t>(q - 3 - p);
          continue;
        }
#endif
        const char32_t glyph = boxDrawingAt(q, static_cast<size_t>(bytesEnd - q));
        if (glyph == 0) break;
        *o++ = glyph;
        lastGlyph = static_cast<size_t>(q - p);
        q += 3;
      } while (o != outEnd && q != bytesEnd && *q >= 0x80);
      if (q == first) break;
      continue;
    }
    if (outEnd - o >= 8 && bytesEnd - q >= 8) {
      uint64_t word;
      std::memcpy(&word, q, 8);
      // Tab and escape are below 0x20: a word with one goes one by one.
      if (wordIsPlainAscii(word)) {
        widenEight(q, o);
        o += 8;
        q += 8;
        continue;
      }
    }
    if (b == kTab || b == 0x1B) break;
    *o++ = b;
    ++q;
  }
  columns = static_cast<uint32_t>(o - out);
  return static_cast<size_t>(q - p);
}

// Bytes past the end that decodeUtf8Line may read: each step looks at
// sixteen at once.
constexpr size_t kLineSlack = 16;

#if defined(__SSE2__)
// decodeUtf8Run for a whole table line, whose bytes have kLineSlack more
// readable past their end: a row's plain stretches between its bars are mostly shorter than sixteen bytes, so each
// step widens all sixteen and keeps those before the first byte that is no
// plain character (tab, escape or one from 0x80 on), then takes the glyphs
// that follow. Control bytes other than tab and escape are characters here
// as in decodeUtf8Run; what the caller did not hand over is cut off by the
// step's limit, not by looking at it.
size_t decodeUtf8Line(const uint8_t* __restrict p, size_t available, bool boxGlyphs, char32_t* __restrict out,
                      uint32_t room, uint32_t& columns) {
  const uint8_t* q = p;
  const uint8_t* const bytesEnd = p + available;
  char32_t* o = out;
  char32_t* const outEnd = out + room;
  const __m128i tab = _mm_set1_epi8(kTab);
  const __m128i escape = _mm_set1_epi8(0x1B);
  while (o != outEnd && q != bytesEnd) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    // The top bit of each byte marks those from 0x80 on by itself.
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(sixteen, _mm_or_si128(_mm_cmpeq_epi8(sixteen, tab), _mm_cmpeq_epi8(sixteen, escape)))));
    const size_t bytesLeft = static_cast<size_t>(bytesEnd - q);
    const size_t roomLeft = static_cast<size_t>(outEnd - o);
    const size_t limit = std::min<size_t>(16, bytesLeft < roomLeft ? bytesLeft : roomLeft);
    // Near the last column the step is widened aside and only what it
    // takes is copied, so nothing is written past `room`.
    alignas(16) char32_t aside[16];
    char32_t* const to = roomLeft >= 16 ? o : aside;
    widenSixteen(sixteen, to);
    const unsigned taken = static_cast<unsigned>(std::countr_zero(stops | 1u << limit));
    if (to == aside) std::copy_n(aside, taken, o);
    o += taken;
    q += taken;
    if (taken == limit) continue;
    if (!boxGlyphs) break;
    // A rule is a run of glyphs: taken one after another here, five at a
    // time where five follow.
    do {
      // q[3] lies within the bytes or their slack.
      if (q[3] == 0xE2 && outEnd - o >= 5 && bytesEnd - q >= 15 && fiveGlyphs(q)) {
        for (int k = 0; k < 5; ++k, q += 3) *o++ = boxGlyphOf(q);
        continue;
      }
      const char32_t glyph = boxDrawingAt(q, static_cast<size_t>(bytesEnd - q));
      if (glyph == 0) {
        columns = static_cast<uint32_t>(o - out);
        return static_cast<size_t>(q - p);
      }
      *o++ = glyph;
      q += 3;
    } while (o != outEnd && q != bytesEnd && *q == 0xE2);
  }
  columns = static_cast<uint32_t>(o - out);
  return static_cast<size_t>(q - p);
}
#endif

// Whether the `length` bytes at `bytes` fit a layout kept from a line
// before, all arrays in whole sixteens: where `compared` is 0xFF a byte is
// the one in `kept` (which is zero elsewhere), and the bytes from 0x80 on,
// tabs and escapes stand exactly where `stops` is 0xFF. `live` is 0xFF at
// each byte of the line and zero past it, where the bytes read are the
// kLineSlack readable after a view. Most rows fit: the misfits of every
// sixteen bytes are gathered and looked at once.
bool fitsLayout(const uint8_t* bytes, size_t length, const uint8_t* compared, const uint8_t* kept,
                const uint8_t* stops, const uint8_t* live) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i tab = _mm_set1_epi8(static_cast<char>(kTab));
  const __m128i escape = _mm_set1_epi8(0x1B);
  const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i misfits = zero;
  for (size_t at = 0; at < length; at += 16) {
    const __m128i v = load(bytes + at);
    const __m128i stopsHere =
        _mm_or_si128(_mm_cmplt_epi8(v, zero), _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, escape)));
    const __m128i unlike = _mm_or_si128(_mm_xor_si128(_mm_and_si128(v, load(compared + at)), load(kept + at)),
                                        _mm_xor_si128(stopsHere, load(stops + at)));
    misfits = _mm_or_si128(misfits, _mm_and_si128(unlike, load(live + at)));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(misfits, zero)) == 0xFFFF;
#else
  (void)live;
  for (size_t k = 0; k < length; ++k) {
    const uint8_t b = bytes[k];
    const bool stop = b >= 0x80 || b == kTab || b == 0x1B;
    if ((b & compared[k]) != kept[k] || stop != (stops[k] != 0)) return false;
  }
  return true;
#endif
}

}  // namespace

// Blocks by line and block number within the line; the order of loading
// says which goes first. Only cached blocks have an entry, so a source of
// millions of lines costs nothing per line here.
struct SourceText::Table {
  std::unordered_map<uint64_t, Block*> blocks;  // by blockKey()
  // Oldest first. Blocks are held here by value: a deque keeps every other
  // element in place as blocks come in at the back and leave at the front,
  // so the pointers above stay good without a heap allocation per block.
  std::deque<Block> order;
};

namespace {

uint64_t blockKey(uint32_t line, uint32_t start) {
  return uint64_t{line} << 32 | start / SourceText::kBlockColumns;
}

}  // namespace

SourceText::SourceText(ByteSource& source, const LineIndex& index, size_t budget, size_t checkpointBudget)
    : source_(source),
      index_(index),
      budget_(budget),
      table_(std::make_unique<Table>()),
      checkpointBudget_(checkpointBudget),
      narrowBoxGlyphs_(boxDrawingIsNarrow()) {
  for (int b = 0; b < 256; ++b) byteCharacters_[b] = decodeByte(index.encoding, static_cast<uint8_t>(b));
}

SourceText::~SourceText() = default;

SourceText::Block* SourceText::find(uint32_t line, uint32_t start) {
  auto found = table_->blocks.find(blockKey(line, start));
  return found == table_->blocks.end() ? nullptr : found->second;
}

void SourceText::makeRoom(size_t bytes) {
  while (!table_->order.empty() && used_ + bytes > budget_) {
    const Block& block = table_->order.front();
    used_ -= block.length * sizeof(char32_t) + block.zeroWidth.size() * sizeof(ZeroWidthCharacter) + kBlockOverhead;
    if (&block == lastBlock_) {
      lastLine_ = UINT32_MAX;
      lastBlock_ = nullptr;
    }
    table_->blocks.erase(blockKey(block.line, block.start));
    table_->order.pop_front();
  }
}

SourceText::Block* SourceText::store(uint32_t line, uint32_t start, uint32_t length,
                                     std::unique_ptr<char32_t[]> data, std::vector<ZeroWidthCharacter> zeroWidth) {
  used_ += length * sizeof(char32_t) + zeroWidth.size() * sizeof(ZeroWidthCharacter) + kBlockOverhead;
  Block& block = table_->order.emplace_back(Block{line, start, length, std::move(data), std::move(zeroWidth)});
  table_->blocks[blockKey(line, start)] = &block;
  return &block;
}

uint64_t SourceText::decodeStretch(uint32_t line, Checkpoint at, uint32_t from, uint32_t end,
                                   std::vector<char32_t>& out, std::vector<ZeroWidthCharacter>& zeroWidth,
                                   std::vector<Checkpoint>* found) {
  const LineRecord& record = index_.lines[line];
  const uint32_t width = record.width;
  const bool utf8 = index_.encoding == Encoding::kUtf8;
  // Every column from `from` on is written in turn as the decoding reaches
  // it; those it never reaches, the source having ended, are filled last.
  out.resize(end - from);
  uint32_t zeroWidthBlock = UINT32_MAX;
  uint32_t zeroWidthInBlock = 0;
  auto put = [&](uint32_t column, char32_t c) {
    if (column >= from && column < end) out[column - from] = c;
  };
  // A character without a column goes with the column before it.
  auto keepZeroWidth = [&](uint32_t column, char32_t c) {
    const uint32_t to = column == 0 ? 0 : column - 1;
    if (to < from || to >= end) return;
    if (to / kBlockColumns != zeroWidthBlock) {
      zeroWidthBlock = to / kBlockColumns;
      zeroWidthInBlock = 0;
    }
    if (zeroWidthInBlock < kMaxZeroWidthPerBlock) {
      zeroWidth.push_back({to, c});
      ++zeroWidthInBlock;
    }
  };
  // Read in chunks: characters that take no column make the byte length of
  // a stretch of columns unknown beforehand.
  uint32_t column = at.column;
  uint64_t lineByte = at.byte;
  // The line bytes where the last one-column character other than ASCII
  // begins and ends: U+FE0F right after it widens it.
  uint64_t symbolStart = 0;
  uint64_t symbolEnd = UINT64_MAX;
  size_t pos = 0;
  size_t held = 0;
  bool drained = false;
  raw_.resize(std::max<size_t>(kDecodeChunk, std::min<size_t>(size_t{end - from} * 4, 1u << 20)));
  const uint64_t lineBytes = line + 1 < index_.lineCount() ? index_.lines[line + 1].offset - record.offset : UINT64_MAX;
  for (;;) {
    if (held - pos < kMaxEscapeSequence && !drained) {
      std::memmove(raw_.data(), raw_.data() + pos, held - pos);
      held -= pos;
      pos = 0;
      const uint64_t next = record.offset + lineByte + held;
      // No further than where the next entry begins: the line ends before.
      const uint64_t left = lineBytes - std::min(lineBytes, lineByte + held);
      size_t n = read(next, raw_.data() + held, static_cast<size_t>(std::min<uint64_t>(raw_.size() - held, left)));
      held += n;
      if (n == 0) drained = true;
    }
    if (pos == held) break;
    const uint8_t* p = raw_.data() + pos;
    const size_t available = held - pos;
    // Most characters take one column: single bytes, and in UTF-8 the
    // three-byte box-drawing characters that tables are drawn with; a run
    // of them at once.
    if (utf8 && found == nullptr && column >= from && column < end) {
      uint32_t taken = 0;
      size_t lastGlyph = SIZE_MAX;
      const size_t k =
          decodeUtf8Run(p, available, narrowBoxGlyphs_, out.data() + (column - from), end - column, taken, lastGlyph);
      if (lastGlyph != SIZE_MAX) {
        symbolStart = lineByte + lastGlyph;
        symbolEnd = symbolStart + 3;
      }
      if (k > 0) {
        column += taken;
        pos += k;
        lineByte += k;
        continue;
      }
    } else if (column < end) {
      char32_t* const columns = out.data();
      const bool noting = found != nullptr;
      size_t k = 0;
      uint32_t here = column;
      while (k < available && here < end) {
        const uint8_t b = p[k];
        char32_t c = byteCharacters_[b];
        size_t n = 1;
        if (b == kTab || (utf8 && b == 0x1B)) break;
        if (utf8 && b >= 0x80) {
          c = narrowBoxGlyphs_ ? boxDrawingAt(p + k, available - k) : 0;
          if (c == 0) break;
          n = 3;
          symbolStart = lineByte + k;
          symbolEnd = lineByte + k + 3;
        }
        if (noting && found->size() * kBlockColumns <= here) {
          found->push_back({static_cast<uint32_t>(lineByte + k), here});
        }
        if (here >= from) columns[here - from] = c;
        ++here;
        k += n;
      }
      if (k > 0) {
        column = here;
        pos += k;
        lineByte += k;
        continue;
      }
    }
    size_t n = 1;
    char32_t c = 0;
    int w = 1;
    if (p[0] == kTab) {
      c = U' ';
      w = static_cast<int>(kTabStop - column % kTabStop);
    } else if (!utf8 || (p[0] < 0x80 && p[0] != 0x1B)) {
      c = byteCharacters_[p[0]];
    } else if (p[0] == 0x1B) {
      bool more = false;
      const size_t sequence = escapeSequenceLength(p, available, drained, more);
      if (sequence > 0) {
        n = sequence;
        w = -1;  // left out altogether
      }
      c = 0x1B;
    } else {
      // At least kMaxEscapeSequence bytes are held unless the source ends,
      // so a character is never cut.
      n = decodeUtf8(p, available, true, c);
      w = pairedColumnWidth(c, lineByte, lineByte + n, symbolEnd);
      if (w == 1 && c != kEmojiSelector) {
        symbolStart = lineByte;
      } else if (w == 1) {
        // The selector stays with its symbol's text and takes the pair's
        // second column. A block beginning there is noted at the symbol, so
        // decoding from that note knows the pair is two columns wide.
        keepZeroWidth(column, c);
        if (found != nullptr) {
          while (found->size() * kBlockColumns < width && found->size() * kBlockColumns <= column) {
            found->push_back({static_cast<uint32_t>(symbolStart), column - 1});
          }
        }
        if (column < width) put(column++, kWideTail);
        pos += n;
        lineByte += n;
        continue;
      }
    }
    if (w > 0 && column >= end) break;  // the first character past the stretch
    if (w == 0) {
      keepZeroWidth(column, c);
    } else if (w > 0) {
      if (found != nullptr) {
        // Every block boundary this character covers begins at it.
        while (found->size() * kBlockColumns < width && found->size() * kBlockColumns < column + uint32_t(w)) {
          found->push_back({static_cast<uint32_t>(lineByte), column});
        }
      }
      const bool tab = p[0] == kTab;
      for (int k = 0; k < w && column < width; ++k, ++column) put(column, tab || k == 0 ? c : kWideTail);
    }
    pos += n;
    lineByte += n;
  }
  if (column < end) std::fill(out.begin() + (std::max(column, from) - from), out.end(), kEndOfSource);
  // Decoding stopped at the start of a character (the first past the
  // stretch) or at the line's end: a place the next stretch may start from.
  if (lineByte <= UINT32_MAX) resume_ = {line, {static_cast<uint32_t>(lineByte), column}};
  return lineByte;
}

SourceText::Checkpoint SourceText::nearestStart(uint32_t line, uint32_t from, Checkpoint noted) const {
  return resume_.line == line && resume_.at.column <= from && resume_.at.column > noted.column ? resume_.at : noted;
}

bool SourceText::readLine(uint32_t line, std::vector<char32_t>& columns, std::vector<ZeroWidthCharacter>& zeroWidth) {
  const LineRecord& record = index_.lines[line];
  zeroWidth.clear();
  if (!record.direct && index_.encoding == Encoding::kUtf8 && record.width > 0 &&
      size_t{record.width} * 3 < kWindowBytes / 4) {
    // A table line of ASCII and box-drawing characters alone, the usual
    // kind, is one run decoded straight from the read window: it holds at
    // most three bytes a column, and the line's end must follow its last
    // column, so no character without a column is left after it.
    const uint64_t lineBytes =
        line + 1 < index_.lineCount() ? index_.lines[line + 1].offset - record.offset : UINT64_MAX;
    size_t got = 0;
    const uint8_t* bytes = view(record.offset, static_cast<size_t>(std::min<uint64_t>(lineBytes, record.width * 3 + 1)), got);
    if (bytes != nullptr && rowLayout_.valid && rowLayout_.width == record.width && sameRowLayout(bytes, got)) {
      // A row like the ones before it: its runs of ASCII widened where they
      // stand, sixteen bytes a step whose spill past a run the next run or
      // glyph overwrites, then the glyphs put in their columns. Near the
      // line's width, where a spill would pass it, four bytes a step, the
      // last step overlapping the one before.
      columns.resize(record.width);
      char32_t* const out = columns.data();
      for (const RowLayout::Run& run : rowLayout_.runs) {
#if defined(__SSE2__)
        // Within the line's bytes or the kLineSlack readable after them.
        const uint8_t* const from = bytes + run.byte;
        char32_t* const to = out + run.column;
        uint32_t k = 0;
        for (; k < run.count && run.column + k + 16 <= record.width; k += 16) {
          widenSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)), to + k);
        }
        if (k >= run.count) continue;
        auto widenFour = [&](uint32_t at) {
          int32_t four;
          std::memcpy(&four, from + at, 4);
          const __m128i zero = _mm_setzero_si128();
          _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                           _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero));
        };
        if (run.count - k >= 4) {
          for (; k + 4 < run.count; k += 4) widenFour(k);
          widenFour(run.count - 4);
        } else if (run.count >= 4) {
          widenFour(run.count - 4);
        } else {
          for (; k < run.count; ++k) to[k] = from[k];
        }
#else
        for (uint32_t k = 0; k < run.count; ++k) out[run.column + k] = bytes[run.byte + k];
#endif
      }
      for (const RowLayout::Glyph& glyph : rowLayout_.glyphs) out[glyph.column] = glyph.c;
      return true;
    }
    if (bytes != nullptr) {
      uint32_t taken = 0;
      columns.resize(record.width);
#if defined(__SSE2__)
      // The window keeps kLineSlack bytes past its end.
      const size_t k = decodeUtf8Line(bytes, got, narrowBoxGlyphs_, columns.data(), record.width, taken);
#else
      size_t lastGlyph = SIZE_MAX;
      const size_t k = decodeUtf8Run(bytes, got, narrowBoxGlyphs_, columns.data(), record.width, taken, lastGlyph);
#endif
      // Only ASCII and box-drawing characters: none is a wide character's
      // second column.
      if (taken == record.width && k < got && (bytes[k] == '\r' || bytes[k] == '\n')) {
        // Its glyphs take two bytes more than a column each. A rule, all
        // glyphs, is not kept: its neighbours are rows, and a layout is
        // worth its making where runs of text lie between the bars.
        const size_t glyphs = (k - record.width) / 2;
        if (plainRowWidth_ == record.width && plainRowBytes_ == lineBytes && glyphs * 2 < record.width) {
          keepRowLayout(bytes, k, columns);
        }
        plainRowWidth_ = record.width;
        plainRowBytes_ = lineBytes;
        return true;
      }
    }
  }
  if (!record.direct) {
    decodeStretch(line, {0, 0}, 0, record.width, columns, zeroWidth, nullptr);
    return zeroWidth.empty() && std::find(columns.begin(), columns.end(), kWideTail) == columns.end();
  }
  columns.resize(record.width);
  size_t got = 0;
  const uint8_t* bytes = nullptr;
  if (record.width <= kWindowBytes / 4) {
    // Straight from the read window, without a copy of the bytes first.
    bytes = view(record.offset, record.width, got);
  } else {
    raw_.resize(record.width);
    got = read(record.offset, raw_.data(), record.width);
    bytes = raw_.data();
  }
  got = bytes == nullptr ? 0 : std::min<size_t>(got, record.width);
  for (size_t k = 0; k < got; ++k) columns[k] = byteCharacters_[bytes[k]];
  std::fill(columns.begin() + static_cast<std::ptrdiff_t>(got), columns.end(), kEndOfSource);
  return true;
}

bool SourceText::sameRowLayout(const uint8_t* bytes, size_t got) const {
  const RowLayout& layout = rowLayout_;
  if (got <= layout.length || (bytes[layout.length] != '\r' && bytes[layout.length] != '\n')) return false;
  // The bytes from 0x80 on are the kept ones at the kept places, and no
  // tab or escape stands among the rest.
  return fitsLayout(bytes, layout.length, layout.high.data(), layout.kept.data(), layout.high.data(),
                    layout.live.data());
}

void SourceText::keepRowLayout(const uint8_t* bytes, size_t length, const std::vector<char32_t>& columns) {
  // The line was decoded in one run: ASCII bytes a column each, the rest
  // box-drawing glyphs of three bytes.
  RowLayout& layout = rowLayout_;
  layout.valid = true;
  layout.width = static_cast<uint32_t>(columns.size());
  layout.length = length;
  layout.kept.assign((length + 15) / 16 * 16, 0);
  layout.high.assign(layout.kept.size(), 0);
  layout.live.assign(layout.kept.size(), 0);
  std::fill_n(layout.live.begin(), length, 0xFF);
  layout.runs.clear();
  layout.glyphs.clear();
  uint32_t column = 0;
  for (size_t at = 0; at < length;) {
    if (bytes[at] >= 0x80) {
      for (size_t k = at; k < at + 3; ++k) {
        layout.kept[k] = bytes[k];
        layout.high[k] = 0xFF;
      }
      layout.glyphs.push_back({column, columns[column]});
      at += 3;
      ++column;
      continue;
    }
    const size_t start = at;
    while (at < length && bytes[at] < 0x80) ++at;
    layout.runs.push_back({static_cast<uint32_t>(start), column, static_cast<uint32_t>(at - start)});
    column += static_cast<uint32_t>(at - start);
  }
}

void SourceText::keepNotes(uint32_t line, std::vector<Checkpoint> found, uint64_t lineByte) {
  // Notes are kept only for lines whose bytes they can address: one per
  // block within their budget, a few evenly spaced ones beyond it. A line
  // without notes would be decoded whole on every miss, which made walking
  // down a border through many long lines quadratic.
  if (lineByte > UINT32_MAX || found.size() <= 1) return;
  LineNotes& notes = checkpoints_[line];
  const size_t bytes = found.size() * sizeof(Checkpoint) + kNotesOverhead;
  if (checkpointBytes_ + bytes <= checkpointBudget_) {
    checkpointBytes_ += bytes;
    notes.marks = std::move(found);
  } else {
    const size_t stride = (found.size() + kSparseCheckpoints - 1) / kSparseCheckpoints;
    notes.marks.reserve(kSparseCheckpoints);
    for (size_t k = 0; k < found.size(); k += stride) notes.marks.push_back(found[k]);
    notes.stride = static_cast<uint32_t>(stride);
  }
}

SourceText::Block* SourceText::loadDecoded(uint32_t line, uint32_t start) {
  const uint32_t width = index_.lines[line].width;
  // A line met for the first time is decoded whole, and where each block
  // begins is noted on the way; later a block is decoded from its note, so
  // walking down a column through wide lines stays linear. A line of one
  // block needs no note: it is decoded whole every time.
  auto noted = checkpoints_.find(line);
  const bool whole = noted == checkpoints_.end();
  uint32_t from = 0;
  uint32_t end = width;
  Checkpoint at{0, 0};
  if (!whole) {
    const uint32_t blocks = line == lastLine_ ? kReadAheadBlocks : 1;
    from = start;
    end = start;
    for (uint32_t k = 0; k < blocks && end < width; ++k) {
      if (k > 0 && find(line, end) != nullptr) break;
      end = std::min<uint32_t>(width, end + kBlockColumns);
    }
    at = nearestStart(line, start, noted->second.marks[start / kBlockColumns / noted->second.stride]);
  }
  const uint32_t blockCount = (end - from + kBlockColumns - 1) / kBlockColumns;
  makeRoom(size_t{end - from} * sizeof(char32_t) + blockCount * kBlockOverhead);

  std::vector<Checkpoint> found;
  std::vector<ZeroWidthCharacter>& zeroWidth = loadedZeroWidth_;
  zeroWidth.clear();
  uint64_t lineByte = 0;
  if (whole && width <= kBlockColumns) {
    // A line of one block, the common table line, takes no notes: it is
    // read the way a pass reads a line whole, straight from the window
    // when it is ASCII and box-drawing characters alone.
    readLine(line, decoded_, zeroWidth);
  } else {
    if (whole) found.push_back({0, 0});
    lineByte = decodeStretch(line, at, from, end, decoded_, zeroWidth, whole ? &found : nullptr);
  }
  if (whole) keepNotes(line, std::move(found), lineByte);
  Block* wanted = nullptr;
  size_t z = 0;  // zeroWidth is in column order
  for (uint32_t blockStart = from; blockStart < end; blockStart += kBlockColumns) {
    const uint32_t length = std::min<uint32_t>(kBlockColumns, end - blockStart);
    const size_t zFirst = z;
    while (z < zeroWidth.size() && zeroWidth[z].column < blockStart + length) ++z;
    if (whole && find(line, blockStart) != nullptr) {
      if (blockStart / kBlockColumns == start / kBlockColumns) wanted = find(line, blockStart);
      continue;
    }
    auto data = std::make_unique<char32_t[]>(length);
    std::copy(decoded_.begin() + (blockStart - from), decoded_.begin() + (blockStart - from + length), data.get());
    std::vector<ZeroWidthCharacter> mine(zeroWidth.begin() + static_cast<std::ptrdiff_t>(zFirst),
                                         zeroWidth.begin() + static_cast<std::ptrdiff_t>(z));
    Block* block = store(line, blockStart, length, std::move(data), std::move(mine));
    if (blockStart / kBlockColumns == start / kBlockColumns) wanted = block;
  }
  return wanted;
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
  makeRoom(count * sizeof(char32_t) + (count + kBlockColumns - 1) / kBlockColumns * kBlockOverhead);
  raw_.resize(count);
  const size_t got = read(record.offset + start, raw_.data(), count);
  Block* first = nullptr;
  for (uint32_t at = start; at < end; at += kBlockColumns) {
    const uint32_t length = std::min<uint32_t>(kBlockColumns, end - at);
    auto data = std::make_unique<char32_t[]>(length);
    for (uint32_t k = 0; k < length; ++k) {
      const size_t i = at - start + k;
      data[k] = i < got ? byteCharacters_[raw_[i]] : kEndOfSource;
    }
    Block* block = store(line, at, length, std::move(data));
    if (first == nullptr) first = block;
  }
  return first;
}

size_t SourceText::read(uint64_t offset, uint8_t* buffer, size_t count) {
  if (count == 0) return 0;  // an empty line: nothing to copy, from a window perhaps not yet made
  if (count > kWindowBytes / 4) return source_.readAt(offset, buffer, count);
  size_t n = 0;
  const uint8_t* bytes = view(offset, count, n);
  // An empty window has no storage yet: memcpy may not be handed its null.
  if (n > 0) std::memcpy(buffer, bytes, n);
  return n;
}

const uint8_t* SourceText::viewSlow(uint64_t offset, size_t count, size_t& got) {
  const bool inWindow = offset >= windowStart_ && offset - windowStart_ <= windowFilled_ &&
                        (offset - windowStart_ + count <= windowFilled_ || windowEndsSource_);
  if (!inWindow) {
    // A walk up a column asks for each line just before the last one: the
    // window then ends where the wanted bytes end, so the lines above come
    // from the same read instead of a whole window per line.
    const uint64_t end = offset + count;
    const bool backwards = windowFilled_ > 0 && offset < windowStart_ && end + kWindowBytes > windowStart_;
    windowStart_ = backwards && end > kWindowBytes ? end - kWindowBytes : backwards ? 0 : offset;
    // A source that holds its bytes in memory shows them without a copy,
    // with more than kLineSlack bytes after them.
    static_assert(ByteSource::kViewSlack >= kLineSlack);
    windowBytes_ = source_.view(windowStart_, kWindowBytes);
    if (windowBytes_ != nullptr) {
      windowFilled_ = kWindowBytes;
      windowEndsSource_ = false;
    } else {
      // Room past the filled bytes for a sixteen-byte step that starts
      // just before them.
      window_.resize(kWindowBytes + kLineSlack);
      windowBytes_ = window_.data();
      windowFilled_ = source_.readAt(windowStart_, window_.data(), kWindowBytes);
      windowEndsSource_ = windowFilled_ < kWindowBytes;
    }
  }
  got = 0;
  if (offset - windowStart_ > windowFilled_) return nullptr;  // past the source's end
  const size_t at = static_cast<size_t>(offset - windowStart_);
  got = std::min(count, windowFilled_ - at);
  return windowBytes_ + at;
}

uint32_t SourceText::plainPrefix(uint32_t line, uint32_t count, char32_t* out) {
  const LineRecord& record = index_.lines[line];
  count = std::min(count, record.width);
  if (count == 0) return 0;
  const bool utf8 = index_.encoding == Encoding::kUtf8;
  // A box-drawing character takes three bytes for its one column.
  size_t got = 0;
  const uint8_t* bytes = view(record.offset, size_t{count} * (utf8 ? 3 : 1), got);
  if (bytes == nullptr) return 0;
  uint32_t n = 0;
  for (size_t at = 0; n < count && at < got; ++n) {
    const uint8_t b = bytes[at];
    if (b >= 0x20 && b < 0x7F) {
      out[n] = b;
      ++at;
    } else if (b < 0x80) {
      break;
    } else if (!utf8) {
      out[n] = byteCharacters_[b];
      ++at;
    } else {
      const char32_t box = narrowBoxGlyphs_ ? boxDrawingAt(bytes + at, got - at) : 0;
      if (box == 0) break;
      out[n] = box;
      at += 3;
    }
  }
  return n;
}

char32_t SourceText::fetchSlow(uint32_t column, uint32_t line) {
  const LineRecord& record = index_.lines[line];
  const uint32_t start = column / kBlockColumns * kBlockColumns;
  Block* block = find(line, start);
  if (block == nullptr) block = record.direct ? loadDirect(line, start) : loadDecoded(line, start);
  lastLine_ = line;
  lastStart_ = block->start;
  lastLength_ = block->length;
  lastData_ = block->data.get();
  lastBlock_ = block;
  return lastData_[column - lastStart_];
}

char32_t SourceText::peekSlow(uint32_t column, uint32_t line) {
  const LineRecord& record = index_.lines[line];
  const uint32_t start = column / kBlockColumns * kBlockColumns;
  if (const Block* block = find(line, start)) return block->data[column - block->start];
  if (record.direct) {
    uint8_t b = 0;
    return read(record.offset + column, &b, 1) == 1 ? byteCharacters_[b] : kEndOfSource;
  }
  // From the line's note for the block; decoding stops at the wanted
  // column. A line past its first block without notes is decoded whole
  // once to take them: a walk along it would otherwise decode it from its
  // start for every column.
  auto noted = checkpoints_.find(line);
  // Notes address a line's bytes in 32 bits: a longer line keeps none.
  const uint64_t lineEnd = line + 1 < index_.lineCount() ? index_.lines[line + 1].offset : source_.size();
  const bool notable = lineEnd >= record.offset && lineEnd - record.offset <= UINT32_MAX;
  if (noted == checkpoints_.end() && column >= kBlockColumns && notable) {
    std::vector<Checkpoint> found{{0, 0}};
    peekedZeroWidth_.clear();
    const uint64_t lineByte =
        decodeStretch(line, {0, 0}, 0, record.width, peeked_, peekedZeroWidth_, &found);
    const char32_t wanted = peeked_[column];
    keepNotes(line, std::move(found), lineByte);
    return wanted;
  }
  Checkpoint at{0, 0};
  if (noted != checkpoints_.end()) at = noted->second.marks[start / kBlockColumns / noted->second.stride];
  peekedZeroWidth_.clear();
  decodeStretch(line, nearestStart(line, column, at), column, column + 1, peeked_, peekedZeroWidth_, nullptr);
  return peeked_[0];
}

void SourceText::peekColumns(uint32_t line, uint32_t from, uint32_t to, std::vector<char32_t>& out) {
  const LineRecord& record = index_.lines[line];
  to = std::min(to, record.width);
  out.clear();
  if (from >= to) return;
  if (record.direct) {
    out.resize(to - from);
    raw_.resize(to - from);
    const size_t got = read(record.offset + from, raw_.data(), to - from);
    for (size_t k = 0; k < out.size(); ++k) out[k] = k < got ? byteCharacters_[raw_[k]] : kEndOfSource;
    return;
  }
  if (index_.encoding == Encoding::kUtf8 && size_t{to} * 3 < kWindowBytes / 4) {
    // A line of ASCII and box-drawing characters up to the stretch's end,
    // the usual table line, is one run decoded straight from the read
    // window. What follows the stretch changes none of its columns (a
    // U+FE0F after its last character takes the column after it).
    const uint64_t lineBytes =
        line + 1 < index_.lineCount() ? index_.lines[line + 1].offset - record.offset : UINT64_MAX;
    size_t got = 0;
    const uint8_t* bytes = view(record.offset, static_cast<size_t>(std::min<uint64_t>(lineBytes, size_t{to} * 3)), got);
    if (bytes != nullptr) {
      out.resize(to);
      uint32_t taken = 0;
      size_t lastGlyph = SIZE_MAX;
      (void)decodeUtf8Run(bytes, got, narrowBoxGlyphs_, out.data(), to, taken, lastGlyph);
      if (taken == to) {
        out.erase(out.begin(), out.begin() + from);
        return;
      }
      out.clear();
    }
  }
  Checkpoint at{0, 0};
  const auto noted = checkpoints_.find(line);
  if (noted != checkpoints_.end()) at = noted->second.marks[from / kBlockColumns / noted->second.stride];
  peekedZeroWidth_.clear();
  decodeStretch(line, nearestStart(line, from, at), from, to, out, peekedZeroWidth_, nullptr);
}

namespace {

// Passes `q` over `n` columns of a UTF-8 line ending at `end`, as the run
// decoder would take them: false at a byte it stops at. Cell text is mostly
// ASCII, passed sixteen bytes at a time (eight without SSE2), a cell's
// short text in one step. Inlined where it is used: the check of a line
// passes over each of its cells' text.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool passColumns(const uint8_t*& q, const uint8_t* end, uint32_t n) {
  while (n > 0) {
#if defined(__SSE2__)
    if (end - q >= 16) {
      // The bytes before the first at or above 0x80, tab or escape are a
      // column each.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kTab))),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1B)));
      const auto looks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(v, stops)));
      const uint32_t plain = looks == 0 ? 16 : static_cast<uint32_t>(std::countr_zero(looks));
      if (plain > 0) {
        const uint32_t step = std::min(plain, n);
        q += step;
        n -= step;
        continue;
      }
    } else
#endif
    if (n >= 8 && end - q >= 8) {
      uint64_t word;
      std::memcpy(&word, q, 8);
      if (wordIsPlainAscii(word)) {
        q += 8;
        n -= 8;
        continue;
      }
    }
    if (q == end) return false;
    if (*q >= 0x80) {
      if (boxDrawingAt(q, static_cast<size_t>(end - q)) == 0) return false;
      q += 3;
    } else {
      if (*q == kTab || *q == 0x1B) return false;
      ++q;
    }
    --n;
  }
  return true;
}

}  // namespace

std::optional<bool> SourceText::textOutside(uint32_t line, uint32_t from, uint32_t to,
                                            std::span<const ColumnSpan> inside, bool asciiFrame) {
  const LineRecord& record = index_.lines[line];
  to = std::min(to, record.width);
  if (from >= to) return false;
  if (record.direct && to - from <= kWindowBytes / 4) {
    // A byte a column: only the columns outside the spans are looked at.
    size_t got = 0;
    const uint8_t* bytes = view(record.offset + from, to - from, got);
    if (bytes == nullptr) got = 0;
    size_t s = 0;
    for (uint32_t x = from; x < to;) {
      while (s < inside.size() && inside[s].last < x) ++s;
      if (s < inside.size() && inside[s].first <= x) {
        x = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{inside[s].last} + 1, to));
        continue;
      }
      // Past the source's end nothing is written.
      if (x - from < got) {
        const char32_t c = byteCharacters_[bytes[x - from]];
        if (c != U' ' && !(c >= kBoxFirst && c <= kBoxLast) && !(asciiFrame && isAsciiFrameCharacter(c))) {
          return true;
        }
      }
      ++x;
    }
    return false;
  }
  // The lines peekColumns() decodes in one run straight from the window.
  if (record.direct || index_.encoding != Encoding::kUtf8 || !narrowBoxGlyphs_ || size_t{to} * 3 >= kWindowBytes / 4) {
    return std::nullopt;
  }
  const uint64_t lineBytes = line + 1 < index_.lineCount() ? index_.lines[line + 1].offset - record.offset : UINT64_MAX;
  size_t got = 0;
  const uint8_t* q = view(record.offset, static_cast<size_t>(std::min<uint64_t>(lineBytes, size_t{to} * 3)), got);
  if (q == nullptr) return std::nullopt;
  if (sameOutsideLayout(q, got, from, to, inside, asciiFrame)) return false;
  const uint8_t* const lineStart = q;
  const uint8_t* const end = q + got;
  if (!passColumns(q, end, from)) return std::nullopt;
  outsideBytes_.clear();
  uint32_t column = from;
  size_t s = 0;
  while (column < to) {
    // A span is passed over whole, its characters unseen.
    while (s < inside.size() && inside[s].last < column) ++s;
    if (s < inside.size() && inside[s].first <= column) {
      const uint32_t past = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{inside[s].last} + 1, to));
      if (!passColumns(q, end, past - column)) return std::nullopt;
      column = past;
      continue;
    }
    if (q == end) return std::nullopt;
    const uint8_t* const at = q;
    const uint8_t b = *q;
    if (b >= 0x80) {
#if defined(__SSE2__)
      // A rule's glyphs are frame characters wherever the spans lie.
      if (end - q >= 16 && q[3] == 0xE2 && fiveGlyphs(q)) {
        q += 15;
        column += 5;
      } else
#endif
      {
        if (boxDrawingAt(q, static_cast<size_t>(end - q)) == 0) return std::nullopt;
        q += 3;
        ++column;
      }
    } else {
      if (b == kTab || b == 0x1B) return std::nullopt;
      if (b != ' ' && !(asciiFrame && isAsciiFrameCharacter(b))) return true;
      ++q;
      ++column;
    }
    const auto first = static_cast<uint32_t>(at - lineStart);
    if (!outsideBytes_.empty() && outsideBytes_.back().second == first) {
      outsideBytes_.back().second = static_cast<uint32_t>(q - lineStart);
    } else {
      outsideBytes_.emplace_back(first, static_cast<uint32_t>(q - lineStart));
    }
  }
  keepOutsideLayout(lineStart, static_cast<size_t>(q - lineStart), from, to, inside, asciiFrame);
  return false;
}

bool SourceText::sameOutsideLayout(const uint8_t* bytes, size_t got, uint32_t from, uint32_t to,
                                   std::span<const ColumnSpan> inside, bool asciiFrame) const {
  const OutsideLayout& layout = outsideLayout_;
  if (!layout.valid || layout.from != from || layout.to != to || layout.asciiFrame != asciiFrame ||
      got < layout.length || layout.inside.size() != inside.size()) {
    return false;
  }
  for (size_t k = 0; k < inside.size(); ++k) {
    if (inside[k].first != layout.inside[k].first || inside[k].last != layout.inside[k].last) return false;
  }
  return fitsLayout(bytes, layout.length, layout.compared.data(), layout.kept.data(), layout.stops.data(),
                    layout.live.data());
}

void SourceText::keepOutsideLayout(const uint8_t* bytes, size_t length, uint32_t from, uint32_t to,
                                   std::span<const ColumnSpan> inside, bool asciiFrame) {
  OutsideLayout& layout = outsideLayout_;
  layout.valid = true;
  layout.from = from;
  layout.to = to;
  layout.asciiFrame = asciiFrame;
  layout.length = length;
  layout.inside.assign(inside.begin(), inside.end());
  const size_t rounded = (length + 15) / 16 * 16;
  layout.compared.assign(rounded, 0);
  layout.kept.assign(rounded, 0);
  layout.stops.assign(rounded, 0);
  layout.live.assign(rounded, 0);
  std::fill_n(layout.live.begin(), length, 0xFF);
  for (const auto& [first, past] : outsideBytes_) std::fill(layout.compared.begin() + first, layout.compared.begin() + past, 0xFF);
  for (size_t k = 0; k < length; ++k) {
    // Every byte checked was a column's or a glyph's: none is a tab or an
    // escape.
    if (bytes[k] >= 0x80) {
      layout.compared[k] = 0xFF;
      layout.stops[k] = 0xFF;
    }
    layout.kept[k] = bytes[k] & layout.compared[k];
  }
}

void SourceText::zeroWidthCharacters(uint32_t line, uint32_t first, uint32_t last,
                                     std::vector<ZeroWidthCharacter>& out) {
  const LineRecord& record = index_.lines[line];
  if (record.direct || first >= record.width) return;
  last = std::min(last, record.width - 1);
  for (uint32_t start = first / kBlockColumns * kBlockColumns; start <= last; start += kBlockColumns) {
    fetchChar(start, line);
    for (const ZeroWidthCharacter& z : lastBlock_->zeroWidth) {
      if (z.column >= first && z.column <= last) out.push_back(z);
    }
  }
}

bool SourceText::lineHoldsTab(uint32_t line) {
  const LineRecord& record = index_.lines[line];
  if (record.direct || record.width == 0) return false;
  const uint64_t end = line + 1 < index_.lineCount() ? index_.lines[line + 1].offset : UINT64_MAX;
  uint8_t bytes[4096];
  for (uint64_t at = record.offset; at < end;) {
    const size_t got = read(at, bytes, static_cast<size_t>(std::min<uint64_t>(sizeof bytes, end - at)));
    if (got == 0) return false;
    for (size_t k = 0; k < got; ++k) {
      if (bytes[k] == '\t') return true;
      if (bytes[k] == '\n' || bytes[k] == '\r') return false;
    }
    at += got;
  }
  return false;
}

void SourceText::setColumnMap(uint32_t line, std::vector<uint32_t> nominal, std::vector<uint32_t> actual) {
  columnMaps_[line] = ColumnMap{std::move(nominal), std::move(actual)};
}

void SourceText::setColumnMap(uint32_t first, uint32_t last, std::vector<uint32_t> nominal,
                              std::vector<uint32_t> actual) {
  rangeMaps_.push_back({first, last, ColumnMap{std::move(nominal), std::move(actual)}});
}

void SourceText::setRecordStart(uint32_t line, bool starts) {
  if (recordLines_.empty()) recordLines_.assign(index_.lineCount(), 0);
  if (line < recordLines_.size()) recordLines_[line] = starts ? 1 : 2;
}

bool SourceText::recordStarts(uint32_t first, uint32_t count, std::vector<uint32_t>& starts) const {
  if (recordLines_.empty() || count == 0 || first >= recordLines_.size() || count > recordLines_.size() - first) {
    return false;
  }
  starts.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t kind = recordLines_[first + i];
    if (kind == 0) return false;
    if (kind == 1 || i == 0) starts.push_back(i);
  }
  return true;
}

const SourceText::RangeMap* SourceText::rangeFor(uint32_t line) const {
  auto after = std::upper_bound(rangeMaps_.begin(), rangeMaps_.end(), line,
                                [](uint32_t l, const RangeMap& r) { return l < r.first; });
  if (after == rangeMaps_.begin() || (after - 1)->last < line) return nullptr;
  return &*(after - 1);
}

uint32_t SourceText::mapColumnSlow(uint32_t line, uint32_t column) const {
  const ColumnMap* map = nullptr;
  if (const auto it = columnMaps_.find(line); it != columnMaps_.end()) {
    map = &it->second;
  } else if (const RangeMap* range = rangeFor(line)) {
    map = &range->map;
  } else {
    return column;
  }
  const std::vector<uint32_t>& nominal = map->nominal;
  const auto at = std::lower_bound(nominal.begin(), nominal.end(), column);
  if (at == nominal.end() || *at != column) return column;
  return map->actual[static_cast<size_t>(at - nominal.begin())];
}

}  // namespace boxlift
