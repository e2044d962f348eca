#include "table_grouping.h"

#include <algorithm>
#include <numeric>
#include <utility>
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
  // Each element's root, written over the sets' own storage, which they
  // give up: a caller that needs the roots alone holds no second array.
  std::vector<uint32_t> takeRoots() && {
    for (uint32_t i = 0; i < parent_.size(); ++i) parent_[i] = find(i);
    return std::move(parent_);
  }
  void join(uint32_t a, uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<uint32_t> parent_;
};

// One border stretch of a cell on its line, covering the open span (from,
// to). The cell lies on side 0 of the line (the line is its bottom or right
// border) or on side 1 (its top or left border).
struct Stretch {
  uint32_t from;
  uint32_t to;
  uint32_t cell;
};

// The stretches of the border lines first .. end - 1 of one direction: for
// rows, each cell's top and bottom border; for columns, its left and right
// border. They are placed by line and side with a counting sort (lines are
// small numbers). Taken in cell order, the stretches of one line and side
// already come by their start, except for the odd cell that spans rows; so
// a run is sorted only when it is found out of order.
class BorderLines {
 public:
  BorderLines(const CellTable& cells, bool rows, uint32_t first, uint32_t end) {
    start_.assign(2 * size_t{end - first} + 1, 0);
    auto inBand = [&](uint32_t line) { return line >= first && line < end; };
    // A title cell's top line is no border (see CellRecord::openAbove).
    auto drawnBefore = [&](const CellRecord& c) { return !(rows && c.openAbove); };
    for (const CellRecord& c : cells) {
      const uint32_t before = rows ? c.border.top : c.border.left;
      const uint32_t after = rows ? c.border.bottom : c.border.right;
      if (inBand(before) && drawnBefore(c)) ++start_[slot(before - first, 1) + 1];
      if (inBand(after)) ++start_[slot(after - first, 0) + 1];
    }
    for (size_t k = 0; k + 1 < start_.size(); ++k) {
      longest_ = std::max<size_t>(longest_, start_[k + 1]);
      start_[k + 1] += start_[k];
    }
    stretches_.resize(start_.back());
    std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
    for (uint32_t i = 0; i < cells.size(); ++i) {
      const Rect& b = cells[i].border;
      const uint32_t from = rows ? b.left : b.top;
      const uint32_t to = rows ? b.right : b.bottom;
      const uint32_t before = rows ? b.top : b.left;
      const uint32_t after = rows ? b.bottom : b.right;
      if (inBand(before) && drawnBefore(cells[i])) stretches_[fill[slot(before - first, 1)]++] = {from, to, i};
      if (inBand(after)) stretches_[fill[slot(after - first, 0)]++] = {from, to, i};
    }
    auto earlier = [](const Stretch& x, const Stretch& y) { return x.from < y.from; };
    for (size_t k = 0; k + 1 < start_.size(); ++k) {
      auto firstStretch = stretches_.begin() + start_[k];
      auto lastStretch = stretches_.begin() + start_[k + 1];
      if (lastStretch - firstStretch > 1 && !std::is_sorted(firstStretch, lastStretch, earlier)) {
        std::sort(firstStretch, lastStretch, earlier);
      }
    }
  }

  // Lines counted from the band's first.
  uint32_t lineCount() const { return static_cast<uint32_t>(start_.size() / 2); }
  // The most stretches of one line and side.
  size_t longest() const { return longest_; }
  // The stretches of `line` whose cell lies on `side`, by their start.
  const Stretch* begin(uint32_t line, int side) const { return stretches_.data() + start_[slot(line, side)]; }
  const Stretch* end(uint32_t line, int side) const { return stretches_.data() + start_[slot(line, side) + 1]; }

 private:
  static size_t slot(uint32_t line, int side) { return 2 * size_t{line} + static_cast<size_t>(side); }

  std::vector<uint32_t> start_;  // line l, side s: start_[2l + s] .. start_[2l + s + 1]
  std::vector<Stretch> stretches_;
  size_t longest_ = 0;
};

// Stretches held at once while cells are joined along their border lines:
// a huge grid's are taken a band of lines at a time, each band a walk over
// the cells, so they do not stand beside its records whole.
constexpr uint64_t kStretchesPerBand = uint64_t{1} << 20;

// Where the bands of border lines of one direction end: one band for all
// lines, unless the cells give more stretches than a band holds.
std::vector<uint32_t> bandEnds(const CellTable& cells, bool rows) {
  uint32_t lines = 0;
  for (const CellRecord& c : cells) lines = std::max(lines, (rows ? c.border.bottom : c.border.right) + 1);
  if (2 * uint64_t{cells.size()} <= kStretchesPerBand) return {lines};
  std::vector<uint32_t> perLine(lines, 0);
  for (const CellRecord& c : cells) {
    ++perLine[rows ? c.border.top : c.border.left];
    ++perLine[rows ? c.border.bottom : c.border.right];
  }
  std::vector<uint32_t> ends;
  uint64_t held = 0;
  for (uint32_t line = 0; line < lines; ++line) {
    if (held > 0 && held + perLine[line] > kStretchesPerBand) {
      ends.push_back(line);
      held = 0;
    }
    held += perLine[line];
  }
  ends.push_back(lines);
  return ends;
}

// Joins every pair of stretches on one border line that come from opposite
// sides and overlap by more than a point. Taken by start (the two sides
// merged), a stretch overlaps exactly the stretches of the other side still
// open when it starts; once joined, those form one group, so only the one
// reaching furthest needs to stay open for later stretches.
void joinAlongLines(const BorderLines& lines, const CellTable& cells, DisjointSets& sets) {
  // Each side's open stretches, at most all the stretches of its line and
  // side: room for the longest is taken once, and the lists are kept by
  // hand, with no growth to check for on every stretch.
  const size_t longest = lines.longest();
  std::vector<const Stretch*> room[2] = {std::vector<const Stretch*>(longest), std::vector<const Stretch*>(longest)};
  const Stretch** const open[2] = {room[0].data(), room[1].data()};
  for (uint32_t line = 0; line < lines.lineCount(); ++line) {
    // Most lines of a document of tables are no cell's border.
    if (lines.begin(line, 0) == lines.end(line, 1)) continue;
    size_t opened[2] = {0, 0};
    const Stretch* next[2] = {lines.begin(line, 0), lines.begin(line, 1)};
    const Stretch* const end[2] = {lines.end(line, 0), lines.end(line, 1)};
    for (;;) {
      int side;
      if (next[0] == end[0] && next[1] == end[1]) break;
      if (next[0] == end[0]) side = 1;
      else if (next[1] == end[1]) side = 0;
      else side = next[1]->from < next[0]->from ? 1 : 0;
      const Stretch* s = next[side]++;
      const Stretch** const other = open[1 - side];
      const size_t others = opened[1 - side];
      const Stretch* furthest = nullptr;
      size_t kept = 0;
      for (size_t k = 0; k < others; ++k) {
        const Stretch* o = other[k];
        if (o->to <= s->from) continue;  // closed before s starts
        if (cells[o->cell].frame != cells[s->cell].frame) {
          other[kept++] = o;  // another frame's: never joined, still open
          continue;
        }
        sets.join(o->cell, s->cell);
        if (furthest == nullptr || o->to > furthest->to) furthest = o;
      }
      // The kept ones and the furthest joined one fit where they were.
      if (furthest != nullptr) other[kept++] = furthest;
      opened[1 - side] = kept;
      open[side][opened[side]++] = s;
    }
  }
}

// The groups of touching cells.
DisjointSets joinTouchingCells(const CellTable& cells) {
  DisjointSets sets(cells.size());
  // One direction and one band of lines at a time, so only one band's
  // stretches are held.
  for (const bool rows : {true, false}) {
    uint32_t first = 0;
    for (const uint32_t end : bandEnds(cells, rows)) {
      joinAlongLines(BorderLines(cells, rows, first, end), cells, sets);
      first = end;
    }
  }
  return sets;
}

}  // namespace

TouchingGroups dropLoneCells(CellTable& cells, std::vector<Rect>* dropped) {
  if (std::none_of(cells.begin(), cells.end(), [](const CellRecord& c) { return c.needsNeighbour; })) return {};
  DisjointSets sets = joinTouchingCells(cells);
  std::vector<uint32_t> members(cells.size(), 0);
  // A title written into a box's top edge is no cell of its own: a lone
  // box stays lone with it.
  for (uint32_t i = 0; i < cells.size(); ++i) members[sets.find(i)] += cells[i].textElsewhere ? 0 : 1;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < cells.size(); ++i) {
    if (cells[i].needsNeighbour && members[sets.find(i)] <= 1) {
      if (dropped != nullptr && !cells[i].textElsewhere) dropped->push_back(cells[i].border);
      continue;
    }
    cells[kept++] = cells[i];
  }
  // A dropped cell may have joined others: the groups are found again.
  if (kept < cells.size()) {
    cells.resize(kept);
    return {};
  }
  members = {};
  return std::move(sets).takeRoots();
}

bool cellsTouch(const Rect& a, const Rect& b) {
  if ((a.top == b.bottom || a.bottom == b.top) && std::max(a.left, b.left) < std::min(a.right, b.right)) {
    return true;
  }
  return (a.left == b.right || a.right == b.left) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

Result groupTables(CellTable& cells, Console& console, uint32_t& tableCount, const Capacities& capacities,
                   TouchingGroups groups) {
  tableCount = 0;
  const uint32_t count = static_cast<uint32_t>(cells.size());
  // Members of each group in cell order, so a group is numbered in one go
  // when its first cell comes up. The list of each cell's successor takes
  // the place of its root as the walk passes it (a cell's predecessor comes
  // before it), so a huge grid holds two arrays a cell here, not three.
  std::vector<uint32_t> next = groups.size() == count ? std::move(groups) : joinTouchingCells(cells).takeRoots();
  std::vector<uint32_t> last(count, UINT32_MAX);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t root = next[i];
    next[i] = UINT32_MAX;
    if (last[root] != UINT32_MAX) next[last[root]] = i;
    last[root] = i;
  }

  uint32_t numbered = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (cells[i].table != kUnassignedTable) continue;
    if (tableCount == capacities.tables) return Result::kTooManyTables;
    // A progress line per cell, handed over a run of one percentage at a
    // time.
    long percent = -1;
    uint32_t run = 0;
    for (uint32_t k = i; k != UINT32_MAX; k = next[k]) {
      cells[k].table = tableCount;
      ++numbered;
      const long now = static_cast<long>(uint64_t{numbered} * 100u / count);
      if (now != percent && run > 0) {
        console.progressRun(3, percent, run);
        run = 0;
      }
      percent = now;
      ++run;
    }
    console.progressRun(3, percent, run);
    ++tableCount;
  }
  return Result::kOk;
}

}  // namespace boxlift
