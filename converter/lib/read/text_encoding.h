// Characters of the source and of the output: the encodings the converter
// reads and writes, how many columns a character takes, and which box-drawing
// arms it has. The passes work on code points; bytes exist only here, in the
// line index's reader and in the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace boxlift {

// Eight bytes looked at as one word, for passes that skip plain text.
inline constexpr uint64_t kWordHighBits = 0x8080808080808080ull;
// True when one of the eight bytes of `word`, all below 0x80, is `b`.
inline bool wordHasByte(uint64_t word, uint8_t b) {
  constexpr uint64_t kLowBits = 0x0101010101010101ull;
  const uint64_t x = word ^ (kLowBits * b);
  return ((x - kLowBits) & ~x & kWordHighBits) != 0;
}
// True when every byte of `word` is one-column ASCII, 0x20 to 0x7F: none at
// or above 0x80 and none below 0x20 (tab, escape and the line ends among
// them). The test for bytes below 0x20 may also flag a few others, which a
// caller then looks at one by one.
inline bool wordIsPlainAscii(uint64_t word) {
  constexpr uint64_t kLowBits = 0x0101010101010101ull;
  return ((word | (word - kLowBits * 0x20)) & kWordHighBits) == 0;
}

// The block of box-drawing characters, U+2500..U+257F.
inline constexpr char32_t kBoxFirst = 0x2500;
inline constexpr char32_t kBoxLast = 0x257F;

enum class Encoding { kCp866, kCp437, kUtf8 };

// Values a column can hold that are no character of the source.
// Both lie above U+10FFFF, so no source character can be mistaken for them.
inline constexpr char32_t kEndOfSource = 0x110000;  // the column read at the end of the file
inline constexpr char32_t kWideTail = 0x110001;     // second column of a wide character
inline constexpr char32_t kReplacement = 0xFFFD;  // an invalid byte of a UTF-8 source

// The character of a byte in a single-byte encoding.
char32_t decodeByte(Encoding encoding, uint8_t b);

// Decodes the UTF-8 character at the start of `bytes` and returns how many
// bytes it takes. An invalid byte, or a sequence cut short, gives
// kReplacement for one byte. `atEnd` tells that no bytes follow `bytes`; when
// it is false and a valid sequence runs past the end of `bytes`, 0 is
// returned: more bytes are needed to decide.
// Defined here so the passes' loops can inline it.
inline size_t decodeUtf8(const uint8_t* bytes, size_t count, bool atEnd, char32_t& c);

// Length of the terminal escape sequence at the start of `bytes`, 0 when
// there is none: a control sequence (ESC "[" with any parameters and final
// byte: colours, erasing, cursor moves), a command string up to its
// terminator ESC "\\" or BEL (hyperlinks "ESC ] 8 ; ; url ESC \\", titles),
// ESC with intermediates and a final byte (character sets, "ESC ( B"), or
// ESC with one more byte. 0 is also returned when `bytes` ends inside what
// could still become one, unless `atEnd`; `more` is then set to true. Both
// the line index and the source text decide with this one function, so
// they always agree on columns.
size_t escapeSequenceLength(const uint8_t* bytes, size_t count, bool atEnd, bool& more);
// The longest sequence taken as one: a hyperlink carries its whole address;
// anything longer than this is more likely noise than a sequence, and its
// escape stays a character of the text.
inline constexpr size_t kMaxEscapeSequence = 2048;

// Columns a character takes: 0 for combining marks, zero-width space and
// joiners and U+FEFF, 2 for East Asian Wide and Fullwidth characters, 1 for
// every other character, control characters included. Tabs are the line
// index's business.
int columnWidth(char32_t c);
// The same from the table generated out of libutf8proc, for builds without
// the library; the tests compare the two.
int tableColumnWidth(char32_t c);

// U+FE0F asks for the emoji form of the character before it, and terminals
// draw a one-column symbol in that form two columns wide ("☀️", "❤️").
// Right after a one-column character other than ASCII, it takes that second
// column itself; anywhere else it takes none. ASCII keeps one column even
// so: keycaps and the like are drawn either way, and plain ASCII text stays
// a run of one-column bytes for the fast paths. The line index and the
// source text both count so, and they must agree.
inline constexpr char32_t kEmojiSelector = 0xFE0F;

// The columns `c` takes, decoded from bytes `start` to `end` (exclusive) of
// a line, with `symbolEnd` where the last one-column character ended, kept
// up to date here: the one place that decides the pair's width, for every
// reader that counts columns.
inline int pairedColumnWidth(char32_t c, uint64_t start, uint64_t end, uint64_t& symbolEnd) {
  const int width = columnWidth(c);
  if (width == 1) {
    symbolEnd = end;
  } else if (width == 0 && c == kEmojiSelector && start == symbolEnd) {
    return 1;
  }
  return width;
}

// True when every character of U+2500..U+257F takes one column: readers
// then decode a UTF-8 box-drawing character (E2 94 80 to E2 95 BF) by its
// bytes alone, without asking its width.
bool boxDrawingIsNarrow();

// The box-drawing character of the three UTF-8 bytes at `p`, already known
// to be one (E2, 94 or 95, a continuation byte).
inline char32_t boxGlyphOf(const uint8_t* p) {
  return kBoxFirst + (static_cast<char32_t>(p[1] - 0x94) << 6) + (p[2] & 0x3F);
}

// The box-drawing character of the three UTF-8 bytes at `p` (`count` of them
// there), or 0 when they are no such character.
inline char32_t boxDrawingAt(const uint8_t* p, size_t count) {
  if (count < 3 || p[0] != 0xE2 || (p[1] != 0x94 && p[1] != 0x95) || (p[2] & 0xC0) != 0x80) return 0;
  return boxGlyphOf(p);
}

// Whether `c` is a frame character of an ASCII grid: a corner or junction
// "+", a rule "-" or "=", a bar "|", or the ":" of an aligned rule.
inline bool isAsciiFrameCharacter(char32_t c) { return c == '+' || c == '-' || c == '=' || c == '|' || c == ':'; }

#if defined(__SSE2__)
// Whether the sixteen bytes at `p` begin with five box-drawing glyphs
// (E2, then 94 or 95, then a continuation byte, each): a rule's stretch,
// told at once. Asked where a glyph follows the first, so that a row's
// lone bars do not pay for it.
inline bool fiveGlyphs(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned lead = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2)))));
  const unsigned second = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))), _mm_set1_epi8(static_cast<char>(0x94)))));
  const unsigned third = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))), _mm_set1_epi8(static_cast<char>(0x80)))));
  return (lead & 0x1249) == 0x1249 && (second & 0x2492) == 0x2492 && (third & 0x4924) == 0x4924;
}

// Bytes of UTF-8 text looked at at once as ASCII and box-drawing characters
// (E2 94/95 xx), the bytes of a drawn table's lines: four compares of
// sixteen bytes each, and the masks of the four read as one word.
inline constexpr size_t kTextBlock = 64;

// Masks of a block of text, bit k for byte k.
struct BoxTextBlock {
  uint64_t high = 0;      // bytes from 0x80 on
  uint64_t controls = 0;  // bytes below 0x20
  uint64_t leads = 0;     // E2, the first byte of a box-drawing character
  // Bytes that break the run: from 0x80 on and no part of a box-drawing
  // character, a lead's second or third byte that is wrong, or a byte
  // where one is due but another stands.
  uint64_t broken = 0;
};

// The block at `p` (kTextBlock readable bytes); `before` is the leads of the
// block right before it in the same run (0 at the run's start): a lead in
// its last two bytes has its other bytes here.
// Inlined where it is used: a call and its result's copy cost more than
// the compares.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline BoxTextBlock boxTextBlock(const uint8_t* p, uint64_t before) {
  const auto load = [p](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)); };
  const __m128i v0 = load(0);
  const __m128i v1 = load(1);
  const __m128i v2 = load(2);
  const __m128i v3 = load(3);
  // The masks of the four parts as one word.
  const auto word = [](__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m0)) |
                                 static_cast<uint32_t>(_mm_movemask_epi8(m1)) << 16) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m2)) |
                                 static_cast<uint32_t>(_mm_movemask_epi8(m3)) << 16)
               << 32;
  };
  BoxTextBlock block;
  block.high = word(v0, v1, v2, v3);
  // A signed compare: the bytes from 0x80 on are below 0x20 too.
  const __m128i space = _mm_set1_epi8(0x20);
  block.controls = word(_mm_cmplt_epi8(v0, space), _mm_cmplt_epi8(v1, space), _mm_cmplt_epi8(v2, space),
                        _mm_cmplt_epi8(v3, space)) &
                   ~block.high;
  const uint64_t carried = before >> 62;
  if (block.high == 0 && carried == 0) return block;
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xE2));
  const uint64_t leads = word(_mm_cmpeq_epi8(v0, lead), _mm_cmpeq_epi8(v1, lead), _mm_cmpeq_epi8(v2, lead),
                              _mm_cmpeq_epi8(v3, lead));
  const __m128i even = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i second = _mm_set1_epi8(static_cast<char>(0x94));
  const auto isSecond = [&](__m128i v) { return _mm_cmpeq_epi8(_mm_and_si128(v, even), second); };
  const uint64_t seconds = word(isSecond(v0), isSecond(v1), isSecond(v2), isSecond(v3));
  // Signed again: 0xC0 and up are above -65, as ASCII is.
  const __m128i below = _mm_set1_epi8(-65);
  const uint64_t fromC0 = word(_mm_cmpgt_epi8(v0, below), _mm_cmpgt_epi8(v1, below), _mm_cmpgt_epi8(v2, below),
                               _mm_cmpgt_epi8(v3, below)) &
                          block.high;
  const uint64_t dueSecond = leads << 1 | before >> 63;
  const uint64_t dueThird = leads << 2 | carried;
  block.leads = leads;
  block.broken = (block.high ^ (leads | dueSecond | dueThird)) | (dueSecond & ~seconds) | (dueThird & fromC0);
  return block;
}
#endif


// Box-drawing arms of a character; 0 for everything outside U+2500..U+257F
// and for its diagonals.
enum Arm : uint8_t { kArmUp = 1, kArmDown = 2, kArmLeft = 4, kArmRight = 8 };
uint8_t boxArms(char32_t c);

// True for a character with two or more arms: one of them makes its line a
// table line.
bool isBoxCharacter(char32_t c);

// The characters the rules of tables drawn with spaces are made of:
// "-", "=", and the light and heavy horizontal lines.
constexpr bool isSpacedRuleCharacter(char32_t c) { return c == U'-' || c == U'=' || c == 0x2500 || c == 0x2501; }

// Auto-detection. A source that is valid UTF-8 from start to end and holds
// a character of two bytes or more (a box-drawing character, a letter
// beyond ASCII, any sign) is UTF-8: a DOS document with a drawing or with
// Russian text is practically never valid UTF-8 (its box bytes 0xB3 to
// 0xDA and most of its letters are continuation bytes or lead bytes where
// neither may stand), while UTF-8 prose in German or French always is. A
// source of plain ASCII is UTF-8 when it holds a piece of an ASCII grid's
// rule ("+-", "-+", "+=", "=+", "|-", "-|"), of a Markdown delimiter row (a
// bar beside a dash or colon, spaces allowed between: "| -", "- |", "|:",
// ":|"), the start of a psql record header ("-[") or a rule parted by
// spaces (a line of two or more runs of "-" or "=", one of them two long,
// and spaces), or such a rule whose gap or junction one character took (a
// run of five rule characters or more with it inside: "-----x-----").
// Anything else is CP866. Fed in pieces through add(); a
// sequence may be split between pieces.
class EncodingDetector {
 public:
  void add(const uint8_t* bytes, size_t count);
  // True once the rest of the source cannot change the result.
  bool decided() const { return !valid_; }
  Encoding result();

 private:
  // Only validity is left to decide: a character of more than one byte or
  // a grid's pair has been seen.
  bool settled() const { return multiByteSeen_ || gridSeen_; }

  // Ends a line for the spaced rule's test.
  void endLine();

  bool valid_ = true;
  bool multiByteSeen_ = false;
  bool gridSeen_ = false;
  // The line so far is runs of "-" or "=" and spaces: how many runs, the
  // longest, and whether the last byte was in a run.
  bool ruleLine_ = true;
  uint32_t runs_ = 0;
  uint32_t run_ = 0;
  uint32_t longestRun_ = 0;
  // One other character inside a run of the line ("-----x-----"): seen,
  // and not yet followed by a rule character.
  bool stray_ = false;
  bool strayOpen_ = false;
  uint8_t previous_ = 0;  // the last ASCII byte, for the grid's pairs
  uint8_t lastNonSpace_ = 0;  // the last one but a space, for "| -" and "- |"
  uint8_t carry_[4] = {};
  size_t carried_ = 0;
};

// The output encodings, chosen by the settings' Recode and the source.
enum class OutputEncoding { kCp866, kCp437, kUtf8, kWindows1251, kKoi8r, kCp866ToWindows1251, kCp866ToKoi8r };

// Appends the bytes of `c` in `encoding` to `out`. Returns false, appending
// nothing, when the encoding has no such character.
bool encodeCharacter(OutputEncoding encoding, char32_t c, std::string& out);

// CP866 to Windows-1251 and to KOI8-R for the 66 Russian letters; every
// other byte comes back unchanged.
uint8_t recodeWin(uint8_t b);
uint8_t recodeKoi(uint8_t b);

// Appends the UTF-8 form of `c`.
void appendUtf8(char32_t c, std::string& out);
// The same for text written out: a lone surrogate, which has no UTF-8
// form, as U+FFFD.
inline void appendUtf8Text(char32_t c, std::string& out) {
  appendUtf8(c >= 0xD800 && c <= 0xDFFF ? U'\uFFFD' : c, out);
}

// True when `text` is valid UTF-8 and holds a letter above U+007F. Text in
// a single-byte code page is seldom valid UTF-8, and then mostly as marks
// and signs of unrelated scripts.
bool isUtf8WithNonAsciiLetters(std::string_view text);

// True for a letter (Unicode categories Lu, Ll, Lt, Lm, Lo).
bool isLetter(char32_t c);
// The same from the table generated out of libutf8proc, for code points
// above U+007F, for builds without the library; the tests compare the two.
bool tableIsLetter(char32_t c);

inline size_t decodeUtf8(const uint8_t* bytes, size_t count, bool atEnd, char32_t& c) {
  const uint8_t b = bytes[0];
  if (b < 0x80) {
    c = b;
    return 1;
  }
  c = kReplacement;
  // The lead byte gives the length and the range the second byte must lie
  // in, which rules out overlong forms, surrogates and values above U+10FFFF;
  // a byte that breaks the sequence ends it, so every byte counts once.
  size_t length;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  if (count < 2) return atEnd ? 1 : 0;
  if (bytes[1] < low || bytes[1] > high) return 1;
  char32_t value = (b & (0x7F >> length)) << 6 | (bytes[1] & 0x3F);
  for (size_t k = 2; k < length; ++k) {
    if (k >= count) return atEnd ? 1 : 0;
    if ((bytes[k] & 0xC0) != 0x80) return 1;
    value = value << 6 | (bytes[k] & 0x3F);
  }
  c = value;
  return length;
}

}  // namespace boxlift
