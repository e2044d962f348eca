#include "table_grouping.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "capacities.h"

namespace boxlift {
namespace {

class DisjointSets {
 public:
  explicit DisjointSets(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }
  uint32_t find(uint32_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void join(uint32_t a, uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<uint32_t> parent_;
};

// One border stretch of a cell: the cell lies on `side` 0 (its border line is
// `line` at its top or left) or 1 (at its bottom or right) of it, and it
// covers the open span (from, to).
struct Stretch {
  uint32_t line;
  uint32_t from;
  uint32_t to;
  uint32_t cell;
  uint8_t side;
};

// Joins every pair of stretches on one border line that come from opposite
// sides and overlap by more than a point. Sorted by start, a stretch
// overlaps exactly the stretches of the other side still open when it
// starts; once joined, those form one group, so only the one reaching
// furthest needs to stay open for later stretches.
void joinAlongLines(std::vector<Stretch>& stretches, DisjointSets& sets) {
  std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) {
    if (a.line != b.line) return a.line < b.line;
    return a.from < b.from;
  });
  size_t begin = 0;
  while (begin < stretches.size()) {
    size_t end = begin;
    while (end < stretches.size() && stretches[end].line == stretches[begin].line) ++end;
    std::vector<const Stretch*> open[2];
    for (size_t i = begin; i < end; ++i) {
      const Stretch& s = stretches[i];
      std::vector<const Stretch*>& other = open[1 - s.side];
      const Stretch* furthest = nullptr;
      for (const Stretch* o : other) {
        if (o->to <= s.from) continue;  // closed before s starts
        sets.join(o->cell, s.cell);
        if (furthest == nullptr || o->to > furthest->to) furthest = o;
      }
      other.clear();
      if (furthest != nullptr) other.push_back(furthest);
      open[s.side].push_back(&s);
    }
    begin = end;
  }
}

}  // namespace

bool cellsTouch(const Rect& a, const Rect& b) {
  if ((a.top == b.bottom || a.bottom == b.top) && std::max(a.left, b.left) < std::min(a.right, b.right)) {
    return true;
  }
  return (a.left == b.right || a.right == b.left) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

Result groupTables(CellTable& cells, Console& console, uint32_t& tableCount) {
  tableCount = 0;
  const uint32_t count = static_cast<uint32_t>(cells.size());
  DisjointSets sets(count);
  {
    std::vector<Stretch> rows;
    std::vector<Stretch> columns;
    rows.reserve(2 * size_t{count});
    columns.reserve(2 * size_t{count});
    for (uint32_t i = 0; i < count; ++i) {
      const Rect& c = cells[i].border;
      rows.push_back({c.top, c.left, c.right, i, 1});
      rows.push_back({c.bottom, c.left, c.right, i, 0});
      columns.push_back({c.left, c.top, c.bottom, i, 1});
      columns.push_back({c.right, c.top, c.bottom, i, 0});
    }
    joinAlongLines(rows, sets);
    joinAlongLines(columns, sets);
  }

  // Members of each group in cell order, so a group is numbered in one go
  // when its first cell comes up.
  std::vector<uint32_t> next(count, UINT32_MAX);
  std::vector<uint32_t> last(count, UINT32_MAX);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t root = sets.find(i);
    if (last[root] != UINT32_MAX) next[last[root]] = i;
    last[root] = i;
  }

  uint32_t numbered = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (cells[i].table != kUnassignedTable) continue;
    if (tableCount == kMaxTables) return Result::kTooManyTables;
    for (uint32_t k = i; k != UINT32_MAX; k = next[k]) {
      cells[k].table = static_cast<uint8_t>(tableCount);
      ++numbered;
      console.progress(3, static_cast<long>(numbered * 100u / count));
    }
    ++tableCount;
  }
  return Result::kOk;
}

}  // namespace boxlift
