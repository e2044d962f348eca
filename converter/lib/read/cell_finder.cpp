#include "cell_finder.h"

#include <algorithm>
#include <array>
#include <bit>

#include "text_encoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace boxlift {
namespace {

#if defined(__SSE2__)
// Sixteen characters as sixteen bytes: ASCII as it is, every character
// from 0x7F on as 0x7F (the saturating packs never wrap a character above
// them onto an ASCII one).
inline __m128i narrowSixteen(const char32_t* chars) {
  const __m128i* at = reinterpret_cast<const __m128i*>(chars);
  const __m128i low = _mm_packs_epi32(_mm_loadu_si128(at), _mm_loadu_si128(at + 1));
  const __m128i high = _mm_packs_epi32(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3));
  return _mm_packs_epi16(low, high);
}
#endif

// Whether any of the `count` characters at `chars` is a '+' or a '|'. Every
// line with a dash among its text asks this once, so sixteen characters
// are compared at a time where the processor allows.
bool holdsJunction(const char32_t* chars, size_t count) {
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i plus = _mm_set1_epi8('+');
  const __m128i bar = _mm_set1_epi8('|');
  for (; k + 16 <= count; k += 16) {
    const __m128i sixteen = narrowSixteen(chars + k);
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(sixteen, plus), _mm_cmpeq_epi8(sixteen, bar));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; k < count; ++k) {
    if (chars[k] == U'+' || chars[k] == U'|') return true;
  }
  return false;
}

enum ClassBit : uint8_t {
  kTopLeft = 1 << 0,
  kTopEdge = 1 << 1,
  kTopRight = 1 << 2,
  kRightEdge = 1 << 3,
  kBottomRight = 1 << 4,
  kBottomEdge = 1 << 5,
  kBottomLeft = 1 << 6,
  kLeftEdge = 1 << 7,
};

constexpr char32_t kBoxCount = kBoxLast - kBoxFirst + 1;

// The classes of a character with the given arms.
constexpr uint8_t classesOf(uint8_t arms) {
  auto has = [arms](uint8_t a) { return (arms & a) == a; };
  uint8_t bits = 0;
  if (has(kArmRight | kArmDown)) bits |= kTopLeft;
  if (has(kArmLeft | kArmRight) && !has(kArmDown)) bits |= kTopEdge;
  if (has(kArmLeft | kArmDown)) bits |= kTopRight;
  if (has(kArmUp | kArmDown) && !has(kArmLeft)) bits |= kRightEdge;
  if (has(kArmUp | kArmLeft)) bits |= kBottomRight;
  if (has(kArmLeft | kArmRight) && !has(kArmUp)) bits |= kBottomEdge;
  if (has(kArmUp | kArmRight)) bits |= kBottomLeft;
  if (has(kArmUp | kArmDown) && !has(kArmRight)) bits |= kLeftEdge;
  return bits;
}

struct ClassTable {
  std::array<uint8_t, kBoxCount> bits{};
  ClassTable() {
    for (char32_t i = 0; i < kBoxCount; ++i) bits[i] = classesOf(boxArms(kBoxFirst + i));
  }
};

// The arms come from a constant table, so this is filled before any pass runs.
const ClassTable kClasses;

inline bool has(char32_t c, ClassBit bit) {
  const char32_t i = c - kBoxFirst;  // wraps for characters below the block
  return i < kBoxCount && (kClasses.bits[i] & bit) != 0;
}

constexpr uint32_t kProgressEvery = 16;

}  // namespace

bool isTopLeft(char32_t c) { return has(c, kTopLeft); }
bool isTopEdge(char32_t c) { return has(c, kTopEdge); }
bool isTopRight(char32_t c) { return has(c, kTopRight); }
bool isRightEdge(char32_t c) { return has(c, kRightEdge); }
bool isBottomRight(char32_t c) { return has(c, kBottomRight); }
bool isBottomEdge(char32_t c) { return has(c, kBottomEdge); }
bool isBottomLeft(char32_t c) { return has(c, kBottomLeft); }
bool isLeftEdge(char32_t c) { return has(c, kLeftEdge); }

bool traceCell(SourceText& text, uint32_t x0, uint32_t y0, uint32_t& w, uint32_t& h) {
  w = 0;
  h = 0;
  if (!has(text.fetchChar(x0, y0), kTopLeft)) return false;
  const uint32_t lastColumn = text.index().maxWidth - 1;
  const uint32_t lastLine = text.index().lineCount() - 1;

  uint32_t x = x0;
  for (;;) {
    if (x == lastColumn) return false;
    ++x;
    char32_t c = text.fetchChar(x, y0);
    if (has(c, kTopEdge)) {
      ++w;
      continue;
    }
    if (!has(c, kTopRight)) return false;
    break;
  }
  uint32_t y = y0;
  for (;;) {
    if (y == lastLine) return false;
    ++y;
    char32_t c = text.fetchChar(x, y);
    if (has(c, kRightEdge)) {
      ++h;
      continue;
    }
    if (!has(c, kBottomRight)) return false;
    break;
  }
  for (uint32_t k = 1; k <= w; ++k) {
    if (!has(text.fetchChar(x - k, y), kBottomEdge)) return false;
  }
  if (!has(text.fetchChar(x0, y), kBottomLeft)) return false;
  for (uint32_t k = 1; k <= h; ++k) {
    if (!has(text.fetchChar(x0, y - k), kLeftEdge)) return false;
  }
  return true;
}

namespace {

// A rectangle whose top edge has closed, waiting for the lines below to
// bring its bottom: its top-left corner, the column of its right edge, and
// whether its corner is an ASCII character.
struct OpenCell {
  uint32_t left;
  uint32_t top;
  uint32_t right;
  bool ascii;
  // A title written into the top edge ("┌─name─┬"): its columns, first to
  // last + 1; none when equal.
  uint32_t titleFirst = 0;
  uint32_t titleEnd = 0;
};

// The side columns of the open cells into `columns`, ascending, each once.
void sideColumns(const std::vector<OpenCell>& open, std::vector<uint32_t>& columns) {
  columns.clear();
  for (const OpenCell& c : open) {
    columns.push_back(c.left);
    columns.push_back(c.right);
  }
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
}

// The characters of one line, read once, with spaces past its end.
class LineCharacters {
 public:
  void read(SourceText& text, uint32_t line) {
    text.readLine(line, chars_, zeroWidth_);
    width_ = static_cast<uint32_t>(chars_.size());
  }
  char32_t operator[](uint32_t x) const { return x < width_ ? chars_[x] : U' '; }
  uint32_t width() const { return width_; }
  const char32_t* data() const { return chars_.data(); }

 private:
  std::vector<char32_t> chars_;
  std::vector<ZeroWidthCharacter> zeroWidth_;  // not needed here
  uint32_t width_ = 0;
};

inline bool isRule(char32_t c) { return c == U'-' || c == U'='; }
// Box-drawing characters beside ASCII ones ("┌───+───┐", "├───+───┤"): a
// horizontal line is part of a rule, a vertical line a bar, and one with an
// arm towards a '+' a junction that a rule leads from.
inline bool isBoxRule(char32_t c) { return c >= 0x80 && boxArms(c) == (kArmLeft | kArmRight); }
inline bool isBoxBar(char32_t c) { return c >= 0x80 && boxArms(c) == (kArmUp | kArmDown); }
inline bool isBoxJunction(char32_t c, uint8_t arm) { return c >= 0x80 && !isBoxRule(c) && (boxArms(c) & arm) != 0; }
// A character of a horizontal rule: '-', '=' and the alignment mark ':'.
inline bool isRuleOrMark(char32_t c) { return isRule(c) || c == U':'; }
inline bool isJunction(char32_t c) { return c == U'+' || c == U'|'; }
// The characters of ASCII grids; any other ASCII character is text.
inline bool isAsciiBorder(char32_t c) { return isRuleOrMark(c) || isJunction(c); }
// The same by table, for the loops that look at every character.
struct AsciiBorderTable {
  bool is[128] = {};
  constexpr AsciiBorderTable() {
    for (char c : {'-', '=', ':', '+', '|'}) is[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool operator[](char32_t c) const { return is[c]; }
};
constexpr AsciiBorderTable kAsciiBorders;

// What a line's ASCII characters tell about their horizontal neighbours.
enum LineFlag : uint8_t {
  kLeadsLeft = 1 << 0,   // a junction with one or more rule characters to its left, then a junction
  kLeadsRight = 1 << 1,  // the same to its right
  kFrame = 1 << 2,       // a rule character of a whole frame line: "+----+" with no junction between
  kBarEnded = 1 << 3,    // on a stretch of rule characters and '+' that begins after a '|'
  kTitle = 1 << 4,       // text of a title written into a rule, which the rule leads through
};

// Fills flags[0 .. width) for one line's characters; linear in the width.
void describeLine(const char32_t* chars, uint32_t width, std::vector<uint8_t>& flags) {
  flags.assign(width, 0);
  // Junctions that a rule leads to, from the left and from the right.
  uint32_t run = 0;
  bool junctionBefore = false;
  for (uint32_t x = 0; x < width; ++x) {
    const char32_t c = chars[x];
    if (isJunction(c) || isBoxJunction(c, kArmRight)) {
      if (run > 0 && junctionBefore) flags[x] |= kLeadsLeft;
      junctionBefore = true;
      run = 0;
    } else if (isRuleOrMark(c) || isBoxRule(c)) {
      ++run;
    } else {
      // A title written into a rule ("+-- name --+") is text with a letter
      // or a digit between rule characters; the rule leads on through it.
      if (run > 0 && junctionBefore && isRule(chars[x - 1])) {
        uint32_t end = x;
        bool named = false;
        while (end < width && !isAsciiBorder(chars[end]) && !(chars[end] >= 0x80 && boxArms(chars[end]) != 0)) {
          const char32_t t = chars[end++];
          named = named || (t >= U'0' && t <= U'9') || isLetter(t);
        }
        if (named && end < width && isRule(chars[end])) {
          for (uint32_t k = x; k < end; ++k) flags[k] |= kTitle;
          x = end - 1;
          continue;
        }
      }
      junctionBefore = false;
      run = 0;
    }
  }
  run = 0;
  bool junctionAfter = false;
  for (uint32_t x = width; x-- > 0;) {
    const char32_t c = chars[x];
    if (isJunction(c) || isBoxJunction(c, kArmLeft)) {
      if (run > 0 && junctionAfter) flags[x] |= kLeadsRight;
      junctionAfter = true;
      run = 0;
    } else if (isRuleOrMark(c) || isBoxRule(c) || (flags[x] & kTitle)) {
      ++run;
    } else {
      junctionAfter = false;
      run = 0;
    }
  }
  // Stretches of rule characters and '+': a whole frame is one run of rule
  // characters between two '+' and nothing more; a stretch that follows a
  // '|' belongs to an inner rule drawn with bars at its ends.
  for (uint32_t x = 0; x < width;) {
    if (!(isRuleOrMark(chars[x]) || chars[x] == U'+')) {
      ++x;
      continue;
    }
    uint32_t end = x;
    while (end < width && (isRuleOrMark(chars[end]) || chars[end] == U'+')) ++end;
    const bool afterBar = x > 0 && chars[x - 1] == U'|';
    uint32_t pluses = 0;
    for (uint32_t k = x; k < end; ++k) pluses += chars[k] == U'+';
    const bool frame = end - x >= 3 && pluses == 2 && chars[x] == U'+' && chars[end - 1] == U'+';
    for (uint32_t k = x; k < end; ++k) {
      if (afterBar) flags[k] |= kBarEnded;
      if (frame && chars[k] != U'+') flags[k] |= kFrame;
    }
    x = end;
  }
}

// The classes of the ASCII characters of a grid, which have their arms
// only where the grid around them needs them, so that "C++", "a|b" or
// "x-ray" inside a cell stay text:
// - '-' and '=' are horizontal rules, '|' a vertical one; ':' is a rule
//   next to '-' or '=' (an alignment mark on a rule);
// - '+' has an arm towards a neighbour only when a rule of at least one
//   character leads from it to another junction on that side;
// - '|' is also a junction where a rule leads from it to another one, as
//   in "|----+----|", the inner rules some tools draw;
// - those same tools draw the outer frame without junctions
//   ("+---------+" above "| a  | b  |"): a '-' of such a frame meets a
//   column where bars lead from it to a '+' of a rule that ends in bars.
class AsciiGrid {
 public:
  explicit AsciiGrid(SourceText& text) : text_(text) {}

  // Starts on line index y, whose characters are `row`.
  void describe(const LineCharacters& row, uint32_t y) {
    if (flagsLine_ == y) return;  // handed back described
    describeLine(row.data(), row.width(), flags_);
    flagsLine_ = y;
  }

  // The sweep hands over line y when it moves on, and takes a line that the
  // walks read already, with its flags if they were worked out: each line
  // is then read and described once, whether walks or the sweep get to it
  // first.
  // `next` is the line the sweep goes on to: its entry stays for take().
  void keep(uint32_t y, LineCharacters& row, uint32_t next) {
    WalkedLine* w = walkedAt(y);
    if (w == nullptr) {
      if (walked_[nextWalked_].line == next) nextWalked_ = (nextWalked_ + 1) % kWalkedLines;
      w = &walked_[nextWalked_];
      nextWalked_ = (nextWalked_ + 1) % kWalkedLines;
    }
    w->line = y;
    std::swap(w->row, row);
    w->described = flagsLine_ == y;
    if (w->described) {
      std::swap(w->flags, flags_);
      flagsLine_ = UINT32_MAX;
    }
  }
  bool take(uint32_t y, LineCharacters& row) {
    WalkedLine* w = walkedAt(y);
    if (w == nullptr) return false;
    std::swap(w->row, row);
    if (w->described) {
      std::swap(w->flags, flags_);
      flagsLine_ = y;
    }
    w->line = UINT32_MAX;
    return true;
  }
  // The classes of the ASCII grid character c at x of that line.
  uint8_t classes(const LineCharacters& row, char32_t c, uint32_t x, uint32_t y) {
    return classesOf(arms(row, c, x, y));
  }

 private:
  uint8_t arms(const LineCharacters& row, char32_t c, uint32_t x, uint32_t y) {
    const uint8_t flags = flags_[x];
    switch (c) {
      case U'-':
      case U'=':
      case U':': {
        if (c == U':' && !isRule(x > 0 ? row[x - 1] : U' ') && !isRule(row[x + 1])) return 0;
        uint8_t arms = kArmLeft | kArmRight;
        if (flags & kFrame) {
          if (framedJunction(row, x, y, false)) arms |= kArmUp;
          if (framedJunction(row, x, y, true)) arms |= kArmDown;
        } else if ((flags & kBarEnded) && isRule(c)) {
          // Text browsers draw an inner rule's junctions as rule
          // characters ("|----+---------|" under "| a  | b  | c |"): one
          // meets the bars that lead from it to another rule.
          if (ruleLeads(row, x, y, false)) arms |= kArmUp;
          if (ruleLeads(row, x, y, true)) arms |= kArmDown;
        }
        return arms;
      }
      case U'|':
        return kArmUp | kArmDown | ((flags & kLeadsLeft) ? kArmLeft : 0) | ((flags & kLeadsRight) ? kArmRight : 0);
      case U'+': {
        uint8_t arms = ((flags & kLeadsLeft) ? kArmLeft : 0) | ((flags & kLeadsRight) ? kArmRight : 0);
        const bool barEnded = (flags & kBarEnded) != 0;
        if (barLeads(row, x, y, false, barEnded) || onTitleLine(row, x, y, false)) arms |= kArmUp;
        if (barLeads(row, x, y, true, barEnded) || onTitleLine(row, x, y, true)) arms |= kArmDown;
        return arms;
      }
      default:
        return 0;
    }
  }

  // Where a walk up or down from (x, y) ends: at the first character of a
  // rule ('+' or a rule character), having passed `bars` lines. A line
  // passed has a bar in the column, or is crooked: it has no bar there, but
  // wide characters or characters without a column of their own, and as
  // many bars as the rule at (x, y) has junctions (tools that pad by
  // characters, not columns, push the bars right of such characters out of
  // place). A '+' ending the walk must stand on a rule, or it may be text
  // ("C++"). Not `found` when the walk meets any other line first or leaves
  // the index. `end` is the line it ended on and `endFlags` the flags of
  // the column there; `padded` tells that every line passed had a bar with
  // a space on either side.
  struct Walk {
    bool found = false;
    uint32_t bars = 0;
    char32_t c = 0;
    uint8_t endFlags = 0;
    uint32_t end = 0;
    bool padded = false;
    bool straight = false;  // every line passed had a bar in the column
  };

  // The walk from (x, y) in one direction. The walks from every junction
  // and frame character of line y go together, reading each line they pass
  // once: walking each column on its own read the lines passed once per
  // column, which made wide grids cost their width times their size.
  const Walk& walk(const LineCharacters& row, uint32_t x, uint32_t y, bool down) {
    static const Walk kNotFound;
    Walks& w = walks_[down ? 1 : 0];
    if (w.line != y) walkAll(row, y, down, w);
    const auto at = std::lower_bound(w.found.begin(), w.found.end(), x,
                                     [](const FoundWalk& f, uint32_t column) { return f.x < column; });
    return at != w.found.end() && at->x == x ? at->walk : kNotFound;
  }

  // Only the walks that were found are kept, by column: a walk not found
  // tells nothing, and a long rule with no bars under it would otherwise
  // keep a record for each of its characters.
  struct FoundWalk {
    uint32_t x;
    Walk walk;
  };
  struct Walks {
    uint32_t line = UINT32_MAX;
    std::vector<FoundWalk> found;  // ascending columns once walkAll ends
    void set(uint32_t x, const Walk& w) {
      if (w.found) found.push_back({x, w});
    }
  };
  // A walk still going, or one that met a '+' without a rule beside it:
  // whether bars go on past it decides, on the next line.
  struct Active {
    uint32_t x;
    uint32_t bars;
    bool atPlus;
    uint8_t plusFlags;
    bool padded;
    // From a rule character of an inner rule: only bars in the column lead
    // on (a crooked line between two such rules would make a junction of
    // any column of them).
    bool strict = false;
    bool straight = true;
  };

  void walkAll(const LineCharacters& row, uint32_t y, bool down, Walks& out) {
    out.line = y;
    out.found.clear();
    walkEach(row, y, down, out);
    std::sort(out.found.begin(), out.found.end(), [](const FoundWalk& a, const FoundWalk& b) { return a.x < b.x; });
    if (out.found.capacity() > 2 * out.found.size() + 64) out.found.shrink_to_fit();
  }

  void walkEach(const LineCharacters& row, uint32_t y, bool down, Walks& out) {
    // From the first line up or the last one down, no walk is found.
    if (down ? y + 1 >= text_.index().lineCount() : y == 0) return;
    std::vector<Active>& active = active_;
    active.clear();
    bool frameLine = false;
    for (uint32_t x = 0; x < row.width(); ++x) {
      const char32_t c = row[x];
      const bool frame = isRuleOrMark(c) && (flags_[x] & kFrame) != 0;
      frameLine = frameLine || frame;
      const bool inner = !frame && isRule(c) && (flags_[x] & kBarEnded) != 0;
      if (c == U'+' || frame || inner) active.push_back({x, 0, false, 0, x > 0, inner});
    }
    if (active.empty()) return;
    const uint32_t lines = text_.index().lineCount();
    const uint32_t junctions = count(y, false);
    // The column of the line's first junction: a crooked line keeps its
    // left edge in place, whatever pushed its later bars.
    uint32_t firstJunction = 0;
    while (firstJunction < row.width() && row[firstJunction] != U'+' && row[firstJunction] != U'|') ++firstJunction;
    for (uint32_t at = y; !active.empty();) {
      if (down ? at + 1 >= lines : at == 0) {
        // Out of the index: a '+' met last has nothing past it.
        for (const Active& a : active) {
          if (a.atPlus) out.set(a.x, Walk{a.bars > 0, a.bars, U'+', a.plusFlags, at, a.padded, a.straight});
        }
        break;
      }
      at = down ? at + 1 : at - 1;
      WalkedLine& walked = walkedLine(at);
      const LineCharacters& walkedRow = walked.row;
      auto flagsAt = [&](uint32_t x) { return walked.describedFlags()[x]; };
      size_t kept = 0;
      for (size_t k = 0; k < active.size(); ++k) {
        Active a = active[k];
        const char32_t c = walkedRow[a.x];
        if (a.atPlus) {
          out.set(a.x, Walk{a.bars > 0 && (c == U'|' || isBoxBar(c)), a.bars, U'+', a.plusFlags, down ? at - 1 : at + 1, a.padded, a.straight});
          continue;
        }
        if (c == U'|' || isBoxBar(c)) {
          // A line whose bars wide characters may have pushed could have
          // one in any column.
          if (a.strict && (count(at, true) & kPushedBars) != 0) continue;  // not found
          ++a.bars;
          a.padded = a.padded && walkedRow[a.x - 1] == U' ' && walkedRow[a.x + 1] == U' ';
          active[kept++] = a;
          continue;
        }
        if (c == U'+') {
          // A junction on a rule, or one a column of bars goes on through.
          auto onRule = [](char32_t r) { return isRuleOrMark(r) || isBoxRule(r); };
          const bool ruleBeside = onRule(walkedRow[a.x + 1]) || (a.x > 0 && onRule(walkedRow[a.x - 1]));
          if (a.bars == 0 || ruleBeside) {
            out.set(a.x, Walk{a.bars > 0, a.bars, U'+', flagsAt(a.x), at, a.padded, a.straight});
          } else {
            a.atPlus = true;
            a.plusFlags = flagsAt(a.x);
            active[kept++] = a;
          }
          continue;
        }
        if (isRuleOrMark(c)) {
          out.set(a.x, Walk{a.bars > 0, a.bars, c, flagsAt(a.x), at, a.padded, a.straight});
          continue;
        }
        // A box-drawing junction that the bars reach ("┴" under them).
        if (isBoxJunction(c, down ? kArmUp : kArmDown)) {
          out.set(a.x, Walk{a.bars > 0, a.bars, c, 0, at, false, a.straight});
          continue;
        }
        if (a.strict) continue;  // not found
        // A frame line without junctions tells nothing of how many bars
        // the lines inside have: a walk from it passes any crooked line,
        // and where it ends decides whether it made a junction. A line
        // without such characters is crooked when a value one character
        // too wide or too narrow (or an overstrike, "+\bo") moved its later
        // bars: it has as many bars as the line the walk began on has
        // junctions, its first one in place.
        const uint32_t known = count(at, true);
        const uint32_t bars = known & ~kPushedBars;
        if ((known & kPushedBars) != 0) {
          if (bars != junctions && !frameLine) continue;  // not found
        } else if (bars != junctions || (walkedRow[firstJunction] != U'|' && !isBoxBar(walkedRow[firstJunction]))) {
          continue;  // not found
        }
        ++a.bars;
        a.padded = false;
        a.straight = false;
        active[kept++] = a;
      }
      active.resize(kept);
    }
  }

  // The junctions ('+' and '|') of line y, or its bars, with kPushedBars
  // set when it holds characters that push bars out of place (wide ones,
  // those without a column of their own, tabs), counted once.
  static constexpr uint32_t kPushedBars = 0x80000000u;
  uint32_t count(uint32_t y, bool crookedBars) {
    std::vector<uint32_t>& known = crookedBars ? barCounts_ : junctionCounts_;
    if (known.empty()) known.assign(text_.index().lineCount(), UINT32_MAX);
    if (known[y] == UINT32_MAX) {
      uint32_t n = 0;
      bool wide = false;
      const uint32_t width = text_.index().lines[y].width;
      for (uint32_t x = 0; x < width;) {
        uint32_t run = 0;
        const char32_t* p = text_.span(x, y, run);
        for (uint32_t k = 0; k < run; ++k) {
          n += p[k] == U'|' || (!crookedBars && p[k] == U'+');
          wide = wide || p[k] == kWideTail;
        }
        x += run;
      }
      if (crookedBars && !wide && width > 0) {
        zeroWidth_.clear();
        text_.zeroWidthCharacters(y, 0, width - 1, zeroWidth_);
        // A tab pushes the bars after it out of place as a wide character does.
        wide = !zeroWidth_.empty() || text_.lineHoldsTab(y);
      }
      known[y] = crookedBars && wide ? n | kPushedBars : n;
    }
    return known[y];
  }

  // Whether bars lead from the '+' at (x, y) to another '+', or to a frame
  // drawn without junctions when this '+' is on a rule ending in bars.
  bool barLeads(const LineCharacters& row, uint32_t x, uint32_t y, bool down, bool barEnded) {
    const Walk& w = walk(row, x, y, down);
    if (!w.found || w.bars == 0) return false;
    if (w.c == U'+' || w.c >= 0x80) return true;
    // Both rules end in bars: the other one drew its junction as a rule
    // character.
    return barEnded && isRuleOrMark(w.c) &&
           ((w.endFlags & kFrame) != 0 || ((w.endFlags & kBarEnded) != 0 && w.straight && gridColumn(x, w.end)));
  }

  // Whether some rule of the grid through (x, y) has a '+' in column x:
  // the grid's lines are those above and below that begin with a '|' or a
  // '+' where line y begins. A bar between two rules that draw no junction
  // for it is text ("a|b") unless the grid parts its columns there
  // elsewhere.
  bool gridColumn(uint32_t x, uint32_t y) {
    constexpr uint32_t kLooked = 256;  // lines each way
    const uint32_t lines = text_.index().lineCount();
    uint32_t left = 0;
    while (left < x && text_.fetchChar(left, y) == U' ') ++left;
    auto inGrid = [&](uint32_t k) {
      const char32_t c = text_.fetchChar(left, k);
      return text_.index().lines[k].width > x && (c == U'|' || c == U'+');
    };
    auto junction = [&](uint32_t k) {
      return text_.fetchChar(x, k) == U'+' && (isRule(text_.fetchChar(x + 1, k)) || isRule(text_.fetchChar(x - 1, k)));
    };
    for (uint32_t k = y; k < lines && k < y + kLooked && inGrid(k); ++k) {
      if (junction(k)) return true;
    }
    for (uint32_t k = y; k-- > 0 && k + kLooked > y && inGrid(k);) {
      if (junction(k)) return true;
    }
    return false;
  }

  // A title line over a whole box ("+--- Prices ---+") stands right on the
  // box's top rule, with no bar between: its corners join the '+' under
  // them, as "┌── Title ──┐" over "├───┬───┤" does. Whether the '+' at
  // (x, y) meets such a corner (`down`: below it) or is one over a '+' on a
  // rule.
  bool onTitleLine(const LineCharacters& row, uint32_t x, uint32_t y, bool down) {
    const uint32_t other = down ? y + 1 : y - 1;
    if (down ? other >= text_.index().lineCount() : y == 0) return false;
    // The corner's side: a rule leads from it one way only.
    const uint8_t lead = flags_[x] & (kLeadsLeft | kLeadsRight);
    if (lead != kLeadsLeft && lead != kLeadsRight) return false;
    const bool inward = lead == kLeadsRight;
    WalkedLine& near = walkedLine(other);
    if (near.row[x] != U'+' || !isRule(near.row[inward ? x + 1 : x - 1])) return false;
    // The title line is the upper one; the other is the rule under it.
    return down ? titleCorner(row.data(), row.width(), flags_, x, inward)
                : titleCorner(near.row.data(), near.row.width(), near.describedFlags(), x, inward);
  }

  // Whether x is the corner of a line that is one rule with a title in it
  // and nothing else, from this '+' to the other one (`inward`: rightwards),
  // which ends it.
  static bool titleCorner(const char32_t* chars, uint32_t width, const std::vector<uint8_t>& flags, uint32_t x,
                          bool inward) {
    const uint8_t outward = inward ? kLeadsLeft : kLeadsRight;
    if (chars[x] != U'+' || (flags[x] & outward) != 0) return false;
    bool titled = false;
    for (uint32_t k = inward ? x + 1 : x - 1; k < width; k = inward ? k + 1 : k - 1) {
      if (chars[k] == U'+') return titled && (flags[k] & (inward ? kLeadsRight : kLeadsLeft)) == 0;
      if (flags[k] & kTitle) {
        titled = true;
      } else if (!isRule(chars[k])) {
        return false;
      }
    }
    return false;
  }

  // From a frame's rule character at (x, y): whether bars lead to a '+' of
  // a rule that ends in bars, or run through to the frame line at the other
  // end.
  bool framedJunction(const LineCharacters& row, uint32_t x, uint32_t y, bool down) {
    const Walk& w = walk(row, x, y, down);
    if (!w.found || w.bars == 0) return false;
    if (w.c == U'+') return (w.endFlags & kBarEnded) != 0;
    // A junction drawn as a rule character on an inner rule ends in bars
    // that stand in the column, one the grid has a junction in.
    if (isRule(w.c) && (w.endFlags & kBarEnded) != 0 && w.straight) return gridColumn(x, w.end);
    return paddedBarsToFrame(w, x, y, down);
  }

  // From a rule character at (x, y) on an inner rule that ends in bars:
  // whether bars lead to a junction of another rule ('+', or a rule
  // character of a frame or of another such rule).
  bool ruleLeads(const LineCharacters& row, uint32_t x, uint32_t y, bool down) {
    const Walk& w = walk(row, x, y, down);
    if (!w.found || w.bars == 0) return false;
    if (w.c == U'+' || w.c >= 0x80) return true;
    return isRule(w.c) && (w.endFlags & (kFrame | kBarEnded)) != 0 && gridColumn(x, y);
  }

  // A box with no junction at all, top or bottom, and no rule inside (a
  // table printed without its header in a box of "+", "-" and "|") has its
  // columns parted only by bars that run from its top edge to its bottom
  // edge. Tools pad every cell with a space, so each of those bars has a
  // space on both sides, as "a|b" in a boxed line of prose does not. Only
  // the box's own edges count: a "+----+" between two rows of a grid is a
  // rule whose cells hold that text.
  bool paddedBarsToFrame(const Walk& w, uint32_t x, uint32_t y, bool down) {
    return x > 0 && w.padded && isRule(w.c) && (w.endFlags & kFrame) != 0 && outerEdge(x, y, down) &&
           outerEdge(x, w.end, !down);
  }

  // Whether the frame line through (x, y) has no bar beyond its corners,
  // above them (`above`) or below: it is the top or bottom edge of a box.
  bool outerEdge(uint32_t x, uint32_t y, bool above) {
    const uint32_t lines = text_.index().lineCount();
    if (above ? y == 0 : y + 1 >= lines) return true;
    const uint32_t beyond = above ? y - 1 : y + 1;
    uint32_t left = x;
    while (left > 0 && text_.fetchChar(left, y) != U'+') --left;
    uint32_t right = x;
    while (text_.fetchChar(right, y) != U'+') ++right;  // a frame line ends in '+'
    return text_.fetchChar(left, beyond) != U'|' && text_.fetchChar(right, beyond) != U'|';
  }

  SourceText& text_;
  std::vector<uint32_t> barCounts_;
  std::vector<uint32_t> junctionCounts_;
  std::vector<ZeroWidthCharacter> zeroWidth_;
  std::vector<uint8_t> flags_;
  Walks walks_[2];  // of the line described, up and down
  // The lines the walks read last: walks down from one rule and up from
  // the next pass the same few lines.
  struct WalkedLine {
    uint32_t line = UINT32_MAX;
    LineCharacters row;
    bool described = false;
    std::vector<uint8_t> flags;
    // The line's flags, worked out on the first call.
    const std::vector<uint8_t>& describedFlags() {
      if (!described) {
        describeLine(row.data(), row.width(), flags);
        described = true;
      }
      return flags;
    }
  };
  // The entry holding line y, if one does.
  WalkedLine* walkedAt(uint32_t y) {
    for (WalkedLine& w : walked_) {
      if (w.line == y) return &w;
    }
    return nullptr;
  }
  WalkedLine& walkedLine(uint32_t y) {
    if (WalkedLine* kept = walkedAt(y)) return *kept;
    WalkedLine& w = walked_[nextWalked_];
    nextWalked_ = (nextWalked_ + 1) % kWalkedLines;
    w.line = y;
    w.row.read(text_, y);
    w.described = false;
    return w;
  }
  static constexpr size_t kWalkedLines = 4;
  uint32_t flagsLine_ = UINT32_MAX;  // the line flags_ describe
  WalkedLine walked_[kWalkedLines];
  size_t nextWalked_ = 0;
  std::vector<Active> active_;
};

// The classes of every character of one line, for the drawings read: one
// instance per combination, so the box-drawing path stays as lean as it is
// without ASCII grids.
template <bool kBox, bool kAscii>
class LineClasses {
 public:
  explicit LineClasses(SourceText& text)
      : text_(text),
        patterns_(kBox && text.index().encoding == Encoding::kUtf8 && boxDrawingIsNarrow()),
        ascii_(text) {}

  void read(uint32_t line) {
    if constexpr (kAscii) {
      if (line_ != UINT32_MAX) ascii_.keep(line_, row_, line);
      if (!ascii_.take(line, row_)) row_.read(text_, line);
    } else {
      row_.read(text_, line);
    }
    line_ = line;
    ++reads_;
    described_ = false;
    framingFound_ = false;
  }
  uint32_t width() const { return row_.width(); }
  // True when the character at x is an ASCII one.
  bool ascii(uint32_t x) const { return row_[x] < 0x80; }
  bool isChar(uint32_t x, char32_t c) const { return row_[x] == c; }
  // No border character of any kind: a letter, a digit, a space, a sign.
  bool isText(uint32_t x) const {
    const char32_t c = row_[x];
    return x < row_.width() && boxArms(c) == 0 && !isAsciiBorder(c);
  }
  bool hasLetterOrDigit(uint32_t from, uint32_t to) const {
    for (uint32_t x = from; x < to; ++x) {
      const char32_t c = row_[x];
      if ((c >= U'0' && c <= U'9') || isLetter(c)) return true;
    }
    return false;
  }

  bool has(uint32_t x, ClassBit bit) {
    const char32_t c = row_[x];
    if constexpr (kBox) {
      const char32_t i = c - kBoxFirst;  // wraps for characters below the block
      if (i < kBoxCount) return (kClasses.bits[i] & bit) != 0;
    }
    if constexpr (kAscii) {
      if (c < 0x80 && kAsciiBorders[c]) return (asciiClasses(c, x) & bit) != 0;
    }
    return false;
  }

  // The first column past x (a column with a frame character) whose
  // character is not x's, where x holds a box-drawing character; x + 1 for
  // an ASCII one. A box-drawing character has its classes wherever it
  // stands, so a walk along a rule asks once for each run of one character;
  // an ASCII one's depend on its place.
  uint32_t pastRun(uint32_t x) const {
    const char32_t* chars = row_.data();
    const uint32_t width = row_.width();
    const char32_t c = chars[x];
    if (c - kBoxFirst >= kBoxCount) return x + 1;
    uint32_t k = x + 1;
#if defined(__SSE2__)
    const __m128i same = _mm_set1_epi32(static_cast<int>(c));
    for (; k + 4 <= width; k += 4) {
      const unsigned equal = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + k)), same)));
      if (equal != 0xFFFF) return k + static_cast<uint32_t>(std::countr_zero(~equal)) / 4;
    }
#endif
    while (k < width && chars[k] == c) ++k;
    return k;
  }

  // Whether line y carries every cell of `open` on and opens none, told
  // from its bytes alone where they have the shape of a row under those
  // cells: box-drawing characters in the cells' side columns, ASCII in all
  // others (no tab or escape, and with ASCII grids no '+' or '|', so no
  // ASCII character there is a side or a corner), the line's width in
  // columns as pass 1 counted it. Then only the box-drawing characters
  // decide: each must be its cells' side edge and no top-left corner. A
  // line with the very bytes of the last row found so needs no more look.
  // The rows of a table, most of its lines, are thus never decoded; any
  // other line is read whole, as before.
  bool carriesOn(uint32_t y, const std::vector<OpenCell>& open) {
    if (!patterns_ || open.empty()) return false;
    const LineRecord& record = text_.index().lines[y];
    if (record.direct || record.width == 0) return false;
    RowShape& r = shape_;
    // The open cells change only on lines read whole.
    if (r.madeAt != reads_ || r.width != record.width) {
      if (r.madeAt == reads_ && !r.usable) return false;  // these cells have no such row
      makeShape(open, record.width);
    }
    if (!r.usable) return false;
    size_t got = 0;
    const uint8_t* bytes = text_.leadBytes(y, r.length + 1, got);
    bool same = false;
    if (got < r.length + 1 || !follows(bytes, same)) return false;
    if (same) return true;
    const std::vector<uint32_t>& columns = r.glyphColumns;
    for (size_t g = 0; g < columns.size(); ++g) {
      const char32_t glyph = boxDrawingAt(bytes + columns[g] + 2 * g, 3);
      if (glyph == 0 || (kClasses.bits[glyph - kBoxFirst] & kTopLeft) != 0) return false;
      glyphs_[g] = glyph;
    }
    for (const OpenCell& c : open) {
      if ((kClasses.bits[glyphs_[r.glyphAt[c.left] - 1] - kBoxFirst] & kLeftEdge) == 0 ||
          (kClasses.bits[glyphs_[r.glyphAt[c.right] - 1] - kBoxFirst] & kRightEdge) == 0) {
        return false;
      }
    }
    // Later rows with these very bytes go on without this look.
    std::copy(bytes, bytes + r.length, r.bytes.begin());
    r.haveBytes = true;
    return true;
  }

  // The first column from x on (the width when none) whose character may
  // have class `bit`: one of the box-drawing characters that have it, or any
  // ASCII grid character. Text, the bulk of most lines, is passed over
  // without asking for classes: the columns that may hold a frame
  // character are found once per line, a bit each.
  uint32_t nextCandidate(uint32_t x, ClassBit bit) {
    if (!framingFound_) findFraming();
    const char32_t* chars = row_.data();
    const uint32_t width = row_.width();
    while (x < width) {
      size_t word = x / 64;
      uint64_t bits = framing_[word] & (~uint64_t{0} << (x % 64));
      while (bits == 0) {
        if (++word == framing_.size()) return width;
        bits = framing_[word];
      }
      x = static_cast<uint32_t>(word * 64) + static_cast<uint32_t>(std::countr_zero(bits));
      if (isCandidate(chars[x], bit)) return x;
      ++x;
    }
    return width;
  }

 private:
  // Whether character c may be a frame character: any character beyond
  // ASCII when box-drawing characters are read, the ASCII grid characters
  // when ASCII grids are.
  static bool mayFrame(char32_t c) {
    if constexpr (kAscii) {
      if (c < 0x80) return kAsciiBorders[c];
    }
    return kBox && c >= 0x80;
  }

  // Sets framing_ for the line: a bit for each column whose character
  // mayFrame(), sixteen columns a step where the processor allows.
  void findFraming() {
    framingFound_ = true;
    junctionSeen_ = false;
    const char32_t* chars = row_.data();
    const uint32_t width = row_.width();
    framing_.assign(width / 64 + 1, 0);
    uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i beyond = _mm_set1_epi8(0x7F);
    const __m128i dash = _mm_set1_epi8('-');
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i plus = _mm_set1_epi8('+');
    const __m128i bar = _mm_set1_epi8('|');
    for (; x + 16 <= width; x += 16) {
      const __m128i sixteen = narrowSixteen(chars + x);
      __m128i maybe = _mm_setzero_si128();
      if constexpr (kBox) maybe = _mm_cmpeq_epi8(sixteen, beyond);
      if constexpr (kAscii) {
        const __m128i rule = _mm_or_si128(_mm_cmpeq_epi8(sixteen, dash), _mm_cmpeq_epi8(sixteen, equals));
        const __m128i junction = _mm_or_si128(_mm_cmpeq_epi8(sixteen, plus), _mm_cmpeq_epi8(sixteen, bar));
        junctionSeen_ = junctionSeen_ || _mm_movemask_epi8(junction) != 0;
        maybe = _mm_or_si128(maybe, _mm_or_si128(_mm_or_si128(rule, junction), _mm_cmpeq_epi8(sixteen, colon)));
      }
      framing_[x / 64] |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(maybe))} << (x % 64);
    }
#endif
    for (; x < width; ++x) {
      if (mayFrame(chars[x])) framing_[x / 64] |= uint64_t{1} << (x % 64);
      junctionSeen_ = junctionSeen_ || chars[x] == U'+' || chars[x] == U'|';
    }
  }

  // Whether character c may have class `bit`, as nextCandidate() asks it.
  static bool isCandidate(char32_t c, ClassBit bit) {
    if (c < 0x80) {
      if constexpr (kAscii) return kAsciiBorders[c];
      return false;
    }
    if constexpr (kBox) {
      const char32_t i = c - kBoxFirst;
      return i < kBoxCount && (kClasses.bits[i] & bit) != 0;
    }
    return false;
  }

  // A line's ASCII characters are looked at only when one is asked for,
  // and each once: lines drawn with box-drawing characters alone, and the
  // text in them, cost nothing more.
  [[gnu::noinline]] uint8_t asciiClasses(char32_t c, uint32_t x) {
    if (!described_) {
      described_ = true;
      const char32_t* chars = row_.data();
      // The search for frame characters has told it when it went first.
      junctions_ = framingFound_ ? junctionSeen_ : holdsJunction(chars, row_.width());
      if (junctions_) {
        ascii_.describe(row_, line_);
        asciiClasses_.assign(row_.width(), kUnknown);
      }
    }
    // Without a '+' or a '|' the line has no junction and no frame: its
    // rule characters are plain horizontal lines, whatever the lines around
    // (the rows of a box-drawn table whose text holds dates and signs).
    if (!junctions_) {
      if (c == U':' && !isRule(x > 0 ? row_[x - 1] : U' ') && !isRule(row_[x + 1])) return 0;
      return classesOf(kArmLeft | kArmRight);
    }
    uint8_t& known = asciiClasses_[x];
    if (known == kUnknown) known = ascii_.classes(row_, c, x, line_);
    return known;
  }

  // The shape carriesOn() holds rows to under the cells `open`, for lines
  // `width` columns wide: unusable when a side column lies past the width.
  void makeShape(const std::vector<OpenCell>& open, uint32_t width) {
    RowShape& r = shape_;
    r.madeAt = reads_;
    r.width = width;
    r.usable = false;
    r.haveBytes = false;
    std::vector<uint32_t>& columns = r.glyphColumns;
    sideColumns(open, columns);
    if (columns.back() >= width) return;
    r.length = width + 2 * columns.size();
    if (r.length >= kShapeBytes) return;
    r.glyphAt.assign(width, 0);
    for (size_t g = 0; g < columns.size(); ++g) r.glyphAt[columns[g]] = static_cast<uint32_t>(g + 1);
    r.high.assign((r.length + 15) / 16, 0);
    for (size_t g = 0; g < columns.size(); ++g) {
      const size_t at = columns[g] + 2 * g;
      for (size_t b = at; b < at + 3; ++b) r.high[b / 16] |= static_cast<uint16_t>(1u << (b % 16));
    }
    r.bytes.assign(r.high.size() * 16, 0);
    glyphs_.resize(columns.size());
    r.usable = true;
  }

  // Whether the line whose bytes begin at `bytes` (its line end after
  // them) has the row shape's bytes of each kind in their places; `same`
  // tells whether they are the last row's very bytes.
  bool follows(const uint8_t* bytes, bool& same) const {
    const RowShape& r = shape_;
    const size_t length = r.length;
    // The line must end where the shape does.
    if (bytes[length] != '\n' && bytes[length] != '\r') return false;
    unsigned differ = r.haveBytes ? 0 : 1;
#if defined(__SSE2__)
    // Views keep at least sixteen readable bytes past their end; the bits
    // past the line's own bytes are masked off.
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i escape = _mm_set1_epi8(0x1B);
    const __m128i plus = _mm_set1_epi8('+');
    const __m128i bar = _mm_set1_epi8('|');
    for (size_t chunk = 0, k = 0; k < length; ++chunk, k += 16) {
      const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
      const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.bytes.data() + k));
      __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(sixteen, tab), _mm_cmpeq_epi8(sixteen, escape));
      if constexpr (kAscii) {
        stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(sixteen, plus), _mm_cmpeq_epi8(sixteen, bar)));
      }
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(sixteen));
      const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
      const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, last)));
      const unsigned valid = length - k >= 16 ? 0xFFFFu : (1u << (length - k)) - 1;
      if (((high ^ r.high[chunk]) | stops) & valid) return false;
      differ |= ~equal & r.high[chunk];
    }
#else
    for (size_t k = 0; k < length; ++k) {
      const uint8_t b = bytes[k];
      const unsigned glyphByte = (r.high[k / 16] >> (k % 16)) & 1u;
      if ((b >= 0x80) != (glyphByte != 0)) return false;
      if (b == '\t' || b == 0x1B || (kAscii && (b == '+' || b == '|'))) return false;
      if (glyphByte != 0 && b != r.bytes[k]) differ = 1;
    }
#endif
    same = differ == 0;
    return true;
  }

  struct RowShape {
    uint64_t madeAt = UINT64_MAX;  // reads_ when it was made for the open cells
    bool usable = false;
    uint32_t width = 0;
    size_t length = 0;                   // in bytes
    std::vector<uint32_t> glyphColumns;  // the cells' side columns, ascending
    std::vector<uint32_t> glyphAt;       // per column: 1 + its index there, 0 for ASCII
    std::vector<uint16_t> high;          // per 16 bytes: a bit for each byte of a box-drawing character
    std::vector<uint8_t> bytes;          // the last row's, and zeros to a multiple of 16
    bool haveBytes = false;
  };
  // Lines longer than this are read whole: they would not fit a view.
  static constexpr size_t kShapeBytes = 16 * 1024;

  // No character has every class: edges exclude the arm into the cell.
  static constexpr uint8_t kUnknown = 0xFF;
  SourceText& text_;
  LineCharacters row_;
  const bool patterns_;  // carriesOn() can answer: UTF-8 with narrow box-drawing characters
  RowShape shape_;
  std::vector<char32_t> glyphs_;  // the box-drawing characters of the line carriesOn() looked at
  uint64_t reads_ = 0;            // lines read whole, so far
  AsciiGrid ascii_;
  uint32_t line_ = UINT32_MAX;
  bool described_ = false;
  bool junctions_ = false;  // the line holds a '+' or a '|'
  std::vector<uint8_t> asciiClasses_;
  bool framingFound_ = false;
  bool junctionSeen_ = false;      // findFraming() saw a '+' or a '|'
  std::vector<uint64_t> framing_;  // a bit per column: see findFraming()
};

}  // namespace

// Whether line y, on which some open cells neither go on nor close, is
// crooked under them: it has exactly as many bars as they have side
// columns, the first where the first is, and none of its characters closes
// a cell. Its bars are then mapped to those columns in order.
template <class Row>
bool readCrooked(SourceText& text, Row& row, const std::vector<OpenCell>& open, uint32_t y,
                 std::vector<uint32_t>& nominal, std::vector<uint32_t>& actual) {
  sideColumns(open, nominal);
  actual.clear();
  for (uint32_t x = nominal.front(); x < row.width(); ++x) {
    if (row.has(x, kBottomRight) || row.has(x, kBottomLeft) || row.has(x, kTopLeft)) return false;
    if (row.has(x, kRightEdge) || row.has(x, kLeftEdge)) {
      if (actual.size() == nominal.size()) return false;
      actual.push_back(x);
    }
  }
  if (actual.size() != nominal.size() || actual.front() != nominal.front()) return false;
  text.setColumnMap(y, nominal, actual);
  return true;
}

// One sweep down the lines, each read once. A top edge that closes opens a
// rectangle; every later line either carries its two side edges on, closes
// it with its bottom edge, or ends it. This finds exactly the rectangles a
// trace from each corner finds (its walk down the right edge stops at the
// first character that is no right edge, as the sweep does), but the cost
// stays the size of the source whatever the cells' shapes: the rectangles
// open across one line have distinct right-edge columns, so they never
// outnumber its columns.
namespace {

template <bool kBox, bool kAscii>
Result sweepCells(SourceText& text, Console& console, CellTable& cells, const Capacities& capacities) {
  cells.clear();
  const LineIndex& index = text.index();
  const uint32_t lines = index.lineCount();
  // Under fixed capacities the progress is printed when the sweep is done,
  // so that a stop at the cell capacity shows the progress lines up to the
  // line of the corner of the cell past it, as a corner-by-corner search
  // would. Those sources are small; big ones show it as it goes.
  const bool liveProgress = capacities.cells == UINT32_MAX;
  const bool utf8 = index.encoding == Encoding::kUtf8;
  // The separator a UTF-8 index begins with is no line of the source.
  const uint32_t lead = index.leadingSeparator ? 1 : 0;
  auto progress = [&](uint32_t y) {
    if (y < lead) return;
    y -= lead;
    if (y % kProgressEvery == 0) console.progress(2, static_cast<long>(uint64_t{y} * 100u / (lines - lead - 1)));
  };
  std::vector<OpenCell> open;
  std::vector<OpenCell> still;
  std::vector<uint32_t> nominal;
  std::vector<uint32_t> actual;
  LineClasses<kBox, kAscii> row(text);
  for (uint32_t y = 0; y < lines; ++y) {
    if (liveProgress && y + 1 < lines) progress(y);
    if (row.carriesOn(y, open)) continue;
    row.read(y);
    still.clear();
    bool broken = false;  // an open cell neither goes on nor closes here
    for (const OpenCell& c : open) {
      if (row.has(c.right, kRightEdge)) {
        if (row.has(c.left, kLeftEdge)) {
          still.push_back(c);
        } else {
          broken = true;
        }
        continue;
      }
      if (!row.has(c.right, kBottomRight) || !row.has(c.left, kBottomLeft)) {
        broken = true;
        continue;
      }
      uint32_t x = c.left + 1;
      bool headerRule = false;
      while (x < c.right && row.has(x, kBottomEdge)) {
        headerRule = headerRule || (kAscii && row.isChar(x, U'='));
        x = std::min(row.pastRun(x), c.right);
      }
      if (x < c.right) continue;
      // Under fixed capacities the sweep goes on past the capacity: only
      // the order of all corners tells where a search by corners stops.
      if (liveProgress && cells.size() == capacities.cells) return Result::kTooManyCells;
      // A lone box of ASCII characters is as likely a drawing in prose as a
      // table: it counts only beside another cell. So does a lone box of
      // box-drawing characters in a UTF-8 source: a state in a chart, a
      // dialog in a mock-up, a panel around a note. Tools draw a table of one
      // value with its header cell on it; DOS documents keep their boxes.
      CellRecord cell;
      cell.border = {c.left, c.top, c.right, y};
      cell.needsNeighbour = c.ascii || utf8;
      cell.headerRuleBelow = headerRule;
      if (c.titleEnd > c.titleFirst && c.top > 0) {
        // A box-drawn box with a name in its top edge is a one-column
        // table: clickhouse draws a single column so, its name in the
        // edge. An ASCII box with a title stays a figure.
        cell.needsNeighbour = c.ascii;
        // The title is a header cell over its cell, read from the border
        // line; a cell with nothing between its edges is that header cell.
        CellRecord title = cell;
        title.textElsewhere = true;
        title.textLeft = c.titleFirst - 1;
        title.textRight = c.titleEnd;
        if (y == c.top + 1) {
          title.border = {c.left, c.top, c.right, y};
          title.textOnTopLine = true;
          cells.push_back(title);
          continue;
        }
        title.border = {c.left, c.top - 1, c.right, c.top};
        title.headerRuleBelow = true;
        title.openAbove = utf8;
        cells.push_back(title);
      }
      cells.push_back(cell);
    }
    // A crooked line (tools that pad by characters, not columns, push the
    // bars right of a wide character out of place) carries the open cells
    // on by the order of its bars. It holds no corner, so no cell closed on
    // it.
    if constexpr (kAscii) {
      if (broken && readCrooked(text, row, open, y, nominal, actual)) {
        still.clear();
        for (const OpenCell& c : open) {
          if (row.has(text.mapColumn(y, c.right), kRightEdge) && row.has(text.mapColumn(y, c.left), kLeftEdge)) {
            still.push_back(c);
          }
        }
      }
    }
    open.swap(still);
    if (y + 1 == lines) break;  // the last line opens nothing
    // New rectangles: a top-left corner, top edge characters, a top-right
    // corner. Top edges never hold a corner, so they do not overlap.
    const uint32_t width = row.width();
    const size_t openedBefore = open.size();
    for (uint32_t x = row.nextCandidate(0, kTopLeft); x < width; x = row.nextCandidate(x + 1, kTopLeft)) {
      if (!row.has(x, kTopLeft)) continue;
      uint32_t end = x + 1;
      while (end < width && row.has(end, kTopEdge)) end = row.pastRun(end);
      OpenCell cell{x, y, end, kAscii && row.ascii(x)};
      if constexpr (kAscii) {
        // Text that interrupts a top edge between edge characters is a
        // title, not a break in the border (column names some database
        // clients print in it).
        if (end > x + 1 && end < width && !row.has(end, kTopRight) && row.isText(end)) {
          uint32_t past = end;
          while (past < width && row.isText(past)) ++past;
          if (past < width && row.has(past, kTopEdge) && row.hasLetterOrDigit(end, past)) {
            cell.titleFirst = end;
            cell.titleEnd = past;
            end = past;
            while (end < width && row.has(end, kTopEdge)) ++end;
          }
        }
      }
      if (end < width && row.has(end, kTopRight)) {
        cell.right = end;
        open.push_back(cell);
      }
      x = end - 1;
    }
    if constexpr (kAscii) {
      // Names in a rule stand over every column of it; a single character
      // in one edge of a rule whose other edges are bare is a character a
      // slip put there, not a column's name. The edge stays a rule and the
      // character outside every cell, where the check for text left out
      // names it.
      const auto from = open.begin() + static_cast<std::ptrdiff_t>(openedBefore);
      const auto titled = [](const OpenCell& c) { return c.titleEnd > c.titleFirst; };
      if (std::any_of(from, open.end(), titled) && !std::all_of(from, open.end(), titled) &&
          std::all_of(from, open.end(), [&](const OpenCell& c) { return !titled(c) || c.titleEnd - c.titleFirst == 1; })) {
        for (auto c = from; c != open.end(); ++c) c->titleFirst = c->titleEnd = 0;
      }
    }
  }
  // Cells come closed by their bottom line; they are kept by their corner.
  auto byCorner = [](const CellRecord& a, const CellRecord& b) {
    return a.border.top != b.border.top ? a.border.top < b.border.top : a.border.left < b.border.left;
  };
  if (!std::is_sorted(cells.begin(), cells.end(), byCorner)) std::sort(cells.begin(), cells.end(), byCorner);
  if (!liveProgress) {
    const bool tooMany = cells.size() > capacities.cells;
    const uint32_t last = tooMany ? cells[capacities.cells].border.top : lines - 2;
    for (uint32_t y = 0; y <= last && y + 1 < lines; ++y) progress(y);
    if (tooMany) return Result::kTooManyCells;
  }
  return cells.empty() ? Result::kTableNotFound : Result::kOk;
}

}  // namespace

void findCutRows(SourceText& text, CellTable& cells) {
  const LineIndex& index = text.index();
  // The lines where cells end and none begins: the last rules of tables.
  // The sweep hands the cells over ordered by their top line, so the cell
  // that could start on a cell's bottom line lies after it, found by
  // strides that double and a search within the last: a document of many
  // small tables finds it a few cells on, without a sorted copy of every
  // cell's top line.
  const auto higher = [](const CellRecord& a, const CellRecord& b) { return a.border.top < b.border.top; };
  const bool ordered = std::is_sorted(cells.begin(), cells.end(), higher);
  std::vector<uint32_t> starts;
  if (!ordered) {
    // Sized at once: grown by doubling, a huge grid's list would leave its
    // smaller copies in the heap, resident for the rest of the run.
    starts.reserve(cells.size());
    for (const CellRecord& c : cells) starts.push_back(c.border.top);
    std::sort(starts.begin(), starts.end());
  }
  auto startsCell = [&](size_t after, uint32_t line) {
    if (!ordered) return std::binary_search(starts.begin(), starts.end(), line);
    size_t from = after + 1;
    size_t stride = 1;
    while (from + stride < cells.size() && cells[from + stride].border.top < line) {
      from += stride;
      stride *= 2;
    }
    const auto begin = cells.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end = cells.begin() + static_cast<std::ptrdiff_t>(std::min(from + stride + 1, cells.size()));
    const auto at = std::partition_point(begin, end, [&](const CellRecord& c) { return c.border.top < line; });
    return at != end && at->border.top == line;
  };
  // The columns of the cells that end on each such line, sorted by line
  // then column: one pass over the cells for all the rules, however many
  // tables the document holds. Cells in order of their corners give them
  // in order already when each table's last row ends on one line.
  std::vector<std::pair<uint32_t, uint32_t>> ruleColumns;  // bottom line, column
  for (size_t i = 0; i < cells.size(); ++i) {
    const CellRecord& c = cells[i];
    if (startsCell(i, c.border.bottom)) continue;
    ruleColumns.push_back({c.border.bottom, c.border.left});
    ruleColumns.push_back({c.border.bottom, c.border.right});
  }
  std::vector<uint32_t>().swap(starts);
  if (!std::is_sorted(ruleColumns.begin(), ruleColumns.end())) std::sort(ruleColumns.begin(), ruleColumns.end());
  ruleColumns.erase(std::unique(ruleColumns.begin(), ruleColumns.end()), ruleColumns.end());
  auto isBar = [&](char32_t c) { return c == U'|' || (index.boxBorders && boxArms(c) == (kArmUp | kArmDown)); };
  CellTable found;
  std::vector<uint32_t> columns;
  for (size_t at = 0; at < ruleColumns.size();) {
    const uint32_t rule = ruleColumns[at].first;
    columns.clear();
    for (; at < ruleColumns.size() && ruleColumns[at].first == rule; ++at) columns.push_back(ruleColumns[at].second);
    // Rows of bars in every column of the rule, up to where the drawing ends.
    uint32_t end = rule + 1;
    while (end < index.lineCount() && index.lines[end].width > 0 &&
           std::all_of(columns.begin(), columns.end(), [&](uint32_t x) { return isBar(text.fetchChar(x, end)); })) {
      ++end;
    }
    if (end == rule + 1 || end >= index.lineCount() || index.lines[end].width != 0) continue;
    for (size_t k = 0; k + 1 < columns.size(); ++k) {
      CellRecord cell;
      cell.border = {columns[k], rule, columns[k + 1], end};
      cell.cutShort = true;
      found.push_back(cell);
    }
  }
  addCellsInOrder(cells, found);
}

void addCellsInOrder(CellTable& cells, const CellTable& found) {
  if (found.empty()) return;
  const auto before = [](const CellRecord& a, const CellRecord& b) {
    return a.border.top != b.border.top ? a.border.top < b.border.top : a.border.left < b.border.left;
  };
  const size_t had = cells.size();
  cells.insert(cells.end(), found.begin(), found.end());
  const auto middle = cells.begin() + static_cast<std::ptrdiff_t>(had);
  // Both lists come in order as a rule (the passes find cells top to
  // bottom): merging them is linear and needs a buffer only the size of
  // the shorter, where sorting the whole list again for a few cells cost
  // n log n on every document with one cut or open table.
  if (std::is_sorted(cells.begin(), middle, before) && std::is_sorted(middle, cells.end(), before)) {
    std::inplace_merge(cells.begin(), middle, cells.end(), before);
  } else {
    std::stable_sort(cells.begin(), cells.end(), before);
  }
}

Result findCells(SourceText& text, Console& console, CellTable& cells, const Capacities& capacities) {
  const LineIndex& index = text.index();
  if (!index.asciiBorders) return sweepCells<true, false>(text, console, cells, capacities);
  if (!index.boxBorders) return sweepCells<false, true>(text, console, cells, capacities);
  return sweepCells<true, true>(text, console, cells, capacities);
}

}  // namespace boxlift
