#include "text_encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef BOXLIFT_HAVE_UTF8PROC
#include <utf8proc.h>
#endif

namespace boxlift {
namespace {

#include "unicode_tables.inc"

struct WidthRange {
  char32_t first;
  char32_t last;
  int width;
};
#include "char_widths.inc"

struct LetterRange {
  char32_t first;
  char32_t last;
};
#include "letters.inc"

// KOI8-R codes of the CP866 letters 0x80..0xAF (entries 0..47) and
// 0xE0..0xEF (entries 48..63).
constexpr uint8_t KoiLetters[64] = {
    0xE1, 0xE2, 0xF7, 0xE7, 0xE4, 0xE5, 0xF6, 0xFA, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
    0xF2, 0xF3, 0xF4, 0xF5, 0xE6, 0xE8, 0xE3, 0xFE, 0xFB, 0xFD, 0xFF, 0xF9, 0xF8, 0xFC, 0xE0, 0xF1,
    0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xD6, 0xDA, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
    0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8, 0xC3, 0xDE, 0xDB, 0xDD, 0xDF, 0xD9, 0xD8, 0xDC, 0xC0, 0xD1,
};

// The byte of each character of a code page's upper half, for encoding.
class ReverseTable {
 public:
  explicit ReverseTable(const char32_t (&high)[128]) {
    for (int i = 0; i < 128; ++i) {
      if (high[i] != 0) entries_[count_++] = {high[i], static_cast<uint8_t>(0x80 + i)};
    }
    std::sort(entries_.begin(), entries_.begin() + count_,
              [](const Entry& a, const Entry& b) { return a.c < b.c; });
  }
  bool find(char32_t c, uint8_t& b) const {
    auto end = entries_.begin() + count_;
    auto it = std::lower_bound(entries_.begin(), end, c, [](const Entry& e, char32_t v) { return e.c < v; });
    if (it == end || it->c != c) return false;
    b = it->b;
    return true;
  }

 private:
  struct Entry {
    char32_t c;
    uint8_t b;
  };
  std::array<Entry, 128> entries_{};
  size_t count_ = 0;
};

const ReverseTable kCp866Reverse(kCp866High);
const ReverseTable kCp437Reverse(kCp437High);
const ReverseTable kCp1251Reverse(kCp1251High);
const ReverseTable kKoi8rReverse(kKoi8rHigh);

bool encodeSingleByte(const ReverseTable& table, char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return true;
  }
  uint8_t b = 0;
  if (!table.find(c, b)) return false;
  out.push_back(static_cast<char>(b));
  return true;
}

}  // namespace

char32_t decodeByte(Encoding encoding, uint8_t b) {
  if (b < 0x80) return b;
  return encoding == Encoding::kCp437 ? kCp437High[b - 0x80] : kCp866High[b - 0x80];
}

size_t escapeSequenceLength(const uint8_t* bytes, size_t count, bool atEnd, bool& more) {
  more = false;
  if (count == 0 || bytes[0] != 0x1B) return 0;
  // Each byte decides; running out of bytes before the end means "not yet
  // known" unless the source ends there.
  auto cut = [&]() -> size_t {
    more = !atEnd && count < kMaxEscapeSequence;
    return 0;
  };
  if (count < 2) return cut();
  const uint8_t kind = bytes[1];
  const size_t limit = std::min(count, kMaxEscapeSequence);
  if (kind == '[') {
    // Control sequence: parameters 0x30-0x3F, intermediates 0x20-0x2F,
    // one final byte 0x40-0x7E.
    size_t k = 2;
    while (k < limit && bytes[k] >= 0x30 && bytes[k] <= 0x3F) ++k;
    while (k < limit && bytes[k] >= 0x20 && bytes[k] <= 0x2F) ++k;
    if (k == limit) return cut();
    return bytes[k] >= 0x40 && bytes[k] <= 0x7E ? k + 1 : 0;
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    // A command string (OSC, DCS, SOS, PM, APC) up to the string
    // terminator ESC \ or, as terminals also accept, BEL. It never spans a
    // line end.
    for (size_t k = 2; k < limit; ++k) {
      const uint8_t b = bytes[k];
      if (b == 0x07) return k + 1;
      if (b == 0x1B) {
        if (k + 1 == limit) return cut();
        return bytes[k + 1] == '\\' ? k + 2 : 0;
      }
      if (b == '\r' || b == '\n') return 0;
    }
    return cut();
  }
  if (kind >= 0x20 && kind <= 0x2F) {
    // Intermediates, then a final byte 0x30-0x7E (ESC ( B and the like).
    size_t k = 2;
    while (k < limit && bytes[k] >= 0x20 && bytes[k] <= 0x2F) ++k;
    if (k == limit) return cut();
    return bytes[k] >= 0x30 && bytes[k] <= 0x7E ? k + 1 : 0;
  }
  // Two bytes: ESC and one of 0x30-0x7E (ESC 7, ESC =, ESC c ...).
  return kind >= 0x30 && kind <= 0x7E ? 2 : 0;
}

int tableColumnWidth(char32_t c) {
  const auto* end = std::end(kWidthRanges);
  const auto* it = std::upper_bound(std::begin(kWidthRanges), end, c,
                                    [](char32_t v, const WidthRange& r) { return v < r.first; });
  if (it == std::begin(kWidthRanges)) return 1;
  --it;
  return c <= it->last ? it->width : 1;
}

bool tableIsLetter(char32_t c) {
  const auto* end = std::end(kLetterRanges);
  const auto* it = std::upper_bound(std::begin(kLetterRanges), end, c,
                                    [](char32_t v, const LetterRange& r) { return v < r.first; });
  return it != std::begin(kLetterRanges) && c <= (it - 1)->last;
}

bool isLetter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
#ifdef BOXLIFT_HAVE_UTF8PROC
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
#else
  return tableIsLetter(c);
#endif
}

namespace {

int lookUpWidth(char32_t c) {
#ifdef BOXLIFT_HAVE_UTF8PROC
  if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF) return 0;
  const auto point = static_cast<utf8proc_int32_t>(c);
  const utf8proc_category_t category = utf8proc_category(point);
  if (category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME) return 0;
  return utf8proc_charwidth(point) == 2 ? 2 : 1;
#else
  return tableColumnWidth(c);
#endif
}

// Widths of the Basic Multilingual Plane as they are asked for, plus one
// (0: not asked yet). A table is drawn with a few characters used many times.
uint8_t gBmpWidths[0x10000];

}  // namespace

int columnWidth(char32_t c) {
  if (c < 0x300) return 1;  // Latin and controls: the common case, no lookup
  if (c > 0xFFFF) return lookUpWidth(c);
  uint8_t& known = gBmpWidths[c];
  if (known == 0) known = static_cast<uint8_t>(lookUpWidth(c) + 1);
  return known - 1;
}

uint8_t boxArms(char32_t c) {
  if (c < kBoxFirst || c > kBoxLast) return 0;
  return kBoxArms[c - kBoxFirst];
}

bool boxDrawingIsNarrow() {
  static const bool narrow = [] {
    for (char32_t c = kBoxFirst; c <= kBoxLast; ++c) {
      if (columnWidth(c) != 1) return false;
    }
    return true;
  }();
  return narrow;
}

bool isBoxCharacter(char32_t c) {
  const uint8_t arms = boxArms(c);
  return arms != 0 && (arms & (arms - 1)) != 0;
}

namespace {

// A corner or bar against a rule, as ASCII grids are drawn: "+-", "-+",
// "+=", "=+", "|-", "-|".
constexpr uint64_t kEightSpaces = 0x2020202020202020ull;

bool isGridPair(uint8_t a, uint8_t b) {
  const bool rule = b == '-' || b == '=';
  const bool ruleBefore = a == '-' || a == '=';
  return (a == '+' && rule) || (b == '+' && ruleBefore) || (a == '|' && b == '-') || (a == '-' && b == '|');
}

// A bar beside a Markdown delimiter row's dash or colon, spaces allowed
// between: "| -", "- |", "|:", ":|".
bool isPipeRulePair(uint8_t a, uint8_t b) {
  return (a == '|' && (b == '-' || b == ':')) || ((a == '-' || a == ':') && b == '|');
}

// The start of psql's record header in its expanded display: "-[ RECORD 1 ]".
bool isRecordHeaderPair(uint8_t a, uint8_t b) { return a == '-' && b == '['; }

}  // namespace

void EncodingDetector::add(const uint8_t* bytes, size_t count) {
  size_t at = 0;
  // A sequence cut by the previous piece is finished first.
  while (carried_ > 0 && at < count && valid_) {
    carry_[carried_++] = bytes[at++];
    char32_t c = 0;
    size_t n = decodeUtf8(carry_, carried_, false, c);
    if (n == 0 && carried_ < 4) continue;
    if (n != carried_) valid_ = false;
    if (n >= 2) multiByteSeen_ = true;
    carried_ = 0;
  }
#if defined(__SSE2__)
  // Where blocks are looked at again after one that held more than ASCII
  // and box-drawing characters.
  size_t blockFrom = 0;
#endif
  while (at < count && valid_) {
    // Eight ASCII bytes at a time while none of them can be part of a grid
    // pair: the bulk of any text goes by at the speed of a copy.
    const bool settled = this->settled();
    while (count - at >= 8) {
      uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      if ((word & kWordHighBits) != 0) break;
      if (!settled && (wordHasByte(word, '+') || wordHasByte(word, '-') || wordHasByte(word, '=') ||
                       wordHasByte(word, '|') || wordHasByte(word, '\n') || wordHasByte(word, '\r'))) {
        break;
      }
      if (!settled && isRecordHeaderPair(previous_, bytes[at])) gridSeen_ = true;
      if (word != kEightSpaces) ruleLine_ = false;
      previous_ = bytes[at + 7];
      // None of its bytes pairs with a bar: only spaces keep the last one.
      if (word != kEightSpaces) lastNonSpace_ = 0;
      at += 8;
    }
    if (at == count) break;
    if (settled) {
      // Only validity is left to check: blocks of sixteen bytes of ASCII and
      // the box-drawing characters tables are drawn with go by at once where
      // the machine can; then eight ASCII bytes, one, or one box-drawing
      // character at a time; anything else takes the general step.
      for (;;) {
#if defined(__SSE2__)
        if (at >= blockFrom) {
          uint64_t before = 0;
          while (count - at >= kTextBlock) {
            const BoxTextBlock block = boxTextBlock(bytes + at, before);
            if (block.broken != 0) {
              // Its bytes take the steps below before blocks are tried again.
              blockFrom = at + kTextBlock;
              break;
            }
            before = block.leads;
            at += kTextBlock;
          }
          // Back to the first byte of a box-drawing character the last
          // block cut.
          const size_t cut = (before >> 63) != 0 ? 1 : ((before >> 62) & 1) != 0 ? 2 : 0;
          at -= cut;
        }
#endif
        if (count - at >= 8) {
          uint64_t word;
          std::memcpy(&word, bytes + at, 8);
          if ((word & kWordHighBits) == 0) {
            at += 8;
            continue;
          }
        }
        if (at < count && bytes[at] < 0x80) {
          ++at;
        } else if (boxDrawingAt(bytes + at, count - at) != 0) {
          at += 3;
        } else {
          break;
        }
      }
      if (at == count) break;
    }
    const uint8_t b = bytes[at];
    if (b < 0x80) {
      if (!gridSeen_ && (isGridPair(previous_, b) || isPipeRulePair(lastNonSpace_, b) || isRecordHeaderPair(previous_, b))) {
        gridSeen_ = true;
      }
      // A rule parted by spaces: runs of "-" or "=" and spaces, line by line.
      if (b == '\n' || b == '\r') {
        endLine();
      } else if (b == '-' || b == '=') {
        if (run_++ == 0) ++runs_;
        longestRun_ = std::max(longestRun_, run_);
        strayOpen_ = false;
      } else if (b == ' ') {
        run_ = 0;
        if (strayOpen_) ruleLine_ = false;
      } else if (!stray_ && run_ > 0 && b > ' ' && b != '+' && b != '|') {
        // Taken for a rule character; the run goes on through it.
        stray_ = true;
        strayOpen_ = true;
        ++run_;
      } else {
        ruleLine_ = false;
      }
      previous_ = b;
      if (b != ' ') lastNonSpace_ = b;
      ++at;
      continue;
    }
    previous_ = 0;
    lastNonSpace_ = 0;
    ruleLine_ = false;
    char32_t c = 0;
    size_t n = decodeUtf8(bytes + at, count - at, false, c);
    if (n == 0) {
      carried_ = count - at;
      std::copy(bytes + at, bytes + count, carry_);
      return;
    }
    if (n == 1) {  // a byte above 0x7F that begins no valid sequence
      valid_ = false;
      return;
    }
    multiByteSeen_ = true;
    at += n;
  }
}

void EncodingDetector::endLine() {
  if (ruleLine_ && !stray_ && runs_ >= 2 && longestRun_ >= 2) gridSeen_ = true;
  if (ruleLine_ && stray_ && !strayOpen_ && longestRun_ >= 6) gridSeen_ = true;
  ruleLine_ = true;
  stray_ = false;
  strayOpen_ = false;
  runs_ = 0;
  run_ = 0;
  longestRun_ = 0;
}

Encoding EncodingDetector::result() {
  if (carried_ > 0) valid_ = false;  // the source ends inside a sequence
  endLine();
  return valid_ && (multiByteSeen_ || gridSeen_) ? Encoding::kUtf8 : Encoding::kCp866;
}

uint8_t recodeWin(uint8_t b) {
  if (b >= 0x80 && b <= 0xAF) return static_cast<uint8_t>(b + 0x40);
  if (b >= 0xE0 && b <= 0xEF) return static_cast<uint8_t>(b + 0x10);
  if (b == 0xF0) return 0xA8;
  if (b == 0xF1) return 0xB8;
  return b;
}

uint8_t recodeKoi(uint8_t b) {
  if (b >= 0x80 && b <= 0xAF) return KoiLetters[b - 0x80];
  if (b >= 0xE0 && b <= 0xEF) return KoiLetters[b - 0xB0];
  if (b == 0xF0) return 0xB3;
  if (b == 0xF1) return 0xA3;
  return b;
}

void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool encodeCharacter(OutputEncoding encoding, char32_t c, std::string& out) {
  switch (encoding) {
    case OutputEncoding::kUtf8:
      appendUtf8(c, out);
      return true;
    case OutputEncoding::kCp866:
      return encodeSingleByte(kCp866Reverse, c, out);
    case OutputEncoding::kCp437:
      return encodeSingleByte(kCp437Reverse, c, out);
    case OutputEncoding::kWindows1251:
      return encodeSingleByte(kCp1251Reverse, c, out);
    case OutputEncoding::kKoi8r:
      return encodeSingleByte(kKoi8rReverse, c, out);
    case OutputEncoding::kCp866ToWindows1251:
    case OutputEncoding::kCp866ToKoi8r:
      if (!encodeSingleByte(kCp866Reverse, c, out)) return false;
      out.back() = static_cast<char>(encoding == OutputEncoding::kCp866ToWindows1251
                                         ? recodeWin(static_cast<uint8_t>(out.back()))
                                         : recodeKoi(static_cast<uint8_t>(out.back())));
      return true;
  }
  return false;
}

bool isUtf8WithNonAsciiLetters(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  bool letter = false;
  for (size_t at = 0; at < text.size();) {
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    char32_t c = 0;
    size_t n = decodeUtf8(bytes + at, text.size() - at, true, c);
    if (n == 1) return false;
    letter = letter || isLetter(c);
    at += n;
  }
  return letter;
}

}  // namespace boxlift
