#include "cell_finder.h"

#include <array>

#include "text_encoding.h"

namespace boxlift {
namespace {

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

constexpr char32_t kBoxFirst = 0x2500;
constexpr char32_t kBoxCount = 0x80;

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

inline bool isRule(char32_t c) { return c == U'-' || c == U'='; }
// A character of a horizontal rule: '-', '=' and the alignment mark ':'.
inline bool isRuleOrMark(char32_t c) { return isRule(c) || c == U':'; }

// The classes of the character at a position, for the drawings the line
// index was told to read. A box-drawing character shows its arms; an ASCII
// one has them only where the grid around it needs them, so that "C++",
// "a|b" or "x-ray" inside a cell stays text:
// - '-' and '=' are horizontal rules, '|' a vertical one; ':' is a rule
//   next to '-' or '=' (an alignment mark on a rule);
// - '+' has an arm towards a neighbour only when a rule of at least one
//   character leads from it to another junction on that side;
// - '|' is also a junction where a rule leads from it to another one, as
//   in "|----+----|", the inner rules of some tools;
// - those same tools draw the outer frame without junctions
//   ("+---------+" above "| a  | b  |"): a '-' of such a frame meets a
//   column where a bar leads from it to a '+' of a rule that ends in bars.
class AsciiGlyphs {
 public:
  explicit AsciiGlyphs(SourceText& text) : text_(text) {}

  // The classes of the ASCII character c at (x, y).
  [[gnu::noinline]] uint8_t classes(char32_t c, uint32_t x, uint32_t y) { return classesOf(asciiArms(c, x, y)); }

 private:
  enum Direction { kLeft, kRight, kUp, kDown };

  char32_t at(uint32_t x, uint32_t y) { return text_.fetchChar(x, y); }

  // Moves one step; false at the edge of the index.
  bool step(uint32_t& x, uint32_t& y, Direction d) const {
    switch (d) {
      case kLeft:
        if (x == 0) return false;
        --x;
        return true;
      case kRight:
        ++x;
        return true;
      case kUp:
        if (y == 0) return false;
        --y;
        return true;
      case kDown:
        if (y + 1 >= text_.index().lineCount()) return false;
        ++y;
        return true;
    }
    return false;
  }

  uint8_t asciiArms(char32_t c, uint32_t x, uint32_t y) {
    switch (c) {
      case U'-':
      case U'=': {
        uint8_t arms = kArmLeft | kArmRight;
        const bool barAbove = y > 0 && at(x, y - 1) == U'|';
        const bool barBelow = y + 1 < text_.index().lineCount() && at(x, y + 1) == U'|';
        if ((barAbove || barBelow) && isFrameRule(x, y)) {
          if (barAbove && barLeadsToBarRuleJunction(x, y, kUp)) arms |= kArmUp;
          if (barBelow && barLeadsToBarRuleJunction(x, y, kDown)) arms |= kArmDown;
        }
        return arms;
      }
      case U':':
        return (x > 0 && isRule(at(x - 1, y))) || isRule(at(x + 1, y)) ? kArmLeft | kArmRight : 0;
      case U'|': {
        uint8_t arms = kArmUp | kArmDown;
        if (ruleLeads(x, y, kLeft)) arms |= kArmLeft;
        if (ruleLeads(x, y, kRight)) arms |= kArmRight;
        return arms;
      }
      case U'+': {
        uint8_t arms = 0;
        if (ruleLeads(x, y, kLeft)) arms |= kArmLeft;
        if (ruleLeads(x, y, kRight)) arms |= kArmRight;
        if (barLeads(x, y, kUp)) arms |= kArmUp;
        if (barLeads(x, y, kDown)) arms |= kArmDown;
        return arms;
      }
      default:
        return 0;
    }
  }

  // Whether one or more rule characters lead from (x, y) sideways to a
  // junction: '+', or '|'.
  bool ruleLeads(uint32_t x, uint32_t y, Direction d) {
    uint32_t steps = 0;
    while (step(x, y, d)) {
      const char32_t c = at(x, y);
      if (c == U'+' || c == U'|') return steps > 0;
      if (!isRuleOrMark(c)) return false;
      ++steps;
    }
    return false;
  }

  // Whether one or more bars lead from the '+' at (x, y) up or down to a
  // junction: another '+', or a frame drawn without junctions when this
  // '+' lies on a rule that ends in bars.
  bool barLeads(uint32_t x, uint32_t y, Direction d) {
    const uint32_t x0 = x;
    const uint32_t y0 = y;
    uint32_t steps = 0;
    while (step(x, y, d)) {
      const char32_t c = at(x, y);
      if (c == U'|') {
        ++steps;
        continue;
      }
      if (steps == 0) return false;
      if (c == U'+') return true;
      return isRule(c) && isFrameRule(x, y) && endsInBars(x0, y0);
    }
    return false;
  }

  // From a frame's '-' at (x, y): whether bars lead up or down to a '+' of
  // a rule that ends in bars.
  bool barLeadsToBarRuleJunction(uint32_t x, uint32_t y, Direction d) {
    while (step(x, y, d)) {
      const char32_t c = at(x, y);
      if (c == U'|') continue;
      return c == U'+' && endsInBars(x, y);
    }
    return false;
  }

  // Whether the rule through (x, y) runs between two '+' with no junction
  // between them and no rule beyond them: a whole frame line.
  bool isFrameRule(uint32_t x, uint32_t y) {
    for (Direction d : {kLeft, kRight}) {
      uint32_t cx = x;
      uint32_t cy = y;
      char32_t c = U'-';
      while (isRuleOrMark(c)) {
        if (!step(cx, cy, d)) return false;
        c = at(cx, cy);
      }
      if (c != U'+') return false;
      if (step(cx, cy, d)) {
        const char32_t beyond = at(cx, cy);
        if (isRuleOrMark(beyond) || beyond == U'+') return false;
      }
    }
    return true;
  }

  // Whether the rule through the '+' at (x, y) ends in a '|' on its left.
  bool endsInBars(uint32_t x, uint32_t y) {
    while (step(x, y, kLeft)) {
      const char32_t c = at(x, y);
      if (c == U'|') return true;
      if (!(isRuleOrMark(c) || c == U'+')) return false;
    }
    return false;
  }

  SourceText& text_;
};

// The characters of an ASCII grid; any other ASCII character is text.
constexpr bool isAsciiBorder(char32_t c) { return c == U'+' || c == U'|' || c == U'-' || c == U'=' || c == U':'; }

// The classes of the characters at positions, for the drawings read: one
// instance per combination, so the box-drawing path stays as lean as it
// is without ASCII grids. The ASCII path is kept out of line.
template <bool kBox, bool kAscii>
class GlyphClasses {
 public:
  explicit GlyphClasses(SourceText& text) : text_(text), ascii_(text) {}

  uint8_t at(uint32_t x, uint32_t y) {
    const char32_t c = text_.fetchChar(x, y);
    if constexpr (kBox) {
      const char32_t i = c - kBoxFirst;  // wraps for characters below the block
      if (i < kBoxCount) return kClasses.bits[i];
    }
    if constexpr (kAscii) {
      if (isAsciiBorder(c)) return ascii_.classes(c, x, y);
    }
    return 0;
  }
  bool is(uint32_t x, uint32_t y, ClassBit bit) { return (at(x, y) & bit) != 0; }

  // The quick test that lets most positions be skipped: true for a
  // character that may be a top-left corner.
  static bool mayBeTopLeft(char32_t c) {
    return (kBox && has(c, kTopLeft)) || (kAscii && (c == U'+' || c == U'|' || isRule(c)));
  }

  SourceText& text() { return text_; }

 private:
  SourceText& text_;
  AsciiGlyphs ascii_;
};

constexpr uint32_t kProgressEvery = 16;

template <class Glyphs>
bool traceCellWith(Glyphs& glyphs, uint32_t x0, uint32_t y0, uint32_t& w, uint32_t& h) {
  w = 0;
  h = 0;
  if (!glyphs.is(x0, y0, kTopLeft)) return false;
  const LineIndex& index = glyphs.text().index();
  const uint32_t lastColumn = index.maxWidth - 1;
  const uint32_t lastLine = index.lineCount() - 1;

  uint32_t x = x0;
  for (;;) {
    if (x == lastColumn) return false;
    ++x;
    const uint8_t c = glyphs.at(x, y0);
    if (c & kTopEdge) {
      ++w;
      continue;
    }
    if (!(c & kTopRight)) return false;
    break;
  }
  uint32_t y = y0;
  for (;;) {
    if (y == lastLine) return false;
    ++y;
    const uint8_t c = glyphs.at(x, y);
    if (c & kRightEdge) {
      ++h;
      continue;
    }
    if (!(c & kBottomRight)) return false;
    break;
  }
  for (uint32_t k = 1; k <= w; ++k) {
    if (!glyphs.is(x - k, y, kBottomEdge)) return false;
  }
  if (!glyphs.is(x0, y, kBottomLeft)) return false;
  for (uint32_t k = 1; k <= h; ++k) {
    if (!glyphs.is(x0, y - k, kLeftEdge)) return false;
  }
  return true;
}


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
  const LineIndex& index = text.index();
  if (!index.asciiBorders) {
    GlyphClasses<true, false> glyphs(text);
    return traceCellWith(glyphs, x0, y0, w, h);
  }
  if (!index.boxBorders) {
    GlyphClasses<false, true> glyphs(text);
    return traceCellWith(glyphs, x0, y0, w, h);
  }
  GlyphClasses<true, true> glyphs(text);
  return traceCellWith(glyphs, x0, y0, w, h);
}

namespace {

template <bool kBox, bool kAscii>
Result findCellsWith(SourceText& text, Console& console, CellTable& cells) {
  using Glyphs = GlyphClasses<kBox, kAscii>;
  cells.clear();
  Glyphs glyphs(text);
  const LineIndex& index = text.index();
  const uint32_t lines = index.lineCount();
  for (uint32_t y = 0; y + 1 < lines; ++y) {
    if (y % kProgressEvery == 0) {
      console.progress(2, static_cast<long>(y * 100u / (lines - 1)));
    }
    const uint32_t width = index.lines[y].width;
    for (uint32_t x = 0; x < width; ++x) {
      // Most positions hold no corner: skip them a cached run at a time.
      uint32_t count = 0;
      const char32_t* run = text.span(x, y, count);
      uint32_t k = 0;
      while (k < count && !Glyphs::mayBeTopLeft(run[k])) ++k;
      x += k;
      if (k == count) {
        --x;
        continue;
      }
      uint32_t w = 0;
      uint32_t h = 0;
      if (!traceCellWith(glyphs, x, y, w, h)) continue;
      if (cells.size() == kMaxCells) return Result::kTooManyCells;
      CellRecord cell;
      cell.border = {x, y, x + w + 1, y + h + 1};
      // A lone box of ASCII characters is as likely a drawing in prose as
      // a table: it counts only beside another cell.
      cell.needsNeighbour = kAscii && text.fetchChar(x, y) < 0x80;
      cells.push_back(cell);
    }
  }
  return cells.empty() ? Result::kTableNotFound : Result::kOk;
}

}  // namespace

Result findCells(SourceText& text, Console& console, CellTable& cells) {
  const LineIndex& index = text.index();
  if (!index.asciiBorders) return findCellsWith<true, false>(text, console, cells);
  if (!index.boxBorders) return findCellsWith<false, true>(text, console, cells);
  return findCellsWith<true, true>(text, console, cells);
}

}  // namespace boxlift
