#include "spaced_tables.h"

#include <algorithm>
#include <optional>

#include "text_encoding.h"

namespace boxlift {
namespace {

// Columns `first` to `last`, both inclusive.
struct Run {
  uint32_t first;
  uint32_t last;
};

using Chars = std::vector<char32_t>;

bool isBlank(const Chars& line) {
  return std::all_of(line.begin(), line.end(), [](char32_t c) { return c == U' '; });
}

// The stretches of a line that are not spaces.
std::vector<Run> wordsOf(const Chars& line) {
  std::vector<Run> words;
  for (uint32_t x = 0; x < line.size();) {
    if (line[x] == U' ') {
      ++x;
      continue;
    }
    const uint32_t first = x;
    while (x < line.size() && line[x] != U' ') ++x;
    words.push_back({first, x - 1});
  }
  return words;
}

// A rule: runs of one rule character parted by spaces.
struct Rule {
  char32_t character = 0;
  std::vector<Run> runs;

  Run extent() const { return {runs.front().first, runs.back().last}; }
  bool sameAs(const Rule& other) const {
    if (character != other.character || runs.size() != other.runs.size()) return false;
    for (size_t k = 0; k < runs.size(); ++k) {
      if (runs[k].first != other.runs[k].first || runs[k].last != other.runs[k].last) return false;
    }
    return true;
  }
};

std::optional<Rule> ruleOf(const Chars& line) {
  Rule rule;
  uint32_t count = 0;
  for (uint32_t x = 0; x < line.size(); ++x) {
    const char32_t c = line[x];
    if (c == U' ') continue;
    if (!isSpacedRuleCharacter(c) || (rule.character != 0 && c != rule.character)) return std::nullopt;
    rule.character = c;
    ++count;
    if (!rule.runs.empty() && rule.runs.back().last + 1 == x) {
      rule.runs.back().last = x;
    } else {
      rule.runs.push_back({x, x});
    }
  }
  if (count < 2) return std::nullopt;
  return rule;
}

// Whether `line` is `rule` with one character deleted, inserted or
// replaced: a closing rule a slip of the hand damaged still closes its
// table, whose body would otherwise run on into the prose below.
bool damagedCopyOf(const Chars& line, const Rule& rule) {
  Chars want(rule.runs.back().last + 1, U' ');
  for (const Run& r : rule.runs) std::fill(want.begin() + r.first, want.begin() + r.last + 1, rule.character);
  size_t n = line.size();
  while (n > 0 && line[n - 1] == U' ') --n;
  const size_t m = want.size();
  if (n + 1 < m || m + 1 < n) return false;
  size_t i = 0;
  while (i < n && i < m && line[i] == want[i]) ++i;
  if (i == n && i == m) return true;
  auto same = [&](size_t a, size_t b) {  // line from a, want from b, to their ends
    return n - a == m - b && std::equal(line.begin() + a, line.begin() + n, want.begin() + b);
  };
  return same(i + 1, i + 1) || same(i + 1, i) || same(i, i + 1);
}

// A rule of two runs or more but for one character a slip of the hand put
// in it ("-----#--", "──-────", "---- | ----"), read as though that
// character were the rule's (`asGap` false; only where it stands right
// beside a run) or a space (`asGap`; not inside a run, unless `inside`):
// every other character is one rule character, three of them or more.
std::optional<Rule> ruleWithStray(const Chars& line, bool asGap, bool inside = false) {
  char32_t character = 0;
  uint32_t count = 0;
  char32_t other = 0;
  uint32_t others = 0;
  for (char32_t c : line) {
    if (c == U' ') continue;
    if (character == 0 || c == character) {
      character = c;
      ++count;
    } else if (other == 0 || c == other) {
      other = c;
      ++others;
    } else {
      return std::nullopt;
    }
  }
  if (others > 1 && count == 1) {
    std::swap(character, other);
    std::swap(count, others);
  }
  if (others != 1 || count < 3 || !isSpacedRuleCharacter(character)) return std::nullopt;
  const auto at = static_cast<uint32_t>(std::find(line.begin(), line.end(), other) - line.begin());
  const bool before = at > 0 && line[at - 1] == character;
  const bool after = at + 1 < line.size() && line[at + 1] == character;
  // Inside a run it took a rule character's place (a gap there would part
  // a multiline table's top rule into columns); alone it took a gap's.
  if (asGap ? before && after && !inside : !before && !after) return std::nullopt;
  Chars mended = line;
  mended[at] = asGap ? U' ' : character;
  std::optional<Rule> rule = ruleOf(mended);
  if (!rule || rule->runs.size() < 2) return std::nullopt;
  return rule;
}

// Whether two texts are one character deleted, inserted or replaced apart.
bool oneEditApart(std::u32string_view a, std::u32string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (a.size() == b.size()) return a.substr(i + (i < a.size() ? 1 : 0)) == b.substr(i + (i < b.size() ? 1 : 0));
  return a.substr(i) == b.substr(i + 1);
}

// A rule of one run that a damaged character broke in two with a space
// ("----- ----", where "----------" was drawn), read whole again. Only a
// rule of two runs a single space apart qualifies.
std::optional<Rule> mendedSingleRun(const Rule& rule) {
  if (rule.runs.size() != 2 || rule.runs[1].first != rule.runs[0].last + 2) return std::nullopt;
  Rule whole = rule;
  whole.runs = {{rule.runs[0].first, rule.runs[1].last}};
  return whole;
}

// A rule of "-" under a header cell of an RST table (ruled with "=")
// spanning several columns: each of its runs begins where a column begins
// and ends where one ends.
bool isSpanRule(const Rule& span, const Rule& table) {
  const std::vector<Run>& columns = table.runs;
  if (table.character != U'=' || span.character != U'-') return false;
  for (const Run& r : span.runs) {
    const bool starts = std::any_of(columns.begin(), columns.end(), [&](const Run& c) { return c.first == r.first; });
    const bool ends = std::any_of(columns.begin(), columns.end(), [&](const Run& c) { return c.last == r.last; });
    if (!starts || !ends) return false;
  }
  return true;
}

// The columns each run of a span rule joins, as first and last column.
std::vector<std::pair<size_t, size_t>> spanGroups(const Rule& span, const std::vector<Run>& columns) {
  std::vector<std::pair<size_t, size_t>> groups;
  for (const Run& r : span.runs) {
    size_t first = 0;
    size_t last = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].first == r.first) first = c;
      if (columns[c].last == r.last) last = c;
    }
    groups.push_back({first, last});
  }
  return groups;
}

// A rule of an RST table (ruled with "=") under its last row whose runs
// join some of the table's columns ("==================  ========" under
// three): it closes the table and joins the cells of that row. It reaches
// over the same columns, each of its runs from a column's start to a
// column's end.
bool closesJoined(const Rule& bottom, const Rule& table) {
  if (table.character != U'=' || bottom.character != U'=' || bottom.runs.size() >= table.runs.size()) return false;
  if (bottom.runs.front().first != table.runs.front().first || bottom.runs.back().last != table.runs.back().last) {
    return false;
  }
  Rule span = bottom;
  span.character = U'-';
  return isSpanRule(span, table);
}

// psql's footer under a table: "(1 row)", "(25 rows)".
bool isRowCount(const Chars& line) {
  const std::vector<Run> words = wordsOf(line);
  if (words.size() != 2 || line[words[0].first] != U'(' || line[words[1].last] != U')') return false;
  if (words[0].last == words[0].first) return false;
  for (uint32_t x = words[0].first + 1; x <= words[0].last; ++x) {
    if (line[x] < U'0' || line[x] > U'9') return false;
  }
  std::u32string tail(line.begin() + words[1].first, line.begin() + words[1].last + 1);
  return tail == U"row)" || tail == U"rows)";
}

// psql's footer with one character deleted, inserted or replaced ("(1-row)",
// "(2rows)", "(3 rows"): the end of its table all the same, not a record.
bool isDamagedRowCount(const Chars& line) {
  if (isRowCount(line)) return false;
  const std::vector<Run> words = wordsOf(line);
  if (words.empty() || words.size() > 3) return false;
  const std::u32string text(line.begin() + words.front().first, line.begin() + words.back().last + 1);
  const size_t digits = text.find_first_of(U"0123456789");
  if (digits == std::u32string::npos || digits > 2) return false;
  size_t end = digits;
  while (end < text.size() && text[end] >= U'0' && text[end] <= U'9') ++end;
  std::u32string count(1, U'(');
  count.append(text, digits, end - digits);
  count.append(U" row)");
  if (oneEditApart(text, count)) return true;
  count.insert(count.size() - 1, 1, U's');
  return oneEditApart(text, count);
}

// A prompt at the start of a line: a shell's ("$ ", "> ", "user@host:~$ ",
// "postgres=# ", "sqlite> ") or Python's (">>> ", "... ", "In [1]: ").
// What follows it is a command typed above its output, never a header.
// A prompt is followed by one space, or ends the line: a sign followed by
// a wider gap ("$      Item") heads a column.
bool startsWithPrompt(const Chars& line) {
  const std::vector<Run> words = wordsOf(line);
  if (words.empty()) return false;
  const Run& w = words.front();
  if (words.size() >= 2 && words[1].first != w.last + 2) return false;
  const std::u32string first(line.begin() + w.first, line.begin() + w.last + 1);
  if (first == U"$" || first == U">" || first == U">>>" || first == U"...") return true;
  if (first == U"In" && words.size() >= 2 && line[words[1].first] == U'[' && line[words[1].last] == U':') return true;
  // A longer prompt ends in its sign right after a name or a path; a count
  // such as "50%" or a price such as "US$" next to a digit is no prompt.
  const char32_t sign = first.back();
  if (first.size() < 2 || (sign != U'$' && sign != U'#' && sign != U'>' && sign != U'%')) return false;
  const char32_t before = first[first.size() - 2];
  if (before >= U'0' && before <= U'9') return false;
  return words.size() >= 2 || first.find_first_of(U"@:=") != std::u32string::npos;
}

// A prompt alone on its line, waiting after a command's output. A lone ">"
// may as well be a value (an operator), and a lone "..." rows left out of
// a listing.
bool isLonePrompt(const Chars& line) {
  const std::vector<Run> words = wordsOf(line);
  if (words.size() != 1 || !startsWithPrompt(line)) return false;
  const std::u32string word(line.begin() + words[0].first, line.begin() + words[0].last + 1);
  return word != U">" && word != U"...";
}

// A line that reads as prose: one that introduces what follows ("Output:",
// "The result is:") or a sentence of a few words.
bool isSentence(const Chars& line) {
  const std::vector<Run> words = wordsOf(line);
  if (words.empty()) return false;
  const char32_t end = line[words.back().last];
  if (end == U':') return true;
  return words.size() >= 3 && (end == U'.' || end == U'!' || end == U'?');
}

// How a line's words stand to a table's columns.
enum class Fit { kInColumns, kInGap, kOutside };

// The column a word belongs to: the first one its columns overlap; a word
// in a gap belongs to the column right of it (and is a misfit).
size_t columnOf(const Run& word, const std::vector<Run>& columns, bool& inGap) {
  inGap = false;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (word.first <= columns[k].last && word.last >= columns[k].first) return k;
    if (columns[k].first > word.last) {
      inGap = true;
      return k;
    }
  }
  inGap = true;
  return columns.size() - 1;
}

// psql's marks of a wrapped value and of a line break in one.
// Which of psql's marks a table may hold: its ASCII linestyle marks with
// "+" and ".", its Unicode one with "\u21B5" and "\u2026"; under a rule of
// "\u2500" a "." or "+" is text (a decimal point) whatever gap it stands in.
enum class MarkSet { kAny, kUnicode };

bool isContinuationMark(char32_t c, MarkSet set = MarkSet::kAny) {
  const bool unicode = c == U'\u21B5' || c == U'\u2026';
  return unicode || (set == MarkSet::kAny && (c == U'+' || c == U'.'));
}

// psql marks a continued value of the last column in the column after it.
bool isTrailingMark(const Chars& line, const Run& w, const std::vector<Run>& columns, MarkSet set = MarkSet::kAny) {
  return w.first == w.last && w.first == columns.back().last + 1 && isContinuationMark(line[w.first], set);
}

// psql marks a continued value in the one column between two columns:
// the mark stands on the border, and the words beside it are apart.
Chars withoutGapMarks(const Chars& line, const std::vector<Run>& columns, MarkSet set = MarkSet::kAny) {
  Chars l = line;
  bool narrowGaps = true;
  for (size_t k = 0; k + 1 < columns.size(); ++k) {
    const uint32_t gap = columns[k].last + 1;
    narrowGaps = narrowGaps && columns[k + 1].first == gap + 1;
    if (columns[k + 1].first == gap + 1 && gap < l.size() && isContinuationMark(l[gap], set)) l[gap] = U' ';
  }
  // After the last column too, right behind its text, in psql's layout.
  const uint32_t after = columns.back().last + 1;
  if (narrowGaps && after < l.size() && isContinuationMark(l[after], set)) l[after] = U' ';
  return l;
}

// A word of a line and the column it belongs to.
struct PlacedWord {
  Run word;
  size_t column;
  bool inGap;  // it stands in a gap and goes on no column's text
};

// The words of a line (psql's marks left out) and their columns. A word in
// a gap goes on the text of the column beside it that it is one space from
// (a phrase written past its column's run); one apart from both stays in
// the gap, and is counted to the column right of it.
std::vector<PlacedWord> placeWords(const Chars& original, const std::vector<Run>& columns, bool marks = true,
                                   MarkSet set = MarkSet::kAny) {
  const Chars line = marks ? withoutGapMarks(original, columns, set) : original;
  std::vector<PlacedWord> placed;
  for (const Run& w : wordsOf(line)) {
    if (marks && isTrailingMark(line, w, columns, set)) continue;
    bool inGap = false;
    const size_t k = columnOf(w, columns, inGap);
    placed.push_back({w, k, inGap});
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    PlacedWord& p = placed[i];
    if (!p.inGap) continue;
    // Past the last column, the word goes on that column's text (it runs
    // past its rule).
    const bool past = p.word.first > columns.back().last;
    if (i > 0 && placed[i - 1].word.last + 2 == p.word.first && !placed[i - 1].inGap &&
        placed[i - 1].column + (past ? 0 : 1) == p.column) {
      p.column = placed[i - 1].column;
      p.inGap = false;
    }
  }
  for (size_t i = placed.size(); i-- > 0;) {
    PlacedWord& p = placed[i];
    if (!p.inGap) continue;
    if (i + 1 < placed.size() && p.word.last + 2 == placed[i + 1].word.first && !placed[i + 1].inGap &&
        placed[i + 1].column == p.column) {
      p.inGap = false;
    }
  }
  return placed;
}

Fit fitOf(const Chars& original, const std::vector<Run>& columns) {
  Fit fit = Fit::kInColumns;
  for (const PlacedWord& p : placeWords(original, columns)) {
    if (p.word.last < columns.front().first || p.word.first > columns.back().last) return Fit::kOutside;
    if (p.inGap) fit = Fit::kInGap;
  }
  return fit;
}

// The text of each column in a line: from the first column of its first
// word to the last of its last, or nothing (first past last). False when a
// word stands in a gap.
bool columnSpans(const Chars& line, const std::vector<Run>& columns, std::vector<Run>& spans) {
  spans.assign(columns.size(), Run{UINT32_MAX, 0});
  for (const PlacedWord& p : placeWords(line, columns)) {
    if (p.inGap) return false;
    spans[p.column].first = std::min(spans[p.column].first, p.word.first);
    spans[p.column].last = std::max(spans[p.column].last, p.word.last);
  }
  return true;
}

// Whether a line above a header line goes on the header: the text of each
// of its columns lies in the column and starts where the text below it
// starts, ends where it ends, or is centred over it or over the column, as
// a tool lays out the lines of a header cell. A line of prose above a table
// seldom is.
bool headerLineOver(const Chars& upper, const Chars& lower, const std::vector<Run>& columns) {
  std::vector<Run> above;
  std::vector<Run> below;
  if (!columnSpans(upper, columns, above)) return false;
  columnSpans(lower, columns, below);
  for (size_t k = 0; k < columns.size(); ++k) {
    const Run& p = above[k];
    const Run& c = columns[k];
    const Run& b = below[k];
    if (p.first == UINT32_MAX) continue;
    // Only the last column's text may run on past its rule.
    if (p.first < c.first || (p.last > c.last && k + 1 != columns.size())) return false;
    auto centredOver = [&](const Run& r) {
      const int64_t d = int64_t{p.first} + p.last - r.first - r.last;
      return d >= -1 && d <= 1;
    };
    const bool aligned = p.first == c.first || p.last == c.last || centredOver(c) ||
                         (b.first != UINT32_MAX && (p.first == b.first || p.last == b.last || centredOver(b)));
    if (!aligned) return false;
  }
  return true;
}

// Whether the text of each column of a line lies within its run, flush
// with its left or right end or centred in it, as a tool lays out a
// record; prose that happens to fit the columns seldom does.
bool laidOutInColumns(const Chars& line, const std::vector<Run>& columns) {
  std::vector<Run> spans(columns.size(), Run{UINT32_MAX, 0});
  for (const PlacedWord& p : placeWords(line, columns)) {
    if (p.inGap) return false;
    spans[p.column].first = std::min(spans[p.column].first, p.word.first);
    spans[p.column].last = std::max(spans[p.column].last, p.word.last);
  }
  for (size_t k = 0; k < columns.size(); ++k) {
    const Run& s = spans[k];
    const Run& c = columns[k];
    if (s.first == UINT32_MAX) continue;
    if (s.first < c.first || s.last > c.last) return false;
    const int64_t before = int64_t{s.first} - c.first;
    const int64_t after = int64_t{c.last} - s.last;
    if (before != 0 && after != 0 && (before - after > 1 || after - before > 1)) return false;
  }
  return true;
}

// Whether a line is a record laid out in the columns but for the last
// column's text running past its rule: a value wider than the rule, which
// widens the last column. Prose that runs on past a table is not laid out
// in its columns.
bool overflowsLastColumn(const Chars& line, const std::vector<Run>& columns) {
  std::vector<Run> wider = columns;
  uint32_t end = static_cast<uint32_t>(line.size());
  while (end > 0 && line[end - 1] == U' ') --end;
  if (end == 0 || end - 1 <= columns.back().last) return false;
  for (const PlacedWord& p : placeWords(line, columns)) {
    if (p.inGap || p.word.last < columns.front().first) return false;
  }
  wider.back().last = end - 1;
  return laidOutInColumns(line, wider);
}

// The columns a line has text in, as a bit per column (the first 64).
uint64_t columnsWithText(const Chars& line, const std::vector<Run>& columns) {
  uint64_t bits = 0;
  for (const PlacedWord& p : placeWords(line, columns)) {
    if (p.column < 64) bits |= uint64_t{1} << p.column;
  }
  return bits;
}

int columnCount(uint64_t bits) { return __builtin_popcountll(bits); }

// One table found: its columns, the lines of its borders (top, rules
// between rows, bottom) and which rows are joined header cells.
struct Layout {
  std::vector<Run> columns;
  std::vector<uint32_t> borders;
  // Per band (between borders k and k + 1): the groups of columns that
  // make one cell each, as first and last column; empty for one cell per
  // column.
  std::vector<std::vector<std::pair<size_t, size_t>>> groups;
  uint32_t headerRule = UINT32_MAX;
  // A table whose columns are parted by gaps of spaces (rich): where the
  // border between columns k and k + 1 stands in the gap.
  std::vector<uint32_t> gapBorders;
  // How its body's lines fall into records.
  enum class Records {
    kByLines,        // one per line, but where psql marks a continued value
    kByBands,        // one per band (rows parted by blank lines or rules)
    kByFirstColumn,  // RST: a line whose first column is blank continues
    kByEvidence,     // rich: as the records pass weighs them
  } records = Records::kByLines;
  // psql's layout (its row count under the table, or its Unicode rule):
  // a mark in a one-column gap or after the last column is psql's, and
  // stands on the border. Elsewhere such a character is text.
  bool psqlMarks = false;
  // Under a rule of "\u2500" only psql's Unicode marks are marks.
  bool unicodeMarks = false;
  // The outer edges, where a rule shows them (rich's covers the padding of
  // either end column); else they follow from the columns. -1 stands for
  // the column before the first.
  std::optional<int64_t> leftEdge;
  std::optional<int64_t> rightEdge;
  // The line of the top edge is one kept out of the header (a title, a
  // prompt, a sentence); the line of the bottom edge is psql's row count.
  bool topApart = false;
  bool bottomApart = false;
  // Rows that go on the table though their text stands a column off its
  // columns' (a damaged line): named.
  std::vector<uint32_t> shiftedRows;
  // Lines under the table that look like its rows but fit none of its
  // columns: kept out of it, named.
  std::vector<uint32_t> strayRows;
  // The line under the body that is psql's count of rows but for one
  // character: it ends the table, and is named.
  uint32_t damagedCount = UINT32_MAX;
};

// Whether `top` is a multiline table's top rule over the columns of its
// header rule `rule`: one run of the same character from the first
// column's start to the last column's end or beyond. A character lost at
// either end (a rule one shorter than the others) still covers them.
bool coversColumns(const Rule& top, const Rule& rule) {
  if (top.runs.size() != 1 || top.character != rule.character) return false;
  const Run& t = top.runs[0];
  const uint32_t first = rule.runs.front().first;
  return t.first + 1 >= first && t.first <= first + 1 && t.last + 1 >= rule.runs.back().last;
}

// A line that is a multiline table's top rule over the columns of `rule`
// but for one character a slip of the hand put in it, read as that rule:
// every character but one is the rule's, and they span the columns from
// the first one's start (or the column before or after it, where a
// character was deleted or inserted left of the rest).
std::optional<Rule> damagedSingleRun(const Chars& line, const Rule& rule) {
  if (rule.runs.size() < 2) return std::nullopt;
  uint32_t first = 0;
  while (first < line.size() && line[first] == U' ') ++first;
  uint32_t last = static_cast<uint32_t>(line.size());
  while (last > first && line[last - 1] == U' ') --last;
  if (last <= first + 2) return std::nullopt;
  --last;
  // The stray character may stand at either end, apart from the rule.
  uint32_t others = 0;
  while (first < last && line[first] != rule.character) others += line[first++] != U' ' ? 1 : 0;
  while (last > first && line[last] != rule.character) others += line[last--] != U' ' ? 1 : 0;
  for (uint32_t x = first; x <= last; ++x) others += line[x] != rule.character ? 1 : 0;
  if (others != 1 || last <= first + 2) return std::nullopt;
  const uint32_t start = rule.runs.front().first;
  if (first + 1 < start || first > start + 1 || last + 1 < rule.runs.back().last) return std::nullopt;
  Rule whole;
  whole.character = rule.character;
  whole.runs = {{start, std::max(last, rule.runs.back().last)}};
  return whole;
}

// How a line stands to the columns of a table parted by gaps of spaces.
enum class RowFit { kNone, kRow, kShifted };

// Whether a line is a row of a table whose columns are parted by gaps of
// spaces only, `seen` marking the columns (of the table's `extent`) where
// the lines above it hold text: each stretch of its text (words parted by
// one space) lies within the extent, starts where a column's text starts or
// ends where it ends, or is centred in it (a value wider than those above
// runs on to the right of its column, but not into the gap before the
// next), and two columns or more hold text. kShifted: so but for stretches
// one column off, as a character deleted or inserted before them leaves
// them.
RowFit rowInColumns(const Chars& line, const Run& extent, const std::vector<uint8_t>& seen) {
  std::vector<Run> columns;
  for (uint32_t x = extent.first; x <= extent.last;) {
    if (!seen[x]) {
      ++x;
      continue;
    }
    const uint32_t first = x;
    // A column's text: runs of text parted by one space at most.
    while (x <= extent.last && (seen[x] || (x + 1 <= extent.last && seen[x + 1] && x > first))) ++x;
    columns.push_back({first, x - 1});
  }
  if (columns.size() < 2) return RowFit::kNone;
  uint32_t end = static_cast<uint32_t>(line.size());
  while (end > 0 && line[end - 1] == U' ') --end;
  std::vector<uint8_t> filled(columns.size(), 0);
  bool shifted = false;
  for (uint32_t x = 0; x < end;) {
    if (line[x] == U' ') {
      ++x;
      continue;
    }
    const uint32_t first = x;
    while (x < end && (line[x] != U' ' || (x + 1 < end && line[x + 1] != U' '))) ++x;
    const uint32_t last = x - 1;
    if (first < extent.first || last > extent.last) return RowFit::kNone;
    // Its column: the one it overlaps, else the nearest one left of it (or
    // the first, one column off its start).
    size_t k = 0;
    while (k < columns.size() && columns[k].last < first) ++k;
    if (k == columns.size() || columns[k].first > last + 1) {
      if (k == 0) return RowFit::kNone;
      --k;
    }
    if (filled[k]) return RowFit::kNone;
    filled[k] = 1;
    const Run& c = columns[k];
    const uint32_t lowest = k > 0 ? columns[k - 1].last + 3 : extent.first;
    const uint32_t highest = k + 1 < columns.size() ? columns[k + 1].first - 3 : extent.last;
    if (first < lowest || last > highest) return RowFit::kNone;
    const int64_t off = int64_t{first} + last - c.first - c.last;
    if (first == c.first || last == c.last || (off >= -1 && off <= 1)) continue;
    if (first + 1 != c.first && first != c.first + 1 && last + 1 != c.last && last != c.last + 1) return RowFit::kNone;
    shifted = true;
  }
  if (std::count(filled.begin(), filled.end(), 1) < 2) return RowFit::kNone;
  return shifted ? RowFit::kShifted : RowFit::kRow;
}

class Reader {
 public:
  Reader(SourceText& text, std::vector<uint8_t>& taken) : text_(text), taken_(taken) {}

  const Chars& line(uint32_t y) {
    if (y == cachedLine_) return cached_;
    read(y, cached_);
    cachedLine_ = y;
    return cached_;
  }

  void read(uint32_t y, Chars& out) {
    const uint32_t width = text_.index().lines[y].width;
    out.assign(width, U' ');
    for (uint32_t x = 0; x < width;) {
      uint32_t count = 0;
      const char32_t* run = text_.span(x, y, count);
      std::copy(run, run + std::min(count, width - x), out.begin() + x);
      x += count;
    }
    for (char32_t& c : out) {
      if (c == kWideTail) c = U'\x01';  // not a space: part of its wide character
      // A tab's columns read as spaces; so does the end of the source, which
      // takes a column of the last line.
      if (c == U'\t' || c == kEndOfSource) c = U' ';
    }
  }

  // The index's lines, less the separator that may close it after a last
  // table line: it stands for nothing after the source's end.
  uint32_t lines() const {
    const LineIndex& index = text_.index();
    return index.lineCount() - (index.trailingSeparator ? 1 : 0);
  }
  bool free(uint32_t y) const { return y < lines() && !taken_[y]; }
  bool blankAt(uint32_t y) { return !free(y) || isBlank(line(y)); }

  // A table whose rule at line y has two or more runs.
  std::optional<Layout> ruled(uint32_t y, const Rule& rule);
  // A table whose rule at line y is one unbroken run of box-drawing lines.
  std::optional<Layout> unbroken(uint32_t y, const Rule& rule);
  // What the lines `from` to `to` - 1 hold in the columns of `rule`: text
  // other than comments, and a line of it laid out in the columns.
  struct Cells {
    bool text = false;
    bool laidOut = false;
  };
  Cells cellsIn(uint32_t from, uint32_t to, const Rule& rule);
  // The line after the rows right under the rule at line y when they look
  // like a table's (two or more, each laid out in the rule's columns with
  // text in two of them, no comment among them), else y.
  uint32_t rowsUnder(uint32_t y, const Rule& rule);
  // Gives each body band of an RST table of `layout` (ruled by `rule`)
  // whose rule below joins columns (a span rule of "-", or a bottom rule
  // of fewer runs) one cell per run of that rule, when the band is one row.
  void joinBodyRows(Layout& layout, const Rule& rule);
  // A table's header line and records around the rule at line y that made
  // no table (a damaged character moved, split or joined its runs): the
  // line right above and the one right below each hold text, no comment,
  // in two of the rule's columns or more. Then `first` is the header line
  // and `end` the line after the text under the rule (up to a blank line
  // or another rule); else both stay as they are.
  void brokenTableAround(uint32_t y, const Rule& rule, uint32_t& first, uint32_t& end);
  // Whether a column of `layout` holds two columns' text: on every line
  // with text in it, header and body, the same column inside its run is a
  // space with text on either side within the run. A gap of the rule a
  // damaged character filled (or a rule drawn unbroken by mistake); a
  // value of several words lines up so on every line of a table by chance
  // only.
  bool joinedColumns(const Layout& layout);

 private:
  // The body from line `from` down to a rule like `closing` (the same runs,
  // or, for `multiline`, one run over the same extent), which it returns;
  // blank lines are allowed but for two in a row. Fails on a line outside
  // the columns.
  std::optional<uint32_t> closedBody(uint32_t from, const Rule& closing, bool multiline, uint64_t& columnsSeen);
  // The body from line `from` down to a blank line, a line outside the
  // columns or psql's row count: returns the line after it.
  uint32_t openBody(uint32_t from, const std::vector<Run>& columns, uint64_t& columnsSeen);
  // The blank lines that part the rows between lines `top` and `bottom`:
  // the first of each run of blank lines between two lines of text.
  std::vector<uint32_t> rowsByBlankLines(uint32_t top, uint32_t bottom);
  // Whether lines `from` to `end` - 1, in columns parted by gaps of one
  // column, show psql's marks where no row count under them does: a line
  // break or wrap mark right after the last column, ending its line, on a
  // line whose next line goes on with its first column blank. (A mark in a
  // gap could be the start of the value beside it: that one alone tells
  // nothing.)
  bool psqlMarked(uint32_t from, uint32_t end, const std::vector<Run>& columns);
  // The blank lines that part the records of an open body from line `top`
  // + 1 to `bottom` - 1 where sqlite3 parts them so: when a value holds a
  // line break, every record is followed by one blank line. Empty unless
  // every run of blank lines inside is one line and some record takes
  // several lines.
  std::vector<uint32_t> recordsParted(uint32_t top, uint32_t bottom);

  SourceText& text_;
  std::vector<uint8_t>& taken_;
  Chars cached_;
  uint32_t cachedLine_ = UINT32_MAX;
};

std::optional<uint32_t> Reader::closedBody(uint32_t from, const Rule& closing, bool multiline,
                                           uint64_t& columnsSeen) {
  const std::vector<Run>& columns = closing.runs;
  constexpr uint32_t kStrayLines = 1;
  uint32_t strays = 0;
  uint32_t blanks = 0;
  for (uint32_t k = from; free(k); ++k) {
    const Chars& l = line(k);
    if (isBlank(l)) {
      if (++blanks == 2) return std::nullopt;
      continue;
    }
    blanks = 0;
    if (const std::optional<Rule> r = ruleOf(l)) {
      if (multiline ? (r->runs.size() == 1 && r->character == closing.character &&
                       r->runs[0].first == columns.front().first && r->runs[0].last >= columns.back().last)
                    : r->sameAs(closing) || closesJoined(*r, closing)) {
        return k;
      }
    }
    if (damagedCopyOf(l, closing)) return k;
    // The closing rule bounds the body, so a line reaching past the
    // columns ends nothing when it is a record whose last value runs past
    // its rule (as RST allows), or the one line a stray character put out:
    // its words go to the column beside them, and a word apart from every
    // column is named. More such lines are prose, not a table's body (and
    // a walk through them to a distant rule would cost a document of
    // rules their number times its size).
    if (fitOf(l, columns) == Fit::kOutside && !overflowsLastColumn(l, columns) && ++strays > kStrayLines) {
      return std::nullopt;
    }
    columnsSeen |= columnsWithText(l, columns);
  }
  return std::nullopt;
}

// How the text lines from..to-1 stand to a rule: whether one is laid out
// in its columns, and whether any is more than a comment behind the rule's
// first run. SQL, Lua and Ada rule their comment banners with "-- -----",
// and a line of text there reads "-- text", the comment sign standing
// where the first run does.
Reader::Cells Reader::cellsIn(uint32_t from, uint32_t to, const Rule& rule) {
  const Run& first = rule.runs.front();
  Cells cells;
  for (uint32_t k = from; k < to; ++k) {
    const Chars& l = line(k);
    if (isBlank(l) || ruleOf(l)) continue;
    const Run word = wordsOf(l).front();
    const bool comment = word.first == first.first && word.last == first.last &&
                         std::all_of(l.begin() + first.first, l.begin() + first.last + 1,
                                     [&](char32_t c) { return c == rule.character; });
    if (comment) continue;
    cells.text = true;
    cells.laidOut = cells.laidOut || laidOutInColumns(l, rule.runs) || overflowsLastColumn(l, rule.runs);
  }
  return cells;
}

uint32_t Reader::rowsUnder(uint32_t y, const Rule& rule) {
  if (rule.runs.size() < 2 || std::all_of(rule.runs.begin(), rule.runs.end(), [](const Run& r) { return r.first == r.last; })) {
    return y;
  }
  uint32_t k = y + 1;
  for (; free(k) && !isBlank(line(k)) && !ruleOf(line(k)); ++k) {
    const Chars& l = line(k);
    if (!laidOutInColumns(l, rule.runs) || columnCount(columnsWithText(l, rule.runs)) < 2) return y;
    if (!cellsIn(k, k + 1, rule).text) return y;
  }
  return k - y - 1 >= 2 ? k : y;
}

void Reader::brokenTableAround(uint32_t y, const Rule& rule, uint32_t& first, uint32_t& end) {
  const auto wide = std::count_if(rule.runs.begin(), rule.runs.end(), [](const Run& r) { return r.last > r.first; });
  if (rule.runs.size() < 2 || wide < 2) return;
  // Every word starts in a column, or a column before it (a run a
  // damaged character moved): a sentence runs on across the gaps.
  auto inColumns = [&](uint32_t k) {
    if (!free(k) || isBlank(line(k)) || ruleOf(line(k))) return false;
    const Chars& l = line(k);
    for (const Run& w : wordsOf(l)) {
      const bool starts = std::any_of(rule.runs.begin(), rule.runs.end(),
                                      [&](const Run& c) { return w.first + 1 >= c.first && w.first <= c.last; });
      if (!starts) return false;
    }
    return columnCount(columnsWithText(l, rule.runs)) >= 2 && cellsIn(k, k + 1, rule).text;
  };
  if (y == 0 || !inColumns(y - 1) || !inColumns(y + 1)) return;
  uint32_t k = y + 1;
  while (free(k) && !isBlank(line(k)) && !ruleOf(line(k))) ++k;
  first = y - 1;
  end = k;
}

bool Reader::joinedColumns(const Layout& layout) {
  const uint32_t top = layout.borders.front() + 1;
  const uint32_t bottom = layout.borders.back();
  for (const Run& run : layout.columns) {
    if (run.last < run.first + 2) continue;
    // Per column inside the run: still a blank with text on either side on
    // every line looked at so far.
    std::vector<uint8_t> parts(run.last - run.first + 1, 1);
    parts.front() = parts.back() = 0;
    uint32_t lines = 0;
    bool header = false;
    for (uint32_t k = top; k < bottom && k < this->lines(); ++k) {
      if (std::binary_search(layout.borders.begin(), layout.borders.end(), k)) continue;
      const Chars& l = line(k);
      auto at = [&](uint32_t x) { return x < l.size() ? l[x] : U' '; };
      bool any = false;
      for (uint32_t x = run.first; x <= run.last; ++x) any = any || at(x) != U' ';
      if (!any) continue;
      ++lines;
      header = header || k < layout.headerRule;
      // Text left of x within the run, and right of it.
      uint32_t firstText = run.last + 1;
      uint32_t lastText = run.first;
      for (uint32_t x = run.first; x <= run.last; ++x) {
        if (at(x) == U' ') continue;
        firstText = std::min(firstText, x);
        lastText = x;
      }
      for (uint32_t x = run.first + 1; x < run.last; ++x) {
        uint8_t& p = parts[x - run.first];
        p = p && at(x) == U' ' && firstText < x && lastText > x;
      }
    }
    if (lines >= 2 && header && std::any_of(parts.begin(), parts.end(), [](uint8_t p) { return p != 0; })) return true;
  }
  return false;
}

std::vector<uint32_t> Reader::rowsByBlankLines(uint32_t top, uint32_t bottom) {
  std::vector<uint32_t> parts;
  uint32_t lastText = top;
  for (uint32_t k = top + 1; k < bottom; ++k) {
    if (!isBlank(line(k))) lastText = k;
  }
  for (uint32_t k = top + 2; k < lastText; ++k) {
    if (isBlank(line(k)) && !isBlank(line(k - 1))) parts.push_back(k);
  }
  return parts;
}

bool Reader::psqlMarked(uint32_t from, uint32_t end, const std::vector<Run>& columns) {
  for (size_t k = 0; k + 1 < columns.size(); ++k) {
    if (columns[k + 1].first != columns[k].last + 2) return false;
  }
  for (uint32_t y = from; y + 1 < end; ++y) {
    {
      // (The next line first: line() keeps one line at a time.)
      const Chars& next = line(y + 1);
      if (isBlank(next) || (columnsWithText(next, columns) & 1) != 0) continue;
    }
    const Chars& l = line(y);
    const uint32_t after = columns.back().last + 1;
    if (after + 1 == l.size() && isContinuationMark(l[after])) return true;
  }
  return false;
}

std::vector<uint32_t> Reader::recordsParted(uint32_t top, uint32_t bottom) {
  std::vector<uint32_t> parts = rowsByBlankLines(top, bottom);
  if (parts.empty()) return parts;
  bool tall = false;
  uint32_t from = top + 1;
  for (size_t k = 0; k <= parts.size(); ++k) {
    const uint32_t to = k < parts.size() ? parts[k] : bottom;
    if (k < parts.size() && isBlank(line(to + 1))) return {};  // two blank lines in a row
    uint32_t textLines = 0;
    for (uint32_t y = from; y < to; ++y) textLines += isBlank(line(y)) ? 0 : 1;
    tall = tall || textLines > 1;
    from = to + 1;
  }
  return tall ? parts : std::vector<uint32_t>{};
}

uint32_t Reader::openBody(uint32_t from, const std::vector<Run>& columns, uint64_t& columnsSeen) {
  // A blank line is a record of empty values when a record with text in
  // two columns follows it, and no table's header.
  auto recordAfterBlank = [&](uint32_t k) {
    if (!free(k + 1) || isBlank(line(k + 1))) return false;
    const Chars& next = line(k + 1);
    if (isRowCount(next) || ruleOf(next) || fitOf(next, columns) != Fit::kInColumns) return false;
    if (columnCount(columnsWithText(next, columns)) < 2 || !laidOutInColumns(next, columns)) return false;
    return !free(k + 2) || !ruleOf(line(k + 2));
  };
  // The line after entry k is a record laid out in the columns.
  auto recordFollows = [&](uint32_t k) {
    if (!free(k + 1) || isBlank(line(k + 1))) return false;
    const Chars& next = line(k + 1);
    return !isRowCount(next) && !ruleOf(next) && fitOf(next, columns) == Fit::kInColumns &&
           columnCount(columnsWithText(next, columns)) >= 2 && laidOutInColumns(next, columns);
  };
  uint32_t k = from;
  for (; free(k); ++k) {
    const Chars& l = line(k);
    if (isBlank(l)) {
      if (recordAfterBlank(k)) continue;
      break;
    }
    if (isRowCount(l) || isDamagedRowCount(l) || isLonePrompt(l) || ruleOf(l)) break;
    // A line reaching out of the columns ends the body, unless it is a
    // record whose last value runs past its rule, or the body goes on
    // right under it (a stray character put it out): then its words go to
    // the columns nearest, a word apart from them named.
    if (fitOf(l, columns) == Fit::kOutside && !overflowsLastColumn(l, columns) && !recordFollows(k)) break;
    columnsSeen |= columnsWithText(l, columns);
  }
  return k;
}

std::optional<Layout> Reader::ruled(uint32_t y, const Rule& rule) {
  const std::vector<Run>& columns = rule.runs;
  // Runs of a single character each are a spaced-out horizontal rule of
  // prose ("- - -"), not columns.
  if (std::all_of(columns.begin(), columns.end(), [](const Run& r) { return r.first == r.last; })) {
    return std::nullopt;
  }
  Layout layout;
  layout.columns = columns;
  // The header: lines right above the rule that stand in its columns, up to
  // a blank line or a rule above them.
  std::vector<uint32_t> header;
  std::vector<uint32_t> spanRules;
  std::optional<Rule> top;
  uint32_t topLine = 0;
  // The line above the header was kept out of it.
  bool refusedAbove = false;
  for (uint32_t k = y; k > 1;) {
    --k;
    if (blankAt(k)) break;
    const Chars& l = line(k);
    if (std::optional<Rule> r = ruleOf(l)) {
      if (isSpanRule(*r, rule)) {
        spanRules.push_back(k);
        header.push_back(k);
        continue;
      }
      top = r;
      topLine = k;
      // A multiline table's top rule broken by a space is still one run.
      if (const std::optional<Rule> whole = mendedSingleRun(*r); whole && coversColumns(*whole, rule)) top = whole;
      break;
    }
    // A top rule with one character damaged: an RST table's copy of its
    // header rule, or a multiline table's one run.
    if (damagedCopyOf(l, rule)) {
      top = rule;
      topLine = k;
      break;
    }
    if (const std::optional<Rule> whole = damagedSingleRun(l, rule)) {
      top = whole;
      topLine = k;
      break;
    }
    // A command typed over its output, or a line introducing the table
    // ("Output:"), is never its header; a header line whose names end in
    // colons ("Name:  Value:") is laid out in two columns or more.
    const bool introduces =
        isSentence(l) && (columnCount(columnsWithText(l, columns)) < 2 || !laidOutInColumns(l, columns));
    if (startsWithPrompt(l) || introduces) {
      refusedAbove = true;
      break;
    }
    if (fitOf(l, columns) != Fit::kInColumns) break;
    header.push_back(k);
  }
  // Span rules only part header rows of a table with a top rule.
  while (!header.empty() && !spanRules.empty() && header.back() == spanRules.back()) {
    header.pop_back();
    spanRules.pop_back();
  }
  // Without a top rule nothing closes the header: the lines above the one
  // right over the rule go on it only when laid out in its columns.
  if (!top) {
    for (size_t h = 1; h < header.size(); ++h) {
      const Chars upper = line(header[h]);
      if (!headerLineOver(upper, line(header[h - 1]), columns)) {
        header.resize(h);
        refusedAbove = true;
        break;
      }
    }
  }
  std::reverse(header.begin(), header.end());
  std::reverse(spanRules.begin(), spanRules.end());
  uint64_t headerColumns = 0;
  uint64_t bodyColumns = 0;
  if (header.empty()) {
    // A top rule: a table without a header closed by the same rule, or an
    // RST table whose header rule is the second such rule and whose body
    // ends at the third.
    if (!refusedAbove && !blankAt(y - 1) && !ruleOf(line(y - 1))) return std::nullopt;
    std::optional<uint32_t> second = closedBody(y + 1, rule, false, bodyColumns);
    if (!second || *second == y + 1) return std::nullopt;
    layout.borders = {y};
    uint64_t more = 0;
    std::optional<uint32_t> third;
    // (Pandoc's tables without a header end at their second rule.)
    if (rule.character == U'=' && !blankAt(*second + 1)) third = closedBody(*second + 1, rule, false, more);
    // Span rules in a header between the first two rules.
    std::vector<uint32_t> spans;
    if (third) {
      for (uint32_t k = y + 1; k < *second; ++k) {
        if (std::optional<Rule> r = ruleOf(line(k)); r && isSpanRule(*r, rule)) spans.push_back(k);
      }
      layout.borders.insert(layout.borders.end(), spans.begin(), spans.end());
      layout.headerRule = *second;
      layout.borders.push_back(*second);
      headerColumns = bodyColumns;
      bodyColumns = more;
      layout.borders.push_back(*third);
    } else {
      layout.borders.push_back(*second);
    }
    // Text in one column only makes a table where RST rules close it with
    // the same rule of "=" (docutils reads its other cells as empty).
    const bool closedRst = rule.character == U'=' && ruleOf(line(layout.borders.back()))->sameAs(rule);
    if (columnCount(headerColumns | bodyColumns) < (closedRst ? 1 : 2)) return std::nullopt;
    // A rule over comments alone ("-- text" under "-- -----") is prose.
    Cells cells = cellsIn(y + 1, layout.borders.back(), rule);
    // A row the bottom rule joins is laid out in that rule's columns.
    if (const std::optional<Rule> under = ruleOf(line(layout.borders.back()));
        cells.text && !cells.laidOut && closesJoined(*under, rule)) {
      cells.laidOut = cellsIn(layout.borders[layout.borders.size() - 2] + 1, layout.borders.back(), *under).laidOut;
    }
    if (!cells.text || !cells.laidOut) return std::nullopt;
    // An RST table may part its body's rows by rules of "-".
    if (rule.character == U'=') {
      layout.records = Layout::Records::kByFirstColumn;
      const uint32_t bodyTop = layout.borders[layout.borders.size() - 2];
      std::vector<uint32_t> parts;
      for (uint32_t k = bodyTop + 1; k < layout.borders.back(); ++k) {
        if (std::optional<Rule> r = ruleOf(line(k)); r && isSpanRule(*r, rule)) parts.push_back(k);
      }
      layout.borders.insert(layout.borders.end() - 1, parts.begin(), parts.end());
    }
    // Pandoc's multiline tables part their rows by blank lines; an RST
    // table's blank lines are no rows.
    if (rule.character == U'-') {
      const uint32_t bodyTop = layout.borders[layout.borders.size() - 2];
      const std::vector<uint32_t> parts = rowsByBlankLines(bodyTop, layout.borders.back());
      layout.borders.insert(layout.borders.end() - 1, parts.begin(), parts.end());
      if (!parts.empty()) layout.records = Layout::Records::kByBands;
    }
    layout.groups.resize(layout.borders.size() - 1);
    // The band above span rule b: one cell per run of that rule.
    for (size_t b = 0; b < spans.size(); ++b) layout.groups[b] = spanGroups(*ruleOf(line(spans[b])), columns);
    joinBodyRows(layout, rule);
    return layout;
  }
  for (uint32_t k : header) {
    if (std::find(spanRules.begin(), spanRules.end(), k) == spanRules.end()) {
      headerColumns |= columnsWithText(line(k), columns);
    }
  }
  // A header may name one column only: the body must then fill another.
  if (headerColumns == 0) return std::nullopt;
  // psql centres its title over the header: a first header line with text
  // in one column only, not where that column begins, is no header; nor
  // is one centred over the whole table, wherever a column begins.
  while (header.size() > 1 && !top) {
    const Chars& first = line(header.front());
    const std::vector<Run> words = wordsOf(first);
    const bool atColumnStart = std::any_of(columns.begin(), columns.end(),
                                           [&](const Run& c) { return c.first == words.front().first; });
    const int64_t offCentre = int64_t{words.front().first} + words.back().last - columns.front().first -
                              columns.back().last;
    const bool overTable = columns.size() >= 2 && offCentre >= -1 && offCentre <= 1;
    if ((atColumnStart && !overTable) || columnCount(columnsWithText(first, columns)) != 1) break;
    header.erase(header.begin());
    refusedAbove = true;
  }
  layout.topApart = refusedAbove && !top;
  layout.borders = {top ? topLine : header.front() - 1};
  layout.headerRule = y;
  std::optional<uint32_t> bottom;
  if (top && top->sameAs(rule)) {
    // An RST table found from its header rule: its top rule could not
    // start it (a span rule below it, say).
    bottom = closedBody(y + 1, rule, false, bodyColumns);
    if (!bottom) return std::nullopt;
    if (rule.character == U'=') layout.records = Layout::Records::kByFirstColumn;
    for (uint32_t k : spanRules) layout.borders.push_back(k);
  } else if (top && coversColumns(*top, rule)) {
    // Pandoc's multiline table: rules of one run above and below.
    bottom = closedBody(y + 1, *top, true, bodyColumns);
    if (!bottom) return std::nullopt;
    layout.records = Layout::Records::kByBands;
  } else {
    if (top) layout.borders[0] = header.front() - 1;
    const uint32_t end = openBody(y + 1, columns, bodyColumns);
    // A rule under a header without a body is a heading's underline;
    // psql's row count shows an empty result.
    const bool counted = free(end) && (isRowCount(line(end)) || isDamagedRowCount(line(end)));
    if (end == y + 1 && !counted) return std::nullopt;
    bottom = end;
    if (counted && !isRowCount(line(end))) layout.damagedCount = end;
    // psql's row count, or the prompt after a command's output, ends it.
    layout.psqlMarks = counted || rule.character == 0x2500 ||
                       (rule.character == U'-' && psqlMarked(y + 1, end, columns));
    layout.unicodeMarks = rule.character == 0x2500;
    layout.bottomApart = counted || (free(end) && isLonePrompt(line(end)));
    if (!layout.psqlMarks) {
      const std::vector<uint32_t> parts = recordsParted(y, end);
      if (!parts.empty()) {
        layout.borders.insert(layout.borders.end(), parts.begin(), parts.end());
        layout.records = Layout::Records::kByBands;
      }
    }
  }
  // One column is a table where psql counts its rows under it, each line
  // a record or marked as going on.
  const bool psqlColumn = columns.size() == 1 && layout.bottomApart && free(*bottom) && isRowCount(line(*bottom));
  if (columnCount(headerColumns | bodyColumns) < (psqlColumn ? 1 : 2)) return std::nullopt;
  // Its name is one line, but where psql marks it as going on: the lines
  // above are the query psql echoed.
  if (psqlColumn && !top) {
    size_t from = header.size() - 1;
    while (from > 0) {
      const Chars& above = line(header[from - 1]);
      const std::vector<Run> words = wordsOf(above);
      if (words.empty() || above[words.back().last] != U'+' || words.back().last != columns[0].last) break;
      --from;
    }
    if (from > 0) {
      header.erase(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(from));
      layout.borders[0] = header.front() - 1;
      layout.topApart = true;
    }
  }
  // A rule with comments alone above or below it ("-- text" around
  // "-- -----"), or with no text laid out in its columns on either side,
  // is prose.
  // (A banner boxed by rules of one run, "-- text --" between them, is
  // prose as well.)
  const Cells above = cellsIn(header.front(), y, rule);
  const Cells below = cellsIn(y + 1, *bottom, rule);
  if (!above.text || !below.text || (!top && !above.laidOut && !below.laidOut)) return std::nullopt;
  layout.borders.push_back(y);
  if (top && top->runs.size() == 1) {
    const std::vector<uint32_t> parts = rowsByBlankLines(y, *bottom);
    layout.borders.insert(layout.borders.end(), parts.begin(), parts.end());
  }
  layout.borders.push_back(*bottom);
  std::sort(layout.borders.begin(), layout.borders.end());
  layout.groups.resize(layout.borders.size() - 1);
  for (size_t b = 0; b < spanRules.size(); ++b) layout.groups[b] = spanGroups(*ruleOf(line(spanRules[b])), columns);
  if (layout.records == Layout::Records::kByFirstColumn) joinBodyRows(layout, rule);
  return layout;
}

void Reader::joinBodyRows(Layout& layout, const Rule& rule) {
  for (size_t b = 0; b + 1 < layout.borders.size(); ++b) {
    if (!layout.groups[b].empty() || layout.borders[b] == layout.headerRule) continue;
    const std::optional<Rule> under = ruleOf(line(layout.borders[b + 1]));
    if (!under || under->runs.size() >= rule.runs.size() ||
        !(isSpanRule(*under, rule) || closesJoined(*under, rule))) {
      continue;
    }
    // The rule joins the cells of the one row above it: a band of several
    // rows keeps its cells apart, the words that cross a column named.
    uint32_t rows = 0;
    for (uint32_t y = layout.borders[b] + 1; y < layout.borders[b + 1]; ++y) {
      rows += (columnsWithText(line(y), rule.runs) & 1) != 0 ? 1 : 0;
    }
    if (rows <= 1) layout.groups[b] = spanGroups(*under, rule.runs);
  }
}

std::optional<Layout> Reader::unbroken(uint32_t y, const Rule& rule) {
  if (rule.runs.size() != 1 || (rule.character != 0x2500 && rule.character != 0x2501)) return std::nullopt;
  const Run extent = rule.extent();
  auto sameRule = [&](uint32_t k) {
    std::optional<Rule> r = ruleOf(line(k));
    return r && r->character == rule.character && r->runs.size() == 1 && r->runs[0].first == extent.first &&
           r->runs[0].last == extent.last;
  };
  // rich pads every line of a table to its width, blank ones too: the
  // table reaches up and down to an empty line. Above its top edge (a rule,
  // or a line of spaces) stands its title, below its bottom edge its
  // caption.
  auto empty = [&](uint32_t k) {
    // The end of the source takes a column of a last line of its own.
    return !free(k) || text_.index().lines[k].width == 0 || (k + 1 == lines() && isBlank(line(k)));
  };
  // A prompt (the command that printed the table) stands outside it, as
  // an empty line does.
  std::vector<uint32_t> above;
  uint32_t top = 0;
  bool ruledTop = false;
  for (uint32_t k = y; k > 1;) {
    --k;
    if (empty(k) || sameRule(k) || startsWithPrompt(line(k))) {
      top = k;
      ruledTop = !empty(k) && sameRule(k);
      break;
    }
    if (ruleOf(line(k))) return std::nullopt;
    above.push_back(k);
  }
  if (above.empty()) return std::nullopt;
  if (top == 0) top = above.back() - 1;
  std::reverse(above.begin(), above.end());
  if (!ruledTop) {
    const auto edge = std::find_if(above.begin(), above.end(), [&](uint32_t k) { return isBlank(line(k)); });
    if (edge != above.end()) {
      top = *edge;
      above.erase(above.begin(), edge + 1);
    }
  }
  std::vector<uint32_t> header;
  for (uint32_t k : above) {
    if (!isBlank(line(k))) header.push_back(k);
  }
  if (header.empty()) return std::nullopt;
  // Where the text seen so far stands, to tell a row parted from the rows
  // above by an empty line from a line of prose under the table.
  std::vector<uint8_t> seen(extent.last + 1, 0);
  auto see = [&](uint32_t k) {
    const Chars& l = line(k);
    for (uint32_t x = extent.first; x < l.size() && x <= extent.last; ++x) seen[x] |= l[x] != U' ' ? 1 : 0;
  };
  for (uint32_t h : above) see(h);
  // rich rules the rows of SIMPLE's boxes apart by lines of spaces, which an
  // editor saves as empty lines: such a line goes on the table when the
  // line under it is a row laid out in the columns of the lines above (its
  // text in two of them or more, within the rule) and no header of a table
  // of its own (a rule right under it).
  // A row one column off (a character deleted or inserted before it) goes
  // on as well, and is named; so does a line of text within the rule that a
  // row laid out in the columns follows, after an empty line (a character
  // put in a gap joined two of its values). Neither sets the columns.
  std::vector<uint32_t> shifted;
  auto textWithin = [&](uint32_t k) {
    if (!free(k) || empty(k)) return false;
    const Chars& l = line(k);
    if (isBlank(l) || ruleOf(l) || startsWithPrompt(l)) return false;
    for (uint32_t x = 0; x < l.size(); ++x) {
      if (l[x] != U' ' && (x < extent.first || x > extent.last)) return false;
    }
    return true;
  };
  // An empty entry that stands for one empty line (the index keeps one
  // entry for several lines without frame characters).
  auto oneEmptyLine = [&](uint32_t k) {
    return free(k) && text_.index().number(k + 1) == text_.index().number(k) + 1;
  };
  auto rowAfterEmpty = [&](uint32_t k) {
    if (!oneEmptyLine(k) || !textWithin(k + 1)) return RowFit::kNone;
    if (free(k + 2) && !empty(k + 2) && ruleOf(line(k + 2))) return RowFit::kNone;
    return rowInColumns(line(k + 1), extent, seen);
  };
  uint32_t end = y + 1;
  uint32_t bottom = y;
  bool parted = false;
  for (;; ++end) {
    if (empty(end)) {
      RowFit fit = rowAfterEmpty(end);
      if (fit == RowFit::kNone && oneEmptyLine(end) && textWithin(end + 1) && free(end + 2) && empty(end + 2) &&
          rowAfterEmpty(end + 2) != RowFit::kNone) {
        fit = RowFit::kShifted;
      }
      if (fit == RowFit::kNone) break;
      if (fit == RowFit::kShifted) shifted.push_back(end + 1);
      bottom = y;  // no edge above: the table goes on
      parted = true;
      continue;
    }
    if (startsWithPrompt(line(end))) break;
    const bool ruled = sameRule(end);
    if (!ruled && ruleOf(line(end))) break;
    if (ruled || isBlank(line(end))) bottom = end;
    if (!std::binary_search(shifted.begin(), shifted.end(), end)) see(end);
  }
  // Rows so damaged that they fit no column (or whose header a damaged
  // character put out of the columns), under rows parted by empty lines or
  // a first row alone, stay out of the table, named: lines of two stretches
  // of text or more within the rule, parted by single empty lines.
  std::vector<uint32_t> strays;
  auto stretches = [&](uint32_t k) {
    const std::vector<Run> words = wordsOf(line(k));
    size_t count = words.empty() ? 0 : 1;
    for (size_t w = 1; w < words.size(); ++w) count += words[w].first > words[w - 1].last + 2 ? 1 : 0;
    return count;
  };
  uint32_t bodyLines = 0;
  for (uint32_t k = y + 1; k < end; ++k) bodyLines += empty(k) || isBlank(line(k)) ? 0 : 1;
  // (A character a damage put left or right of the rule's ends, as one in
  // its columns, leaves such a row one.)
  auto nearlyWithin = [&](uint32_t k) {
    const Chars& l = line(k);
    uint32_t outside = 0;
    for (uint32_t x = 0; x < l.size(); ++x) outside += l[x] != U' ' && (x < extent.first || x > extent.last) ? 1 : 0;
    return outside <= 1;
  };
  if (empty(end) && oneEmptyLine(end) && (parted || bodyLines == 1)) {
    for (uint32_t k = end + 1; free(k) && !empty(k) && nearlyWithin(k) && stretches(k) >= 2; k += 2) {
      strays.push_back(k);
      if (!free(k + 1) || !empty(k + 1) || !oneEmptyLine(k + 1)) break;
    }
  }
  if (bottom == y) bottom = end;
  std::vector<uint32_t> rules = {y};
  std::vector<uint32_t> text = header;
  for (uint32_t k = y + 1; k < bottom; ++k) {
    if (sameRule(k)) {
      rules.push_back(k);
    } else if (!isBlank(line(k))) {
      text.push_back(k);
    }
  }
  if (text.size() == header.size()) return std::nullopt;
  // The columns: the gaps of two or more spaces every text line shares.
  std::vector<uint8_t> space(extent.last + 1, 1);
  uint32_t first = UINT32_MAX;
  uint32_t last = 0;
  for (uint32_t t : text) {
    if (std::binary_search(shifted.begin(), shifted.end(), t)) continue;
    const Chars& l = line(t);
    for (uint32_t x = 0; x < l.size(); ++x) {
      if (l[x] == U' ') continue;
      if (x < extent.first || x > extent.last) return std::nullopt;
      space[x] = 0;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  Layout layout;
  uint32_t columnStart = first;
  for (uint32_t x = first; x <= last;) {
    if (!space[x]) {
      ++x;
      continue;
    }
    uint32_t gapEnd = x;
    while (space[gapEnd]) ++gapEnd;  // the last column holds text
    if (gapEnd - x >= 2) {
      layout.columns.push_back({columnStart, x - 1});
      // The border stands two columns left of the next column's text: that
      // column keeps one column of padding, and the one before takes the
      // rest of the gap, where rich leaves a left-justified column's unused
      // width (the records pass weighs what would have fitted by it).
      layout.gapBorders.push_back(std::max(x, gapEnd - 2));
      columnStart = gapEnd;
    }
    x = gapEnd;
  }
  layout.columns.push_back({columnStart, last});
  if (layout.columns.size() < 2) return std::nullopt;
  layout.leftEdge = int64_t{std::min(extent.first, first)} - 1;
  layout.rightEdge = int64_t{std::max(extent.last, last)} + 1;
  uint64_t headerColumns = 0;
  for (uint32_t h : header) headerColumns |= columnsWithText(line(h), layout.columns);
  if (columnCount(headerColumns) < 2) return std::nullopt;
  layout.borders = {top};
  layout.borders.insert(layout.borders.end(), rules.begin(), rules.end());
  // Lines of spaces between the records: rich's rules between rows
  // (SIMPLE's are blank) or its padding above and below each row. A lone
  // one could also be a record of empty values, which rich draws as a
  // blank line; the rule between rows is by far the likelier.
  std::vector<uint32_t> runs;
  for (uint32_t k = y + 1; k < bottom; ++k) {
    if (!isBlank(line(k)) || sameRule(k) || isBlank(line(k - 1))) continue;
    uint32_t runEnd = k;
    while (runEnd < bottom && isBlank(line(runEnd))) ++runEnd;
    if (runEnd == bottom || k == y + 1 || sameRule(k - 1) || sameRule(runEnd)) continue;
    runs.push_back(k);
  }
  layout.records = Layout::Records::kByEvidence;
  if (!runs.empty()) {
    layout.borders.insert(layout.borders.end(), runs.begin(), runs.end());
    std::sort(layout.borders.begin(), layout.borders.end());
    layout.records = Layout::Records::kByBands;
  }
  layout.borders.push_back(bottom);
  layout.headerRule = y;
  layout.groups.resize(layout.borders.size() - 1);
  layout.shiftedRows = shifted;
  layout.strayRows = strays;
  return layout;
}

// Settles where the records of a table's body start, as its format says.
void settleRecords(SourceText& text, Reader& reader, const Layout& layout) {
  if (layout.records == Layout::Records::kByEvidence) return;
  const std::vector<Run>& columns = layout.columns;
  // psql marks a continued value in a one-column gap or after the last column.
  auto marked = [&](const Chars& l) {
    if (!layout.psqlMarks) return false;
    for (size_t k = 0; k < columns.size(); ++k) {
      const uint32_t after = columns[k].last + 1;
      const bool gap = k + 1 == columns.size() || columns[k + 1].first == after + 1;
      if (gap && after < l.size() && isContinuationMark(l[after])) return true;
    }
    return false;
  };
  const auto header = std::find(layout.borders.begin(), layout.borders.end(), layout.headerRule);
  const size_t firstBody = header == layout.borders.end() ? 0 : static_cast<size_t>(header - layout.borders.begin());
  for (size_t b = firstBody; b + 1 < layout.borders.size(); ++b) {
    // Blank lines after a band's last text are padding (pandoc leaves one
    // under a multiline table's last row).
    uint32_t lastText = layout.borders[b];
    for (uint32_t y = layout.borders[b] + 1; y < layout.borders[b + 1]; ++y) {
      if (!isBlank(reader.line(y))) lastText = y;
    }
    bool previousMarked = false;
    uint64_t previousColumns = 0;
    bool bandText = false;  // a line of the band above this one has text
    for (uint32_t y = layout.borders[b] + 1; y < layout.borders[b + 1]; ++y) {
      const Chars& l = reader.line(y);
      const bool first = y == layout.borders[b] + 1;
      bool starts = first;
      bool inDoubt = false;
      const uint64_t lineColumns = columnsWithText(l, columns);
      if (!first && y <= lastText) {
        switch (layout.records) {
          case Layout::Records::kByLines:
            starts = !previousMarked;
            // Tools other than psql write a value's further lines unmarked
            // (sqlite3's column mode, tabulate): a line without a first
            // value whose every value stands under one could be such lines
            // as well as a record.
            inDoubt = starts && !layout.psqlMarks && (lineColumns & 1) == 0 && lineColumns != 0 &&
                      (lineColumns & ~previousColumns) == 0;
            break;
          case Layout::Records::kByBands:
            starts = false;
            break;
          case Layout::Records::kByFirstColumn:
            // Blank lines are no rows: those that open a band go on the
            // row under them.
            starts = !isBlank(l) && (columnsWithText(l, columns) & 1) != 0 && bandText;
            break;
          case Layout::Records::kByEvidence:
            break;
        }
      }
      bandText = bandText || !isBlank(l);
      previousMarked = marked(l);
      previousColumns = lineColumns;
      text.setRecordStart(y, starts, inDoubt);
    }
  }
}

// Where the borders of each line stand: the nominal edges of the table,
// moved on a line whose words cross them. Edges are signed here, -1 being
// the column before the first.
void placeLineBorders(SourceText& text, Reader& reader, const Layout& layout, const std::vector<int64_t>& edges,
                      uint32_t frame, std::vector<MisfitLine>& misfits) {
  const std::vector<Run>& columns = layout.columns;
  auto stored = [](int64_t edge) {
    return edge < 0 ? SourceText::kBeforeFirstColumn : static_cast<uint32_t>(edge);
  };
  std::vector<uint32_t> nominal;
  std::vector<uint32_t> base;
  for (int64_t e : edges) {
    nominal.push_back(static_cast<uint32_t>(std::max<int64_t>(e, 0)));
    base.push_back(stored(e));
  }
  const uint32_t firstLine = layout.borders.front() + 1;
  const uint32_t lastLine = layout.borders.back() - 1;
  text.setColumnMap(firstLine, lastLine, nominal, base);
  std::vector<int64_t> actual;
  for (uint32_t y = firstLine; y <= lastLine && y < reader.lines(); ++y) {
    if (std::binary_search(layout.borders.begin(), layout.borders.end(), y)) continue;
    actual = edges;
    bool moved = false;
    bool misfit = false;
    // A word reaching into the next column's run (two values a deleted
    // space joined, a character put in a gap) is kept in its column, and
    // named; in a band of joined header cells words span columns rightly.
    bool crossing = false;
    const size_t band = static_cast<size_t>(
        std::upper_bound(layout.borders.begin(), layout.borders.end(), y) - layout.borders.begin() - 1);
    const bool joined = band < layout.groups.size() && !layout.groups[band].empty();
    const Chars& l = reader.line(y);
    for (const PlacedWord& p : placeWords(l, columns, layout.psqlMarks,
                                          layout.unicodeMarks ? MarkSet::kUnicode : MarkSet::kAny)) {
      const Run& w = p.word;
      const size_t k = p.column;
      misfit = misfit || p.inGap;
      crossing = crossing || (!joined && !p.inGap && k + 1 < columns.size() && w.first < columns[k + 1].first &&
                              w.last >= columns[k + 1].first);
      // RST keeps the margins between columns clear but where a rule joins
      // the columns: a word reaching into one is a row joined otherwise
      // than drawn, or text out of place.
      crossing = crossing || (layout.records == Layout::Records::kByFirstColumn && !joined && !p.inGap &&
                              (w.first < columns[k].first || (k + 1 < columns.size() && w.last > columns[k].last)));
      // RST writes an empty first cell as an empty comment, "..", since a
      // blank one would continue the row above (pandoc as an escaped
      // nothing, "\"): it reads as empty.
      const bool comment = w.last == w.first + 1 && l[w.first] == U'.' && l[w.last] == U'.';
      const bool escape = w.last == w.first && l[w.first] == U'\\';
      if (layout.records == Layout::Records::kByFirstColumn && k == 0 && (comment || escape)) {
        actual[0] = w.last;
        moved = true;
        continue;
      }
      if (actual[k] >= w.first) {
        actual[k] = int64_t{w.first} - 1;
        moved = true;
      }
      if (actual[k + 1] <= w.last) {
        actual[k + 1] = int64_t{w.last} + 1;
        moved = true;
      }
    }
    if (misfit) {
      misfits.push_back({frame, y});
    } else if (crossing) {
      misfits.push_back({frame, y, MisfitLine::kOffColumns});
    }
    if (!moved) continue;
    // Borders keep their order: a moved one pushes those beyond it.
    for (size_t k = 1; k < actual.size(); ++k) actual[k] = std::max(actual[k], actual[k - 1] + 1);
    std::vector<uint32_t> mapped;
    for (int64_t e : actual) mapped.push_back(stored(e));
    text.setColumnMap(y, nominal, mapped);
  }
}

}  // namespace

void findSpacedTables(SourceText& text, CellTable& cells, uint32_t& nextFrame, std::vector<MisfitLine>& misfits) {
  const LineIndex& index = text.index();
  const uint32_t lines = index.lineCount();
  std::vector<uint8_t> taken(lines, 0);
  for (const CellRecord& c : cells) {
    for (uint32_t y = c.border.top; y <= c.border.bottom && y < lines; ++y) taken[y] = 1;
  }
  Reader reader(text, taken);
  std::vector<CellRecord> found;
  for (uint32_t y = 1; y < lines; ++y) {
    if (taken[y] || index.lines[y].width == 0) continue;
    std::optional<Rule> rule = ruleOf(reader.line(y));
    const bool stray = !rule;
    std::optional<Layout> layout;
    if (stray) {
      // A stray character in a rule: the rule character it replaced, or
      // the gap it took, whichever gives a table.
      rule = ruleWithStray(reader.line(y), false);
      if (rule) layout = reader.ruled(y, *rule);
      if (!layout) {
        std::optional<Rule> gap = ruleWithStray(reader.line(y), true);
        if (gap) {
          rule = gap;
          layout = reader.ruled(y, *rule);
        }
      }
      if (!rule) {
        // One run with the character inside it: a gap a character filled
        // ("-------x--------" under two columns). Taken only where a table
        // is laid out in the columns it parts; else the run stays one (a
        // multiline table's top rule with a stray character in it).
        // A junction there is a grid's or an expanded record's rule
        // ("------+------"), no damage.
        const Chars& l = reader.line(y);
        const bool junction = std::any_of(l.begin(), l.end(), [](char32_t c) {
          return c == U'+' || c == U'|' || (boxArms(c) & (kArmUp | kArmDown)) != 0;
        });
        if (!junction) rule = ruleWithStray(l, true, true);
        // Its header stands right above it, laid out in the columns it
        // parts: a multiline table's top rule has none.
        if (rule && (index.lines[y - 1].width == 0 || !laidOutInColumns(reader.line(y - 1), rule->runs))) {
          rule.reset();
        }
        if (rule) layout = reader.ruled(y, *rule);
        if (!layout) continue;
      }
    } else {
      // psql rules a result of one column with one run of "-".
      layout = rule->runs.size() >= 2 || rule->character == U'-' ? reader.ruled(y, *rule) : reader.unbroken(y, *rule);
    }
    if (!layout) {
      // Rows laid out in a rule's columns that no table takes are named: a
      // table cut short or broken, not prose. So is a header and a record
      // around a rule a damaged character put out of their columns.
      uint32_t first = y;
      uint32_t end = reader.rowsUnder(y, *rule);
      if (end == y) reader.brokenTableAround(y, *rule, first, end);
      for (uint32_t k = first; k < end; ++k) misfits.push_back({MisfitLine::kNoFrame, k});
      if (end > y) y = end - 1;
      continue;
    }
    const std::vector<Run>& columns = layout->columns;
    // The edges: before the first column, after each column's run (so a
    // gap's text goes right, as right-aligned text does), and right after
    // the last run, where psql marks a continued value; a line reaching
    // further has its own edge. psql's marks thus all stand on borders.
    const int64_t widest = layout->rightEdge.value_or(int64_t{columns.back().last} + 1);
    std::vector<int64_t> edges = {layout->leftEdge.value_or(int64_t{columns.front().first} - 1)};
    for (size_t k = 1; k < columns.size(); ++k) {
      edges.push_back(layout->gapBorders.empty() ? int64_t{columns[k - 1].last} + 1
                                                 : int64_t{layout->gapBorders[k - 1]});
    }
    edges.push_back(widest);
    const uint32_t frame = nextFrame++;
    const auto before = static_cast<std::ptrdiff_t>(misfits.size());
    placeLineBorders(text, reader, *layout, edges, frame, misfits);
    // (One warning a line: one with text in a gap is named so already.)
    for (uint32_t k : layout->shiftedRows) {
      const bool named = std::any_of(misfits.begin() + before, misfits.end(),
                                     [&](const MisfitLine& m) { return m.frame == frame && m.line == k; });
      if (!named) misfits.push_back({frame, k, MisfitLine::kOffColumns});
    }
    for (uint32_t k : layout->strayRows) misfits.push_back({MisfitLine::kNoFrame, k});
    if (stray) misfits.push_back({frame, y, MisfitLine::kBrokenRule});
    if (layout->damagedCount != UINT32_MAX) misfits.push_back({frame, layout->damagedCount, MisfitLine::kBrokenCount});
    // A column without text on any line, a space from the run beside it: a
    // run a damaged character split in two (a column more than drawn).
    if (layout->gapBorders.empty() && layout->headerRule != UINT32_MAX && columns.size() <= 64) {
      uint64_t filled = 0;
      for (uint32_t k = layout->borders.front() + 1; k < layout->borders.back() && k < reader.lines(); ++k) {
        if (!std::binary_search(layout->borders.begin(), layout->borders.end(), k)) {
          filled |= columnsWithText(reader.line(k), columns);
        }
      }
      for (size_t c = 0; c < columns.size(); ++c) {
        const bool split = (c > 0 && columns[c].first == columns[c - 1].last + 2) ||
                           (c + 1 < columns.size() && columns[c + 1].first == columns[c].last + 2);
        if ((filled >> c & 1) == 0 && split) {
          misfits.push_back({frame, layout->headerRule, MisfitLine::kOffColumns});
          break;
        }
      }
    }
    if (layout->gapBorders.empty() && layout->headerRule != UINT32_MAX && reader.joinedColumns(*layout)) {
      misfits.push_back({frame, layout->headerRule, MisfitLine::kJoinedColumns});
    }
    settleRecords(text, reader, *layout);
    auto nominal = [&](size_t k) { return static_cast<uint32_t>(std::max<int64_t>(edges[k], 0)); };
    for (size_t b = 0; b + 1 < layout->borders.size(); ++b) {
      std::vector<std::pair<size_t, size_t>> groups = layout->groups[b];
      if (groups.empty()) {
        for (size_t c = 0; c < columns.size(); ++c) groups.push_back({c, c});
      }
      for (const auto& [first, last] : groups) {
        CellRecord cell;
        cell.border = {nominal(first), layout->borders[b], nominal(last + 1), layout->borders[b + 1]};
        cell.frame = frame;
        cell.headerRuleBelow = layout->borders[b + 1] == layout->headerRule;
        cell.topLineApart = layout->topApart && b == 0;
        cell.bottomLineApart = layout->bottomApart && b + 2 == layout->borders.size();
        found.push_back(cell);
      }
    }
    for (uint32_t k = layout->borders.front(); k <= layout->borders.back() && k < lines; ++k) taken[k] = 1;
    y = layout->borders.back();
  }
  if (found.empty()) return;
  cells.insert(cells.end(), found.begin(), found.end());
  std::stable_sort(cells.begin(), cells.end(), [](const CellRecord& a, const CellRecord& b) {
    return a.border.top != b.border.top ? a.border.top < b.border.top : a.border.left < b.border.left;
  });
}

}  // namespace boxlift
