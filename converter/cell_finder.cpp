#include "cell_finder.h"

#include <array>
#include <initializer_list>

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

struct ClassTable {
  std::array<uint8_t, 256> bits{};

  constexpr void add(ClassBit bit, std::initializer_list<int> bytes) {
    for (int b : bytes) bits[static_cast<size_t>(b)] |= bit;
  }

  constexpr ClassTable() {
    add(kTopLeft, {194, 195, 197, 198, 199, 201, 203, 204, 206, 209, 210, 213, 214, 215, 216, 218});
    add(kTopEdge, {193, 196, 202, 205, 207, 208});
    add(kTopRight, {180, 181, 182, 183, 184, 185, 187, 191, 194, 197, 203, 206, 209, 210, 215, 216});
    add(kRightEdge, {179, 186, 195, 198, 199, 204});
    add(kBottomRight, {180, 181, 182, 185, 188, 189, 190, 193, 197, 202, 206, 207, 208, 215, 216, 217});
    add(kBottomEdge, {194, 196, 203, 205, 209, 210});
    add(kBottomLeft, {192, 193, 195, 197, 198, 199, 200, 202, 204, 206, 207, 208, 211, 212, 215, 216});
    add(kLeftEdge, {179, 180, 181, 182, 185, 186});
  }
};

constexpr ClassTable kClasses;

inline bool has(uint8_t c, ClassBit bit) { return (kClasses.bits[c] & bit) != 0; }

constexpr uint32_t kProgressEvery = 16;

}  // namespace

bool isTopLeft(uint8_t c) { return has(c, kTopLeft); }
bool isTopEdge(uint8_t c) { return has(c, kTopEdge); }
bool isTopRight(uint8_t c) { return has(c, kTopRight); }
bool isRightEdge(uint8_t c) { return has(c, kRightEdge); }
bool isBottomRight(uint8_t c) { return has(c, kBottomRight); }
bool isBottomEdge(uint8_t c) { return has(c, kBottomEdge); }
bool isBottomLeft(uint8_t c) { return has(c, kBottomLeft); }
bool isLeftEdge(uint8_t c) { return has(c, kLeftEdge); }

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
    uint8_t c = text.fetchChar(x, y0);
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
    uint8_t c = text.fetchChar(x, y);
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

int findCells(SourceText& text, Console& console, CellTable& cells) {
  cells.clear();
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
      const uint8_t* run = text.span(x, y, count);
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
      if (cells.size() == kMaxCells) return kFindTooManyCells;
      CellRecord cell;
      cell.left = x;
      cell.top = y;
      cell.right = x + w + 1;
      cell.bottom = y + h + 1;
      cells.push_back(cell);
    }
  }
  return cells.empty() ? kFindNoCell : kFindOk;
}

}  // namespace boxlift
