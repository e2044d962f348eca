#include "cell_finder.h"

#include <algorithm>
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

namespace {

// A rectangle whose top edge has closed, waiting for the lines below to
// bring its bottom: its top-left corner and the column of its right edge.
struct OpenCell {
  uint32_t left;
  uint32_t top;
  uint32_t right;
};

// The characters of one line, read once, with spaces past its end.
class LineCharacters {
 public:
  void read(SourceText& text, uint32_t line) {
    width_ = text.index().lines[line].width;
    if (chars_.size() < width_) chars_.resize(width_);
    for (uint32_t x = 0; x < width_;) {
      uint32_t count = 0;
      const char32_t* run = text.span(x, line, count);
      std::copy(run, run + count, chars_.begin() + x);
      x += count;
    }
  }
  char32_t operator[](uint32_t x) const { return x < width_ ? chars_[x] : U' '; }
  uint32_t width() const { return width_; }

 private:
  std::vector<char32_t> chars_;
  uint32_t width_ = 0;
};

}  // namespace

// One sweep down the lines, each read once. A top edge that closes opens a
// rectangle; every later line either carries its two side edges on, closes
// it with its bottom edge, or ends it. This finds exactly the rectangles a
// trace from each corner finds (its walk down the right edge stops at the
// first character that is no right edge, as the sweep does), but the cost
// stays the size of the source whatever the cells' shapes: the rectangles
// open across one line have distinct right-edge columns, so they never
// outnumber its columns.
Result findCells(SourceText& text, Console& console, CellTable& cells, const Capacities& capacities) {
  cells.clear();
  const LineIndex& index = text.index();
  const uint32_t lines = index.lineCount();
  // Under fixed capacities the progress is printed when the sweep is done,
  // so that a stop at the cell capacity shows the progress lines up to the
  // line of the corner of the cell past it, as a corner-by-corner search
  // would. Those sources are small; big ones show it as it goes.
  const bool liveProgress = capacities.cells == UINT32_MAX;
  auto progress = [&](uint32_t y) {
    if (y % kProgressEvery == 0) console.progress(2, static_cast<long>(uint64_t{y} * 100u / (lines - 1)));
  };
  std::vector<OpenCell> open;
  std::vector<OpenCell> still;
  LineCharacters row;
  for (uint32_t y = 0; y < lines; ++y) {
    if (liveProgress && y + 1 < lines) progress(y);
    row.read(text, y);
    still.clear();
    for (const OpenCell& c : open) {
      const char32_t right = row[c.right];
      if (has(right, kRightEdge)) {
        if (has(row[c.left], kLeftEdge)) still.push_back(c);
        continue;
      }
      if (!has(right, kBottomRight) || !has(row[c.left], kBottomLeft)) continue;
      uint32_t x = c.left + 1;
      while (x < c.right && has(row[x], kBottomEdge)) ++x;
      if (x < c.right) continue;
      // Under fixed capacities the sweep goes on past the capacity: only
      // the order of all corners tells where a search by corners stops.
      if (liveProgress && cells.size() == capacities.cells) return Result::kTooManyCells;
      cells.push_back({{c.left, c.top, c.right, y}, {}, kUnassignedTable});
    }
    open.swap(still);
    if (y + 1 == lines) break;  // the last line opens nothing
    // New rectangles: a top-left corner, top edge characters, a top-right
    // corner. Top edges never hold a corner, so they do not overlap.
    const uint32_t width = row.width();
    for (uint32_t x = 0; x < width; ++x) {
      if (!has(row[x], kTopLeft)) continue;
      uint32_t end = x + 1;
      while (end < width && has(row[end], kTopEdge)) ++end;
      if (end < width && has(row[end], kTopRight)) open.push_back({x, y, end});
      x = end - 1;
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

}  // namespace boxlift
