#include "expanded_records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text_encoding.h"

namespace boxlift {
namespace {

bool isBar(char32_t c) { return c == U'|' || c == U'│'; }

// Lines without bars taken amid a display at most in a row: a field with a
// long value in the old-ascii style.
constexpr size_t kLongestRun = 256;

std::u32string_view trimmedRight(std::u32string_view s) {
  while (!s.empty() && s.back() == U' ') s.remove_suffix(1);
  return s;
}

std::u32string_view trimmed(std::u32string_view s) {
  s = trimmedRight(s);
  while (!s.empty() && s.front() == U' ') s.remove_prefix(1);
  return s;
}

// "-[ RECORD 1 ]----", "+-[ RECORD 1 ]--+", "┌─[ RECORD 1 ]──┐", "├─[ RECORD 2 ]──┤".
bool isRecordHeader(std::u32string_view line) {
  line = trimmedRight(line);
  const size_t open = line.find(U"[ RECORD ");
  if (open == std::u32string_view::npos || open == 0) return false;
  const size_t close = line.find(U" ]", open);
  if (close == std::u32string_view::npos) return false;
  for (size_t k = open + 9; k < close; ++k) {
    if (line[k] < U'0' || line[k] > U'9') return false;
  }
  const std::u32string_view before = line.substr(0, open);
  const std::u32string_view after = line.substr(close + 2);
  const bool rule = before.back() == U'-' || before.back() == U'─' || before.back() == U'═';
  auto only = [](std::u32string_view s, std::u32string_view allowed) {
    return std::all_of(s.begin(), s.end(), [&](char32_t c) { return allowed.find(c) != std::u32string_view::npos; });
  };
  // The double header linestyle rules every record after the first with
  // "═" ("╞═[ RECORD 2 ]══╡").
  return rule && only(before, U"+-─═┌├╞") && only(after, U"-─═+┐┤╡");
}

// "* Record 1", psql's header of a record in border 0.
bool isBorderlessHeader(std::u32string_view line) {
  line = trimmedRight(line);
  constexpr std::u32string_view kMark = U"* Record ";
  if (line.size() <= kMark.size() || line.substr(0, kMark.size()) != kMark) return false;
  return std::all_of(line.begin() + kMark.size(), line.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// Whether source bytes `at` to `end` - 1 may read as lines one of which is
// a record header. A header holds "[ RECORD " as it is written, unless an
// escape sequence (which reading leaves out) or a tab (which it widens)
// stands amid it: most runs of prose are told from their bytes alone,
// without being read as lines.
bool mayHoldRecordHeader(const uint8_t* bytes, size_t count) {
  static constexpr std::string_view kMark = "[ RECORD ";
  if (count == 0) return false;
  // The C library's byte searches: every title between two tables is
  // looked at here.
  if (std::memchr(bytes, 0x1B, count) != nullptr || std::memchr(bytes, '\t', count) != nullptr) return true;
  return std::string_view(reinterpret_cast<const char*>(bytes), count).find(kMark) != std::string_view::npos;
}

// The same, for source bytes `at` to `end` - 1, read into `bytes`.
bool mayHoldRecordHeader(ByteSource& source, uint64_t at, uint64_t end, std::vector<uint8_t>& bytes) {
  if (end <= at) return false;  // no bytes, no header
  bytes.resize(static_cast<size_t>(end - at));
  bytes.resize(source.readAt(at, bytes.data(), bytes.size()));
  return mayHoldRecordHeader(bytes.data(), bytes.size());
}

// One "name | value" line: the name, and the value as written after the
// bar (its one space of padding gone, the right border too).
struct FieldLine {
  std::u32string name;
  std::u32string value;
  bool wrapStart = false;  // the value begins with a wrap mark right at the bar
  // The old-ascii style marks a value's next line in the bar's place: ':'
  // after a line break, ';' where the value was wrapped.
  char32_t oldMark = 0;
  // A field name of several lines: the other styles end each line but the
  // last with a newline mark right before the bar ("first+| Anna"); the
  // old-ascii style begins each line but the first with "+".
  bool nameGoesOn = false;
  bool nameContinued = false;
};

bool readFieldLine(std::u32string_view line, FieldLine& out) {
  // Spaces at the end stay: where a value was wrapped they are part of it.
  if (trimmedRight(line).empty()) return false;
  const bool framed = isBar(line.front());
  if (framed) {
    line = trimmedRight(line);
    line.remove_prefix(1);
    // The right border, and the space of padding before it.
    if (!line.empty() && isBar(line.back())) line.remove_suffix(1);
    if (!line.empty() && line.back() == U' ') line.remove_suffix(1);
  }
  out.nameContinued = !line.empty() && line.front() == U'+';
  if (out.nameContinued) line.remove_prefix(1);
  size_t bar = line.find_first_of(U"|│");
  out.oldMark = 0;
  if (out.nameContinued) {
    // The old-ascii mark in the bar's place follows the name and a space.
    for (size_t k = 1; k < line.size() && k < bar; ++k) {
      if ((line[k] == U':' || line[k] == U';') && line[k - 1] == U' ') {
        bar = k;
        out.oldMark = line[k];
        break;
      }
    }
    if (bar == std::u32string_view::npos) return false;
  } else if (bar == std::u32string_view::npos) {
    bar = line.find_first_not_of(U' ');
    if (bar == std::u32string_view::npos || (line[bar] != U':' && line[bar] != U';') || bar == 0) return false;
    out.oldMark = line[bar];
  }
  out.nameGoesOn = bar > 0 && (line[bar - 1] == U'+' || line[bar - 1] == U'↵');
  out.name = trimmed(line.substr(0, out.nameGoesOn ? bar - 1 : bar));
  std::u32string_view value = line.substr(bar + 1);
  out.wrapStart = !value.empty() && (value.front() == U'.' || value.front() == U'…');
  if (out.wrapStart) {
    value.remove_prefix(1);
  } else if (!value.empty() && value.front() == U' ') {
    value.remove_prefix(1);
  }
  // Kept with its spaces at the end: where the value was wrapped they are
  // part of it.
  out.value = value;
  return true;
}

// The lines of a record's values.
struct Field {
  std::u32string name;
  std::u32string value;
};

// Adds a value's next line, `field`, to `value`: after a newline mark a
// line of its own, after a wrap mark (`wrapped`: the line before ends with
// one) the same line going on.
void continueValue(std::u32string& value, const FieldLine& field, bool wrapped) {
  const bool wrap = (wrapped && field.wrapStart) || field.oldMark == U';';
  if (!wrap) {
    value = std::u32string(trimmedRight(value));
    if (!value.empty() && (value.back() == U'+' || value.back() == U'↵')) {
      value.pop_back();
      value = std::u32string(trimmedRight(value));
    }
    value += U'\n';
  } else if (field.oldMark == 0) {
    value = std::u32string(trimmedRight(value));
    value.pop_back();  // the wrap mark
  }
  value += field.value;
}

// Adds one line of a record's display, `field`, to `record`: a field of
// its own, or the field before going on (its name after a newline mark,
// its value on a line with no name). `nameGoesOn` and `wrapped` carry what
// the line before ended with. False when the line cannot belong: it goes
// on with a field and the record has none.
bool addFieldLine(std::vector<Field>& record, const FieldLine& field, bool& nameGoesOn, bool& wrapped) {
  const bool sameField = nameGoesOn || field.nameContinued || field.name.empty();
  if (sameField && record.empty()) return false;
  nameGoesOn = field.nameGoesOn;
  if (!sameField) {
    record.push_back({field.name, field.value});
  } else {
    if (!field.name.empty() || field.nameContinued) (record.back().name += U'\n') += field.name;
    // A line that only goes on with the name leaves the value alone.
    if (field.name.empty() || !trimmedRight(field.value).empty() || field.wrapStart) {
      continueValue(record.back().value, field, wrapped);
    }
  }
  const std::u32string_view written = trimmedRight(field.value);
  wrapped = !written.empty() && (written.back() == U'.' || written.back() == U'…');
  return true;
}

// Appends the lines of `text` (parted by newlines, spaces at its end gone)
// to `cell`; an empty text adds none.
void addLines(CellText& cell, std::u32string_view text) {
  text = trimmedRight(text);
  if (text.empty()) return;
  for (size_t from = 0;;) {
    const size_t to = text.find(U'\n', from);
    cell.addLine(text.substr(from, to == std::u32string_view::npos ? std::u32string_view::npos : to - from));
    if (to == std::u32string_view::npos) return;
    from = to + 1;
  }
}

// The table of `records`: a column per field, the field names its header
// row (as the first record to have each names it), a row per record. Its
// cells begin on entry `entry`; its lines are the caller's to set.
PipeTable recordsTable(const std::vector<std::vector<Field>>& records, uint32_t entry) {
  PipeTable table;
  size_t width = 0;
  for (const std::vector<Field>& r : records) width = std::max(width, r.size());
  table.alignments.assign(width, ColumnAlignment::kNone);
  table.aligned = false;
  std::vector<CellText> cells(width * (records.size() + 1));
  for (CellText& cell : cells) cell.clear(entry);
  for (size_t k = 0; k < width; ++k) {
    for (const std::vector<Field>& r : records) {
      if (k < r.size()) {
        addLines(cells[k], r[k].name);
        break;
      }
    }
  }
  for (size_t r = 0; r < records.size(); ++r) {
    for (size_t k = 0; k < records[r].size(); ++k) addLines(cells[(r + 1) * width + k], records[r][k].value);
  }
  for (const CellText& cell : cells) table.cells.add(cell);
  return table;
}

// The lines of a source one after another from a line in a separator
// entry on, whether an entry holds them (a line with bars) or a separator
// (read from the source).
class LineWalker {
 public:
  LineWalker(SourceText& text, PlainLines& plain, uint64_t sourceEnd, uint32_t entry, uint64_t at, uint64_t number)
      : text_(text), plain_(plain), sourceEnd_(sourceEnd), entry_(entry), at_(at), number_(number) {}

  // Where the next line begins: its entry, and its byte offset when that
  // is a separator.
  uint32_t entry() const { return entry_; }
  uint64_t at() const { return at_; }

  // The next line into `out`, with the entry that holds it and its number;
  // false at the end of the source.
  bool next(std::u32string& out, uint32_t& entry, uint64_t& number) {
    const LineIndex& index = text_.index();
    while (entry_ < index.lineCount()) {
      if (index.lines[entry_].width > 0) {
        lineCharacters(text_, entry_, columns_, zeroWidth_, out);
        entry = entry_;
        number = index.number(entry_);
        enter(entry_ + 1);
        return true;
      }
      const uint64_t end = entry_ + 1 < index.lineCount() ? index.lines[entry_ + 1].offset : sourceEnd_;
      if (at_ < end) {
        at_ = plain_.read(at_, end, out);
        entry = entry_;
        number = number_++;
        return true;
      }
      enter(entry_ + 1);
    }
    return false;
  }

 private:
  void enter(uint32_t e) {
    entry_ = e;
    if (e < text_.index().lineCount()) {
      at_ = text_.index().lines[e].offset;
      number_ = text_.index().number(e);
    }
  }

  SourceText& text_;
  PlainLines& plain_;
  uint64_t sourceEnd_;
  uint32_t entry_;
  uint64_t at_;
  uint64_t number_;
  std::vector<char32_t> columns_;
  std::vector<ZeroWidthCharacter> zeroWidth_;
};

// One line of a display in border 0 read by the column its values begin
// in: the name (a newline mark after it dropped, noted in `nameGoesOn`),
// and the value as written from that column.
void splitBorderless(std::u32string_view line, size_t valueColumn, bool oldStyle, FieldLine& out) {
  out.oldMark = 0;
  out.nameContinued = oldStyle && !line.empty() && line.front() == U'+';
  std::u32string_view name = line.substr(0, std::min(line.size(), valueColumn - 1));
  if (out.nameContinued) name.remove_prefix(1);
  name = trimmedRight(name);
  out.nameGoesOn = !oldStyle && name.size() + 1 == valueColumn && (name.back() == U'+' || name.back() == U'↵');
  if (out.nameGoesOn) name.remove_suffix(1);
  out.name = trimmed(name);
  // A wrapped value's next line begins with its wrap mark in the column
  // before the value's.
  out.wrapStart = line.size() >= valueColumn && (line[valueColumn - 1] == U'.' || line[valueColumn - 1] == U'…');
  out.value = line.size() > valueColumn ? line.substr(valueColumn) : std::u32string_view();
}

// The column the values of a display in border 0 begin in, for its field
// lines `lines` (the headers left out), or 0 when they show none: the first
// column after a blank one where every line that reaches it has a
// character (a value's start, a value seldom begins with a space), a name
// or its newline mark (the other styles) reaching the blank one's left.
// The blank one may hold a wrap mark where a line only goes on with a value.
size_t borderlessValueColumn(const std::vector<std::u32string>& lines, bool oldStyle) {
  size_t widest = 0;
  for (const std::u32string& l : lines) widest = std::max(widest, trimmedRight(l).size());
  for (size_t v = 2; v < widest; ++v) {
    bool fits = true;
    bool named = false;
    for (const std::u32string& l : lines) {
      const std::u32string_view t = trimmedRight(l);
      if (t.size() >= v - 1) named = named || t[v - 2] != U' ' || (!oldStyle && v >= 3 && t[v - 3] != U' ');
      if (t.size() < v) continue;
      const bool valueOnly = trimmed(t.substr(0, v - 1)).empty();
      const char32_t gap = t[v - 1];
      if (!(gap == U' ' || (valueOnly && (gap == U'.' || gap == U'…'))) || t.size() == v || t[v] == U' ') {
        fits = false;
        break;
      }
    }
    if (fits && named) return v;
  }
  return 0;
}

// Border 0 draws no bars: pass 1 keeps the headers of its records ("*
// Record 1") as table lines, and their field lines lie in separator
// entries, or in entries of their own where a value holds a bar. Each
// display found is added to `tables`.
void findBorderlessRecords(SourceText& text, ByteSource& source, PlainLines& plain, std::vector<PipeTable>& tables) {
  const LineIndex& index = text.index();
  const uint32_t entries = index.lineCount();
  const uint64_t sourceEnd = source.size();
  std::u32string line;
  std::vector<std::vector<std::u32string>> rawRecords;
  const size_t found = tables.size();
  for (uint32_t e = 0; e < entries; ++e) {
    if (!index.lines[e].leadBorderlessHeader || index.lines[e].width == 0) continue;
    const uint64_t headerLine = index.number(e);
    LineWalker walk(text, plain, sourceEnd, e, index.lines[e].offset, headerLine);
    uint32_t entry = e;
    uint64_t number = headerLine;
    walk.next(line, entry, number);
    if (!isBorderlessHeader(line)) continue;
    // The display: headers and field lines up to a blank line.
    rawRecords.assign(1, {});
    uint32_t lastEntry = e;
    uint64_t lastLine = headerLine;
    while (walk.next(line, entry, number)) {
      if (trimmed(line).empty()) break;
      if (isBorderlessHeader(line)) {
        rawRecords.emplace_back();
      } else {
        rawRecords.back().push_back(line);
      }
      lastEntry = entry;
      lastLine = number;
    }
    std::vector<std::u32string> fieldLines;
    for (const std::vector<std::u32string>& r : rawRecords) fieldLines.insert(fieldLines.end(), r.begin(), r.end());
    // The old-ascii style leaves the first column to its "+" marks.
    const bool oldStyle = std::all_of(fieldLines.begin(), fieldLines.end(), [](const std::u32string& l) {
      return l.front() == U' ' || l.front() == U'+';
    });
    const size_t valueColumn = borderlessValueColumn(fieldLines, oldStyle);
    std::vector<std::vector<Field>> records;
    bool fits = valueColumn > 0;
    FieldLine field;
    for (const std::vector<std::u32string>& r : rawRecords) {
      if (!fits) break;
      records.emplace_back();
      bool nameGoesOn = false;
      bool wrapped = false;
      for (const std::u32string& l : r) {
        splitBorderless(l, valueColumn, oldStyle, field);
        fits = fits && addFieldLine(records.back(), field, nameGoesOn, wrapped);
      }
    }
    if (fits && !records.empty() && !records.front().empty()) {
      PipeTable table = recordsTable(records, e);
      table.firstEntry = e;
      table.lastEntry = lastEntry;
      table.firstLine = headerLine;
      table.lastLine = lastLine;
      tables.push_back(std::move(table));
    }
    e = lastEntry;
  }
  // In the order of their first lines, among the displays found before.
  std::stable_sort(tables.begin() + static_cast<long>(found), tables.end(),
                   [](const PipeTable& a, const PipeTable& b) { return a.firstEntry < b.firstEntry; });
}

// The column of the one junction of psql's rule between two records shown
// with tuples only ("------+------", "──────┼──────"), or npos.
size_t recordRuleJunction(std::u32string_view line) {
  line = trimmedRight(line);
  const size_t junction = line.find_first_of(U"+┼");
  if (junction == std::u32string_view::npos || junction == 0 || junction + 1 == line.size()) {
    return std::u32string_view::npos;
  }
  const char32_t rule = line[junction] == U'+' ? U'-' : U'─';
  for (size_t k = 0; k < line.size(); ++k) {
    if (k != junction && line[k] != rule) return std::u32string_view::npos;
  }
  return junction;
}

// The expanded display with tuples only has no record headers: its records
// are parted by a rule with one junction, where the bar of the lines above
// and below stands. Found from such a rule, read from the first field line
// above it, and kept when every record names the same fields, two records
// at least, of two fields at least. Each display found is added to
// `tables`.
void findHeaderlessRecords(SourceText& text, ByteSource& source, PlainLines& plain, std::vector<PipeTable>& tables) {
  const LineIndex& index = text.index();
  const uint32_t entries = index.lineCount();
  const size_t found = tables.size();
  std::vector<char32_t> columns;
  std::vector<ZeroWidthCharacter> zeroWidth;
  std::u32string line;
  FieldLine field;
  // Entries other displays took.
  auto taken = [&](uint32_t e) {
    return std::any_of(tables.begin(), tables.end(), [&](const PipeTable& t) { return t.firstEntry <= e && e <= t.lastEntry; });
  };
  // Entry e is a separator of a few lines without bars that each go on
  // with a field (the old-ascii style's marked lines).
  std::u32string plainLine;
  auto markedLines = [&](uint32_t e) {
    constexpr int kMarkedLines = 8;
    if (e == 0 || e + 1 >= entries || index.lines[e].width != 0) return false;
    const uint64_t end = index.lines[e + 1].offset;
    int n = 0;
    for (uint64_t at = index.lines[e].offset; at < end; ++n) {
      if (n == kMarkedLines) return false;
      at = plain.read(at, end, plainLine);
      if (!readFieldLine(plainLine, field)) return false;
    }
    return n > 0;
  };
  // Entry e is a field line (`named`: the first of a field, with its name).
  auto fieldAt = [&](uint32_t e, bool named) {
    if (!named && markedLines(e)) return true;
    if (e >= entries || index.lines[e].width == 0 || taken(e)) return false;
    lineCharacters(text, e, columns, zeroWidth, line);
    return recordRuleJunction(line) == std::u32string::npos && readFieldLine(line, field) &&
           (!named || !field.name.empty());
  };
  for (uint32_t e = 1; e + 1 < entries; ++e) {
    if (index.lines[e].width == 0 || taken(e)) continue;
    const char32_t lead = text.fetchChar(0, e);
    if (lead != U'-' && lead != U'─') continue;
    lineCharacters(text, e, columns, zeroWidth, line);
    if (recordRuleJunction(line) == std::u32string::npos || !fieldAt(e - 1, false) || !fieldAt(e + 1, true)) continue;
    // The display's first line: field lines (and their next lines) above.
    uint32_t start = e - 1;
    while (start > 0 && !taken(start - 1)) {
      if (markedLines(start - 1)) {
        --start;
        continue;
      }
      if (index.lines[start - 1].width == 0) break;
      lineCharacters(text, start - 1, columns, zeroWidth, line);
      if (recordRuleJunction(line) != std::u32string::npos || !readFieldLine(line, field)) break;
      --start;
    }
    LineWalker walk(text, plain, source.size(), start, index.lines[start].offset, index.number(start));
    std::vector<std::vector<Field>> records(1);
    bool nameGoesOn = false;
    bool wrapped = false;
    uint32_t entry = start;
    uint64_t number = 0;
    uint32_t lastEntry = start;
    uint64_t lastLine = index.number(start);
    while (walk.next(line, entry, number)) {
      if (recordRuleJunction(line) != std::u32string::npos) {
        records.emplace_back();
        nameGoesOn = wrapped = false;
      } else if (!readFieldLine(line, field) || !addFieldLine(records.back(), field, nameGoesOn, wrapped)) {
        break;
      }
      lastEntry = entry;
      lastLine = number;
    }
    if (!records.empty() && records.back().empty()) records.pop_back();
    // Two fields a record at least: a table of two columns has a rule of
    // one junction too, under a header of one line.
    const bool sameFields = records.size() >= 2 && records.front().size() >= 2 && std::all_of(records.begin(), records.end(), [&](const auto& r) {
      return r.size() == records.front().size() &&
             std::equal(r.begin(), r.end(), records.front().begin(),
                        [](const Field& a, const Field& b) { return a.name == b.name; });
    });
    if (!sameFields) continue;
    PipeTable table = recordsTable(records, start);
    table.firstEntry = start;
    table.lastEntry = lastEntry;
    table.firstLine = index.number(start);
    table.lastLine = lastLine;
    tables.push_back(std::move(table));
    e = lastEntry;
  }
  std::stable_sort(tables.begin() + static_cast<long>(found), tables.end(),
                   [](const PipeTable& a, const PipeTable& b) { return a.firstEntry < b.firstEntry; });
}

}  // namespace

std::vector<PipeTable> findExpandedRecords(SourceText& text, ByteSource& source) {
  const LineIndex& index = text.index();
  const uint32_t entries = index.lineCount();
  std::vector<PipeTable> tables;
  std::vector<char32_t> columns;
  std::vector<ZeroWidthCharacter> zeroWidth;
  std::u32string line;
  PlainLines plain(source, index.encoding);
  std::vector<uint8_t> rawBytes;
  // Whether the line before entry y is a record header.
  auto headerBefore = [&](uint32_t y) {
    if (y == 0) return false;
    if (index.lines[y - 1].width > 0) {
      // The bracket stands second or third ("-[", "+-[", "┌─["): most lines
      // are told by a look at two characters, most often by their bytes
      // alone, which pass 1 has mostly looked at already.
      if (index.lines[y - 1].leadNoRecordHeader) return false;
      size_t got = 0;
      if (const uint8_t* lead = text.leadBytes(y - 1, kRecordHeaderLead, got);
          lead != nullptr && leadRulesOutRecordHeader(lead, got, index.encoding == Encoding::kUtf8)) {
        return false;
      }
      char32_t begins[3];
      if (text.plainPrefix(y - 1, 3, begins) == 3) {
        if (begins[1] != U'[' && begins[2] != U'[') return false;
      } else if (text.fetchChar(1, y - 1) != U'[' && text.fetchChar(2, y - 1) != U'[') {
        return false;
      }
      lineCharacters(text, y - 1, columns, zeroWidth, line);
      return isRecordHeader(line);
    }
    // The run of lines before ends with the header: its last line (the
    // separator that begins the index stands for the lines before the
    // first table line).
    const uint64_t end = index.lines[y].offset;
    uint64_t at = y - 1 == 0 && index.leadingSeparator ? 0 : index.lines[y - 1].offset;
    if (end - at > 64 * 1024) at = end - 64 * 1024;  // a header is short: look at the last stretch only
    // A few lines, the usual title between two tables, are looked at
    // through the source text's reading window, where the lines around
    // them are read already, rather than by a read of their own.
    constexpr uint64_t kWindowLook = 4096;
    if (at == index.lines[y - 1].offset && end > at && end - at <= kWindowLook) {
      size_t got = 0;
      const uint8_t* bytes = text.leadBytes(y - 1, static_cast<size_t>(end - at), got);
      if (!mayHoldRecordHeader(bytes, bytes != nullptr ? got : 0)) return false;
    } else if (!mayHoldRecordHeader(source, at, end, rawBytes)) {
      return false;
    }
    std::u32string last;
    while (at < end) at = plain.read(at, end, last);
    return isRecordHeader(last);
  };
  FieldLine field;
  for (uint32_t y = 1; y < entries; ++y) {
    if (index.lines[y].width == 0 || !headerBefore(y)) continue;
    lineCharacters(text, y, columns, zeroWidth, line);
    if (!readFieldLine(line, field) || field.name.empty()) continue;
    // Record by record: field lines, then the next header or the end.
    std::vector<std::vector<Field>> records(1);
    uint32_t e = y;
    uint32_t lastEntry = y;
    bool wrapped = false;     // the value line before ends with a wrap mark
    bool nameGoesOn = false;  // the line before ends its field's name with a newline mark
    // Takes one line of the display; false where it ends.
    auto take = [&](std::u32string_view l) {
      if (isRecordHeader(l)) {
        records.emplace_back();
        nameGoesOn = wrapped = false;
        return true;
      }
      return readFieldLine(l, field) && addFieldLine(records.back(), field, nameGoesOn, wrapped);
    };
    std::vector<std::u32string> run;
    while (e < entries) {
      if (index.lines[e].width == 0) {
        // Lines without bars amid the display: the headers of the ASCII
        // styles, and the old-ascii style's value lines marked with ':' or
        // ';' in the bar's place. A longer run is no part of it.
        run.clear();
        const uint64_t end = e + 1 < entries ? index.lines[e + 1].offset : source.size();
        for (uint64_t at = index.lines[e].offset; at < end && run.size() <= kLongestRun;) {
          run.emplace_back();
          at = plain.read(at, end, run.back());
        }
        if (run.size() > kLongestRun || !std::all_of(run.begin(), run.end(), [&](const std::u32string& l) {
              return take(l);
            })) {
          break;
        }
        lastEntry = e;
        ++e;
        continue;
      }
      lineCharacters(text, e, columns, zeroWidth, line);
      if (!take(line)) break;
      lastEntry = e;
      ++e;
    }
    // The bottom edge of the framed styles closes the display.
    if (e < entries && index.lines[e].width > 0) {
      lineCharacters(text, e, columns, zeroWidth, line);
      const std::u32string_view rule = trimmed(line);
      if (!rule.empty() && std::all_of(rule.begin(), rule.end(), [](char32_t c) {
            return std::u32string_view(U"+-─└┴┘").find(c) != std::u32string_view::npos;
          })) {
        lastEntry = e;
      }
    }
    if (records.back().empty()) records.pop_back();
    if (records.empty()) continue;
    PipeTable table = recordsTable(records, y);
    table.firstEntry = y - 1;
    table.lastEntry = lastEntry;
    table.firstLine = index.number(y - 1);
    table.lastLine = index.number(lastEntry);
    tables.push_back(std::move(table));
    y = lastEntry;
  }
  findBorderlessRecords(text, source, plain, tables);
  findHeaderlessRecords(text, source, plain, tables);
  std::stable_sort(tables.begin(), tables.end(),
                   [](const PipeTable& a, const PipeTable& b) { return a.firstEntry < b.firstEntry; });
  return tables;
}

}  // namespace boxlift
