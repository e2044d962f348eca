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
  const bool rule = before.back() == U'-' || before.back() == U'─';
  auto only = [](std::u32string_view s, std::u32string_view allowed) {
    return std::all_of(s.begin(), s.end(), [&](char32_t c) { return allowed.find(c) != std::u32string_view::npos; });
  };
  return rule && only(before, U"+-─┌├") && only(after, U"-─+┐┤");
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
  size_t bar = line.find_first_of(U"|│");
  out.oldMark = 0;
  if (bar == std::u32string_view::npos) {
    bar = line.find_first_not_of(U' ');
    if (bar == std::u32string_view::npos || (line[bar] != U':' && line[bar] != U';') || bar == 0) return false;
    out.oldMark = line[bar];
  }
  out.name = trimmed(line.substr(0, bar));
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
    bool wrapped = false;  // the value line before ends with a wrap mark
    // Takes one line of the display; false where it ends.
    auto take = [&](std::u32string_view l) {
      if (isRecordHeader(l)) {
        records.emplace_back();
        return true;
      }
      if (!readFieldLine(l, field)) return false;
      std::vector<Field>& record = records.back();
      if (field.name.empty() && record.empty()) return false;
      if (field.name.empty()) {
        // A value's next line: after a newline mark a line of its own,
        // after a wrap mark the same line going on.
        std::u32string& value = record.back().value;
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
      } else {
        record.push_back({field.name, field.value});
      }
      const std::u32string_view written = trimmedRight(field.value);
      wrapped = !written.empty() && (written.back() == U'.' || written.back() == U'…');
      return true;
    };
    std::vector<std::u32string> run;
    while (e < entries) {
      if (index.lines[e].width == 0) {
        // Lines without bars amid the display: the headers of the ASCII
        // styles, and the old-ascii style's value lines marked with ':' or
        // ';' in the bar's place. A longer run is no part of it.
        if (e + 1 >= entries) break;
        run.clear();
        const uint64_t end = index.lines[e + 1].offset;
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
    PipeTable table;
    table.firstEntry = y - 1;
    table.lastEntry = lastEntry;
    table.firstLine = index.number(y - 1);
    table.lastLine = index.number(lastEntry);
    size_t width = 0;
    for (const std::vector<Field>& r : records) width = std::max(width, r.size());
    table.alignments.assign(width, ColumnAlignment::kNone);
    table.aligned = false;
    std::vector<CellText> cells(width * (records.size() + 1));
    // The header row: the field names, as the records name them.
    for (size_t k = 0; k < width; ++k) {
      for (const std::vector<Field>& r : records) {
        if (k < r.size()) {
          cells[k].clear(y);
          cells[k].addLine(r[k].name);
          break;
        }
      }
    }
    for (size_t r = 0; r < records.size(); ++r) {
      for (size_t k = 0; k < records[r].size(); ++k) {
        CellText& cell = cells[(r + 1) * width + k];
        cell.clear(y);
        const std::u32string value(trimmedRight(records[r][k].value));
        if (value.empty()) continue;
        for (size_t from = 0;;) {
          const size_t to = value.find(U'\n', from);
          cell.addLine(std::u32string_view(value).substr(from, to == std::u32string::npos ? std::u32string::npos : to - from));
          if (to == std::u32string::npos) break;
          from = to + 1;
        }
      }
    }
    for (const CellText& cell : cells) table.cells.add(cell);
    tables.push_back(std::move(table));
    y = lastEntry;
  }
  return tables;
}

}  // namespace boxlift
