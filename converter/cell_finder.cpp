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

Result findCells(SourceText& text, Console& console, CellTable& cells, const Capacities& capacities) {
  cells.clear();
  const LineIndex& index = text.index();
  const uint32_t lines = index.lineCount();
  for (uint32_t y = 0; y + 1 < lines; ++y) {
    if (y % kProgressEvery == 0) {
      console.progress(2, static_cast<long>(uint64_t{y} * 100u / (lines - 1)));
    }
    const uint32_t width = index.lines[y].width;
    for (uint32_t x = 0; x < width; ++x) {
      // Most positions hold no corner: skip them a cached run at a time.
      uint32_t count = 0;
      const char32_t* run = text.span(x, y, count);
      uint32_t k = 0;
      while (k < count && !has(run[k], kTopLeft)) ++k;
      x += k;
      if (k == count) {
        --x;
        continue;
      }
      uint32_t w = 0;
      uint32_t h = 0;
      if (!traceCell(text, x, y, w, h)) continue;
      if (cells.size() == capacities.cells) return Result::kTooManyCells;
      CellRecord cell;
      cell.border = {x, y, x + w + 1, y + h + 1};
      cells.push_back(cell);
    }
  }
  return cells.empty() ? Result::kTableNotFound : Result::kOk;
}

}  // namespace boxlift
