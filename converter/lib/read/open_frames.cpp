#include "open_frames.h"

#include <algorithm>
#include <vector>

#include "text_encoding.h"

namespace boxlift {
namespace {

constexpr uint8_t kHorizontal = kArmLeft | kArmRight;
constexpr uint8_t kVertical = kArmUp | kArmDown;

// The characters of one line with spaces past its end.
class Line {
 public:
  void read(SourceText& text, uint32_t line) {
    width_ = text.index().lines[line].width;
    // Most lines this pass reads are looked at once and dropped (a title
    // above a table, a table's first line): a short one is decoded straight
    // into place rather than stored in the cache block by block. A long one
    // goes through the cache, which reads it in pieces instead of holding
    // all its bytes at once.
    if (width_ <= kReadWholeColumns) {
      text.readLine(line, chars_, zeroWidth_);
      return;
    }
    chars_.resize(width_);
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
  static constexpr uint32_t kReadWholeColumns = SourceText::kBlockColumns * SourceText::kReadAheadBlocks;

  std::vector<char32_t> chars_;
  std::vector<ZeroWidthCharacter> zeroWidth_;  // unused: rules and bars take columns
  uint32_t width_ = 0;
};

// The shape of a rule line: where it begins and ends, the columns of its
// junctions, and whether its ends are bars (a Markdown table's "|---|---|").
struct Rule {
  uint32_t first = 0;
  uint32_t last = 0;
  std::vector<uint32_t> junctions;
  bool barEnds = false;
};

class Reader {
 public:
  explicit Reader(SourceText& text)
      : text_(text), box_(text.index().boxBorders), ascii_(text.index().asciiBorders) {}

  bool isBar(char32_t c) const { return (box_ && boxArms(c) == kVertical) || (ascii_ && c == U'|'); }
  bool isCross(char32_t c) const {
    return (box_ && boxArms(c) == (kHorizontal | kVertical)) || (ascii_ && c == U'+');
  }
  bool isRuleCharacter(char32_t c) const {
    return (box_ && boxArms(c) == kHorizontal) || (ascii_ && (c == U'-' || c == U'=' || c == U':'));
  }
  // Half lines end some rules ("╶────┼────╴").
  bool isRuleEnd(char32_t c) const { return box_ && (boxArms(c) == kArmLeft || boxArms(c) == kArmRight); }

  // False when the first character of entry `y` that is not a space shows
  // that rule() will not take the line: a rule begins with a rule
  // character, a half line or a bar. Told from the line's first bytes,
  // without decoding it; true when they do not tell.
  bool mayBeRule(uint32_t y) const {
    // A few columns: most lines begin with no more than an indent.
    constexpr uint32_t kFirstLook = 4;
    char32_t begins[kFirstLook];
    const uint32_t known = text_.plainPrefix(y, kFirstLook, begins);
    uint32_t first = 0;
    while (first < known && begins[first] == U' ') ++first;
    if (first == known) return true;
    const char32_t c = begins[first];
    return (ascii_ && c == U'|') || isRuleCharacter(c) || isRuleEnd(c);
  }

  // The first and last columns of `line` that hold no space; false when
  // they span fewer than three columns, too few for a rule.
  static bool ruleExtent(const Line& line, uint32_t& first, uint32_t& last) {
    first = 0;
    while (first < line.width() && line[first] == U' ') ++first;
    last = line.width();
    while (last > first && line[last - 1] == U' ') --last;
    if (last - first < 3) return false;
    --last;
    return true;
  }

  // Whether `line` is a rule, and its shape.
  bool rule(const Line& line, Rule& r) const {
    uint32_t first = 0;
    uint32_t last = 0;
    if (!ruleExtent(line, first, last)) return false;
    r.first = first;
    r.last = last;
    r.junctions.clear();
    r.barEnds = ascii_ && line[first] == U'|' && line[last] == U'|';
    uint32_t ruleCharacters = 0;  // since the last junction
    bool dash = false;            // an ASCII rule needs a '-' or '='; colons alone are text
    for (uint32_t x = first; x <= last; ++x) {
      const char32_t c = line[x];
      if (r.barEnds && (x == first || x == last)) continue;
      if (isRuleCharacter(c) || ((x == first || x == last) && isRuleEnd(c))) {
        ++ruleCharacters;
        dash = dash || c == U'-' || c == U'=' || c >= 0x80;
        continue;
      }
      if (isCross(c) || (r.barEnds && c == U'|')) {
        if (ruleCharacters == 0) return false;
        r.junctions.push_back(x);
        ruleCharacters = 0;
        continue;
      }
      // A Markdown rule may be spaced: "| --- | :-: |".
      if (r.barEnds && c == U' ') continue;
      return false;
    }
    return dash && ruleCharacters > 0 && !r.junctions.empty();
  }

  // Whether `line` is a rule of one run but for a single other character
  // (not a bar, which some drawings put there on purpose) with a bar right
  // above and right below it, in the lines `above` and `below`: a junction
  // a damaged character replaced. Its shape goes to `r`, that character
  // the junction.
  bool replacedJunction(const Line& line, const Line& above, const Line& below, Rule& r) const {
    uint32_t first = 0;
    uint32_t last = 0;
    if (!ruleExtent(line, first, last)) return false;
    const char32_t run = line[first];
    if (!isRuleCharacter(run) || run == U':' || line[last] != run) return false;
    uint32_t odd = 0;
    for (uint32_t x = first + 1; x < last; ++x) {
      if (line[x] == run) continue;
      if (odd != 0 || line[x] == U' ' || isBar(line[x]) || line[x] == U'|') return false;
      odd = x;
    }
    if (odd == 0 || !isBar(above[odd]) || !isBar(below[odd])) return false;
    r.first = first;
    r.last = last;
    r.junctions.assign(1, odd);
    r.barEnds = false;
    return true;
  }

  // The columns of a line's bars, in order, within the rule's reach.
  void bars(const Line& line, std::vector<uint32_t>& out) const {
    out.clear();
    for (uint32_t x = 0; x < line.width(); ++x) {
      if (isBar(line[x])) out.push_back(x);
    }
  }

  // The border columns a line of the frame must have bars in: the
  // junctions, and the ends when they are bars.
  static std::vector<uint32_t> borderColumns(const Rule& r) {
    std::vector<uint32_t> columns;
    if (r.barEnds) columns.push_back(r.first);
    columns.insert(columns.end(), r.junctions.begin(), r.junctions.end());
    if (r.barEnds) columns.push_back(r.last);
    return columns;
  }

  // Whether `line` (line index y) belongs to the frame: its bars stand in
  // the border columns, or it has as many bars in the same order (a crooked
  // line, read by the order of its bars).
  bool barLine(const Line& line, uint32_t y, const std::vector<uint32_t>& columns, bool keepMap) {
    if (line.width() == 0) return false;
    bool straight = true;
    for (uint32_t x : columns) straight = straight && isBar(line[x]);
    // Further bars are text ("a|b") when every border column has its own.
    if (straight) return true;
    bars(line, found_);
    if (found_.size() != columns.size()) return false;
    if (keepMap) text_.setColumnMap(y, columns, found_);
    return true;
  }

  // Whether `c` could be a bar a damaged character replaced: any other
  // piece of a frame but a half line, which a frame draws above its header
  // and below its body to end its bars ("╷", "╵"), never in their place.
  bool isFrameMark(char32_t c) const {
    if (isBar(c) || isCross(c)) return true;
    if (!box_) return false;
    const uint8_t arms = boxArms(c);
    return arms != 0 && (arms & (arms - 1)) != 0;
  }

  // Matches a line that does not fit the frame (a bar lost, replaced or
  // added, or moved by a character too many or too few left of it) to the
  // border columns: each takes the bar in it, else the one right or left
  // of it, in order, and a column without one stands where its neighbours
  // moved to. Returns how many columns found a bar; the columns' places on
  // the line are kept for readMisfit().
  uint32_t matchBars(const Line& line, const std::vector<uint32_t>& columns) {
    found_.assign(columns.size(), UINT32_MAX);
    uint32_t matched = 0;
    uint32_t after = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
      const uint32_t x = columns[k];
      for (const uint32_t at : {x, x + 1, x - 1}) {
        if (at + 1 == 0 || at < after || !isFrameMark(line[at])) continue;
        found_[k] = at;
        after = at + 1;
        ++matched;
        break;
      }
    }
    // A lost bar's column moves as the bars after it did (a deleted bar
    // shifts the rest of the line), or the ones before it.
    for (size_t k = 0; k < columns.size(); ++k) {
      if (found_[k] != UINT32_MAX) continue;
      int64_t shift = 0;
      if (k + 1 < columns.size() && found_[k + 1] != UINT32_MAX) {
        shift = int64_t{found_[k + 1]} - columns[k + 1];
      } else if (k > 0 && found_[k - 1] != UINT32_MAX) {
        shift = int64_t{found_[k - 1]} - columns[k - 1];
      }
      found_[k] = static_cast<uint32_t>(std::max<int64_t>(int64_t{columns[k]} + shift, 0));
      if (k > 0 && found_[k] <= found_[k - 1]) found_[k] = found_[k - 1] + 1;
    }
    return matched;
  }
  // Reads a line that does not fit the frame by the bars matchBars()
  // matched to the columns.
  void readMisfit(const Line& line, uint32_t y, const std::vector<uint32_t>& columns) {
    matchBars(line, columns);
    if (found_ != columns) text_.setColumnMap(y, columns, found_);
  }

 private:
  SourceText& text_;
  bool box_;
  bool ascii_;
  std::vector<uint32_t> found_;
};

}  // namespace

void findOpenFrames(SourceText& text, CellTable& cells, uint32_t& nextFrame, std::vector<MisfitLine>& misfits) {
  const LineIndex& index = text.index();
  const uint32_t lines = index.lineCount();
  // The lines closed tables take.
  std::vector<uint8_t> closed(lines, 0);
  for (const CellRecord& c : cells) {
    for (uint32_t y = c.border.top; y <= c.border.bottom && y < lines; ++y) closed[y] = 1;
  }
  Reader reader(text);
  Line line;
  Line other;
  Line third;
  std::vector<uint32_t> damaged;  // entries of the frame that do not fit it
  Rule rule;
  Rule next;
  std::vector<CellRecord> found;
  struct Span {
    uint32_t top;
    uint32_t bottom;
  };
  std::vector<Span> taken;  // line spans of the open frames, for closed cells inside them
  for (uint32_t y = 1; y < lines; ++y) {
    if (closed[y] && closed[y - 1]) continue;
    // Most lines looked at here are prose or a closed table's top: their
    // first character turns them away before they are decoded.
    if (!reader.mayBeRule(y)) continue;
    line.read(text, y);
    bool junctionReplaced = false;
    if (!reader.rule(line, rule)) {
      // A rule of two columns whose one junction a damaged character
      // replaced ("-----x-----", "-----=-----") has no junction left: the
      // bars right above and below that character still stand for it.
      if (y + 1 >= lines || closed[y - 1] || closed[y + 1]) continue;
      other.read(text, y - 1);
      third.read(text, y + 1);
      if (!reader.replacedJunction(line, other, third, rule)) continue;
      junctionReplaced = true;
    }
    const std::vector<uint32_t> columns = Reader::borderColumns(rule);
    // Whether entry `h` goes on with the frame: a bar line, or a rule of
    // the same junctions.
    auto framed = [&](uint32_t h) {
      if (h >= lines || closed[h]) return false;
      third.read(text, h);
      if (reader.rule(third, next)) return next.junctions == rule.junctions;
      return reader.barLine(third, h, columns, false);
    };
    // A line that does not fit the frame ends nothing by itself: one
    // damaged character (a bar lost or replaced, a character too many)
    // leaves the frame going on past it. Such a line is the frame's when
    // the frame goes on right past it, or when it keeps some of the bars
    // in place; it is read by its bars where they can be matched to the
    // columns, and named.
    damaged.clear();
    auto keepsFrame = [&](const Line& l) {
      const uint32_t matched = reader.matchBars(l, columns);
      return matched > 0 && matched + 1 >= columns.size();
    };
    auto misfit = [&](const Line& l, uint32_t h, uint32_t beyond) {
      if (l.width() == 0 || closed[h]) return false;
      return keepsFrame(l) || framed(beyond);
    };
    // A frame whose rule begins in the first column leaves that column
    // blank on its lines (tools indent their text by a space): a line that
    // fills it and keeps none of the frame's bars in place is text beside
    // the table ("see a | b"), which ends it.
    auto outside = [&](const Line& l) {
      return !rule.barEnds && rule.first == 0 && l.width() > 0 && l[0] != U' ' && !reader.isRuleEnd(l[0]) &&
             reader.matchBars(l, columns) == 0;
    };
    // The header: bar lines right above the rule, not inside a closed table
    // (there the rule belongs to the closed frame's own drawing).
    uint32_t top = y;
    while (top > 0 && !closed[top - 1]) {
      other.read(text, top - 1);
      if (reader.rule(other, next) || outside(other)) break;
      if (!reader.barLine(other, top - 1, columns, false)) {
        // A header line that lost a bar still heads the body under the
        // rule; a line of prose above a header keeps no bar in place.
        const bool headerOfBody = top == y && framed(y + 1) && other.width() > 0;
        if (!keepsFrame(other) && !headerOfBody) break;
        damaged.push_back(top - 1);
      }
      --top;
    }
    if (top == y || top == 0) continue;  // no header, or no line above it to stand for its top
    for (uint32_t h = top; h < y; ++h) {
      other.read(text, h);
      if (std::find(damaged.begin(), damaged.end(), h) != damaged.end()) {
        reader.readMisfit(other, h, columns);
      } else {
        reader.barLine(other, h, columns, true);
      }
    }
    // The body: bar lines, and rules of the same junctions between rows.
    std::vector<uint32_t> rules = {top - 1, y};
    uint32_t bottom = y + 1;
    uint32_t widest = std::max(line.width(), rule.last + 1);
    for (uint32_t h = top; h < y; ++h) widest = std::max(widest, index.lines[h].width);
    while (bottom < lines) {
      other.read(text, bottom);
      if (reader.rule(other, next)) {
        if (next.junctions != rule.junctions) break;
        rules.push_back(bottom);
      } else if (outside(other)) {
        break;
      } else if (!reader.barLine(other, bottom, columns, true)) {
        if (!misfit(other, bottom, bottom + 1)) break;
        reader.readMisfit(other, bottom, columns);
        damaged.push_back(bottom);
      }
      widest = std::max(widest, other.width());
      ++bottom;
    }
    // The last rule closes the body unless lines follow it.
    if (rules.back() != bottom - 1) rules.push_back(bottom);
    // Columns: the junctions, between a left edge (the bar, or the column
    // before the rule) and a right one past the widest line.
    std::vector<uint32_t> edges;
    if (rule.barEnds) {
      edges = columns;
    } else {
      // The column left of the rule stands for the missing edge; a rule
      // from the first column has it in its own first column, which must
      // then be blank on every line (tools indent their text by a space).
      uint32_t left = rule.first;
      if (left > 0) {
        --left;
      } else {
        bool blank = true;
        for (uint32_t h = top; h < bottom && blank; ++h) {
          other.read(text, h);
          blank = h == y || std::find(rules.begin(), rules.end(), h) != rules.end() || other[0] == U' ';
        }
        if (!blank) continue;
      }
      edges.push_back(left);
      edges.insert(edges.end(), rule.junctions.begin(), rule.junctions.end());
      edges.push_back(std::max(widest, rule.last + 1));
    }
    // A junction of the rule a damaged character replaced: a column of
    // bars standing on every line of the frame, header and body, where the
    // rule has none. It parts the columns all the same, and the rule is
    // named. Looked for only where the header line shows such a bar.
    std::vector<uint32_t> lostJunctions;
    if (damaged.empty() && bottom > y + 1) {
      other.read(text, top);
      std::vector<uint32_t> candidates;
      for (uint32_t x = 0; x < other.width(); ++x) {
        // A junction a character lost or added before it moved stands a
        // column from its bars: those lines are read by their bars' order.
        const bool nearJunction = std::any_of(columns.begin(), columns.end(), [&](uint32_t c) {
          return c + 1 >= x && c <= x + 1;
        });
        if (reader.isBar(other[x]) && x > rule.first && x < rule.last && reader.isRuleCharacter(line[x]) &&
            !nearJunction) {
          candidates.push_back(x);
        }
      }
      auto crooked = [&](uint32_t h) {
        return std::any_of(columns.begin(), columns.end(), [&](uint32_t c) { return text.mapColumn(h, c) != c; });
      };
      if (crooked(top)) candidates.clear();
      for (uint32_t h = top + 1; h < bottom && !candidates.empty(); ++h) {
        if (h == y || std::find(rules.begin(), rules.end(), h) != rules.end()) continue;
        if (crooked(h)) candidates.clear();
        other.read(text, h);
        std::erase_if(candidates, [&](uint32_t x) { return !reader.isBar(other[x]); });
      }
      lostJunctions = candidates;
    }
    if (!lostJunctions.empty()) {
      edges.insert(edges.end(), lostJunctions.begin(), lostJunctions.end());
      std::sort(edges.begin(), edges.end());
      damaged.push_back(y);
    }
    if (junctionReplaced) damaged.push_back(y);
    const uint32_t frame = nextFrame++;
    std::sort(damaged.begin(), damaged.end());
    for (uint32_t h : damaged) misfits.push_back({frame, h, MisfitLine::kOffFrame});
    for (size_t r = 0; r + 1 < rules.size(); ++r) {
      for (size_t k = 0; k + 1 < edges.size(); ++k) {
        CellRecord cell;
        cell.border = {edges[k], rules[r], edges[k + 1], rules[r + 1]};
        cell.frame = frame;
        cell.edgesUndrawn = true;
        found.push_back(cell);
      }
    }
    taken.push_back({top - 1, rules.back()});
    for (uint32_t h = top - 1; h <= rules.back() && h < lines; ++h) closed[h] = 1;
    y = bottom;
  }
  // rich's open boxes without a header and without rules between records
  // (MINIMAL and its kin with show_header off) draw no rule: only their
  // bars, ended above by half lines "╷" and below by "╵" in the same
  // columns, which settle the columns as a rule's junctions would. The
  // half lines are no entries of the index: they are read from the bytes
  // right before the first bar line and right after the last.
  auto halfLines = [](const uint8_t* bytes, size_t n, uint8_t half, std::vector<uint32_t>& at) {
    // Spaces and the half line (E2 95 xx), one column each.
    at.clear();
    uint32_t column = 0;
    for (size_t k = 0; k < n;) {
      if (bytes[k] == ' ') {
        ++k;
      } else if (k + 2 < n && bytes[k] == 0xE2 && bytes[k + 1] == 0x95 && bytes[k + 2] == half) {
        at.push_back(column);
        k += 3;
      } else {
        return false;
      }
      ++column;
    }
    return !at.empty();
  };
  constexpr size_t kHalfLineBytes = 1024;
  auto lastLine = [](const uint8_t* bytes, size_t& n) {
    // The line the bytes end with, without its line end.
    while (n > 0 && (bytes[n - 1] == '\n' || bytes[n - 1] == '\r')) --n;
    size_t start = n;
    while (start > 0 && bytes[start - 1] != '\n') --start;
    n -= start;
    return bytes + start;
  };
  std::vector<uint32_t> halves;
  std::vector<uint32_t> ends;
  for (uint32_t y = 1; y + 1 < lines && text.index().boxBorders && text.index().encoding == Encoding::kUtf8; ++y) {
    // (The separator above may end a frame right above, the one below
    // begin one right below: its first line is the upper frame's bottom,
    // its last the lower frame's top.)
    if (closed[y] || index.lines[y - 1].width != 0 || index.lines[y].width == 0) continue;
    size_t n = 0;
    const uint8_t* above = text.bytesBefore(y, kHalfLineBytes, n);
    if (above == nullptr) continue;
    const uint8_t* topLine = lastLine(above, n);
    if (!halfLines(topLine, n, 0xB7, halves)) continue;  // "╷"
    uint32_t bottom = y;
    uint32_t widest = 0;
    bool leftBlank = true;
    // Each column takes text on some line: bars with nothing between them
    // are a drawing's lines.
    std::vector<uint8_t> filled(halves.size() + 1, 0);
    for (; bottom < lines && !closed[bottom] && index.lines[bottom].width != 0; ++bottom) {
      other.read(text, bottom);
      bool straight = other.width() > halves.back();
      for (uint32_t x : halves) straight = straight && reader.isBar(other[x]);
      if (!straight) break;
      widest = std::max(widest, other.width());
      leftBlank = leftBlank && other[0] == U' ';
      size_t k = 0;
      for (uint32_t x = 0; x < other.width(); ++x) {
        while (k < halves.size() && halves[k] < x) ++k;
        if (other[x] != U' ' && (k == halves.size() || halves[k] != x)) filled[k] = 1;
      }
    }
    if (bottom == y || bottom >= lines || index.lines[bottom].width != 0 || !leftBlank) continue;
    const uint8_t* below = text.leadBytes(bottom, kHalfLineBytes, n);
    if (below == nullptr) continue;
    size_t first = 0;
    while (first < n && below[first] != '\n') ++first;
    if (first > 0 && below[first - 1] == '\r') --first;
    if (!halfLines(below, first, 0xB5, ends) || ends != halves) continue;  // "╵"
    if (std::find(filled.begin(), filled.end(), 0) != filled.end()) continue;
    // The blank first column stands for the left edge, the column past the
    // widest line for the right one.
    std::vector<uint32_t> edges = {0};
    edges.insert(edges.end(), halves.begin(), halves.end());
    edges.push_back(std::max(widest, halves.back() + 1));
    const uint32_t frame = nextFrame++;
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
      CellRecord cell;
      cell.border = {edges[k], y - 1, edges[k + 1], bottom};
      cell.frame = frame;
      cell.edgesUndrawn = true;
      found.push_back(cell);
    }
    taken.push_back({y - 1, bottom});
    for (uint32_t h = y - 1; h <= bottom; ++h) closed[h] = 1;
    y = bottom;
  }
  if (found.empty()) return;
  // Closed cells inside an open frame were drawn by its rules between rows.
  std::erase_if(cells, [&](const CellRecord& c) {
    return c.frame == 0 && std::any_of(taken.begin(), taken.end(), [&](const Span& s) {
             return c.border.top >= s.top && c.border.bottom <= s.bottom;
           });
  });
  addCellsInOrder(cells, found);
}

}  // namespace boxlift
