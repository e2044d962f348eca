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

// The classes of the character at a position, for the drawings the line
// index was told to read. A box-drawing character shows its arms; an ASCII
// one has them only where the grid around it needs them, so that "C++",
// "a|b" or "x-ray" inside a cell stays text:
// - '-' and '=' are horizontal rules, '|' a vertical one; ':' is a rule
//   next to '-' or '=' (an alignment mark on a rule);
// - '+' has an arm towards a neighbour only when a rule of at least one
//   character leads from it to another '+' on that side.
class Glyphs {
 public:
  explicit Glyphs(SourceText& text)
      : text_(text), box_(text.index().boxBorders), ascii_(text.index().asciiBorders) {}

  uint8_t classesAt(uint32_t x, uint32_t y) {
    const char32_t c = text_.fetchChar(x, y);
    if (c - kBoxFirst < kBoxCount) return box_ ? kClasses.bits[c - kBoxFirst] : 0;
    if (!ascii_ || c >= 0x80) return 0;
    return classesOf(asciiArms(c, x, y));
  }
  bool is(uint32_t x, uint32_t y, ClassBit bit) { return (classesAt(x, y) & bit) != 0; }
  const LineIndex& index() const { return text_.index(); }

  // True for a character that may be a top-left corner: the quick test
  // that lets most positions be skipped.
  bool mayBeTopLeft(char32_t c) const {
    return (box_ && has(c, kTopLeft)) || (ascii_ && c == U'+');
  }

 private:
  uint8_t asciiArms(char32_t c, uint32_t x, uint32_t y) {
    switch (c) {
      case U'-':
      case U'=':
        return kArmLeft | kArmRight;
      case U'|':
        return kArmUp | kArmDown;
      case U':':
        return (x > 0 && isRule(text_.fetchChar(x - 1, y))) || isRule(text_.fetchChar(x + 1, y))
                   ? kArmLeft | kArmRight
                   : 0;
      case U'+': {
        uint8_t arms = 0;
        if (ruleLeads(x, y, -1, 0)) arms |= kArmLeft;
        if (ruleLeads(x, y, 1, 0)) arms |= kArmRight;
        if (ruleLeads(x, y, 0, -1)) arms |= kArmUp;
        if (ruleLeads(x, y, 0, 1)) arms |= kArmDown;
        return arms;
      }
      default:
        return 0;
    }
  }

  // Whether one or more rule characters lead from the '+' at (x, y) in the
  // direction (dx, dy) to another '+'.
  bool ruleLeads(uint32_t x, uint32_t y, int dx, int dy) {
    const uint32_t lines = text_.index().lineCount();
    uint32_t steps = 0;
    for (;;) {
      if ((dx < 0 && x == 0) || (dy < 0 && y == 0) || (dy > 0 && y + 1 >= lines)) return false;
      x += static_cast<uint32_t>(dx);
      y += static_cast<uint32_t>(dy);
      if (x >= text_.index().lines[y].width) return false;
      const char32_t c = text_.fetchChar(x, y);
      if (c == U'+') return steps > 0;
      const bool rule = dy == 0 ? isRule(c) || c == U':' : c == U'|';
      if (!rule) return false;
      ++steps;
    }
  }

  SourceText& text_;
  bool box_;
  bool ascii_;
};

constexpr uint32_t kProgressEvery = 16;

// traceCell over the classes the glyph reader gives.
bool traceCell(Glyphs& glyphs, uint32_t x0, uint32_t y0, uint32_t& w, uint32_t& h) {
  w = 0;
  h = 0;
  if (!glyphs.is(x0, y0, kTopLeft)) return false;
  const LineIndex& index = glyphs.index();
  const uint32_t lastColumn = index.maxWidth - 1;
  const uint32_t lastLine = index.lineCount() - 1;

  uint32_t x = x0;
  for (;;) {
    if (x == lastColumn) return false;
    ++x;
    const uint8_t c = glyphs.classesAt(x, y0);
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
    const uint8_t c = glyphs.classesAt(x, y);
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
  Glyphs glyphs(text);
  return traceCell(glyphs, x0, y0, w, h);
}

Result findCells(SourceText& text, Console& console, CellTable& cells) {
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
      while (k < count && !glyphs.mayBeTopLeft(run[k])) ++k;
      x += k;
      if (k == count) {
        --x;
        continue;
      }
      uint32_t w = 0;
      uint32_t h = 0;
      if (!traceCell(glyphs, x, y, w, h)) continue;
      if (cells.size() == kMaxCells) return Result::kTooManyCells;
      CellRecord cell;
      cell.border = {x, y, x + w + 1, y + h + 1};
      // A lone box of ASCII characters is as likely a drawing in prose as
      // a table: it counts only beside another cell.
      cell.needsNeighbour = text.fetchChar(x, y) == U'+';
      cells.push_back(cell);
    }
  }
  return cells.empty() ? Result::kTableNotFound : Result::kOk;
}

}  // namespace boxlift
