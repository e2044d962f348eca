#include "pipe_tables.h"

#include <algorithm>

#include "text_encoding.h"

namespace boxlift {
namespace {

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

std::u32string_view trimmed(std::u32string_view s) {
  size_t first = 0;
  while (first < s.size() && isBlank(s[first])) ++first;
  size_t last = s.size();
  while (last > first && isBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

bool isAsciiPunctuation(char32_t c) {
  return (c >= U'!' && c <= U'/') || (c >= U':' && c <= U'@') || (c >= U'[' && c <= U'`') ||
         (c >= U'{' && c <= U'~');
}

// The length of a line break tag at `at` ("<br>", "<br/>", "<br />", any
// case), or 0.
size_t breakTagLength(std::u32string_view s, size_t at) {
  if (at + 4 > s.size() || s[at] != U'<' || (s[at + 1] | 0x20) != U'b' || (s[at + 2] | 0x20) != U'r') return 0;
  size_t k = at + 3;
  while (k < s.size() && s[k] == U' ') ++k;
  if (k < s.size() && s[k] == U'/') ++k;
  return k < s.size() && s[k] == U'>' ? k + 1 - at : 0;
}

}  // namespace

void lineCharacters(SourceText& text, uint32_t entry, std::vector<char32_t>& columns,
                    std::vector<ZeroWidthCharacter>& zeroWidth, std::u32string& out) {
  out.clear();
  text.readLine(entry, columns, zeroWidth);
  size_t z = 0;
  for (uint32_t x = 0; x < columns.size(); ++x) {
    const char32_t c = columns[x];
    if (c == kEndOfSource) break;
    if (c != kWideTail) out.push_back(c);
    for (; z < zeroWidth.size() && zeroWidth[z].column <= x; ++z) out.push_back(zeroWidth[z].c);
  }
}


PlainLines::PlainLines(ByteSource& source, Encoding encoding) : source_(source), encoding_(encoding) {}

uint64_t PlainLines::read(uint64_t offset, uint64_t end, std::u32string& out) {
  out.clear();
  bytes_.clear();
  uint64_t at = offset;
  bool ended = false;
  while (!ended && at < end && bytes_.size() < kLongestLine) {
    uint8_t buffer[4096];
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, end - at));
    const size_t got = source_.readAt(at, buffer, want);
    if (got == 0) break;
    size_t k = 0;
    for (; k < got && buffer[k] != '\n' && buffer[k] != '\r'; ++k) {
    }
    bytes_.insert(bytes_.end(), buffer, buffer + k);
    at += k;
    if (k < got) {
      ended = true;
      at += buffer[k] == '\r' && (k + 1 < got ? buffer[k + 1] == '\n' : false) ? 2 : 1;
      // A CR at the end of a read whose LF comes with the next one.
      if (buffer[k] == '\r' && k + 1 == got && at < end) {
        uint8_t next = 0;
        if (source_.readAt(at, &next, 1) == 1 && next == '\n') ++at;
      }
    }
  }
  if (!ended && bytes_.size() >= kLongestLine) {
    // Past any line a table is written in: the rest of it is skipped.
    uint8_t buffer[4096];
    for (size_t got = 0; at < end && (got = source_.readAt(at, buffer, sizeof buffer)) > 0;) {
      const uint8_t* stop = std::find_if(buffer, buffer + got, [](uint8_t b) { return b == '\n' || b == '\r'; });
      at += static_cast<uint64_t>(stop - buffer);
      if (stop != buffer + got) {
        at += 1;
        break;
      }
    }
  }
  uint32_t column = 0;
  for (size_t k = 0; k < bytes_.size();) {
    char32_t c = 0;
    if (bytes_[k] == 0x1B) {
      bool more = false;
      const size_t skip = escapeSequenceLength(bytes_.data() + k, bytes_.size() - k, true, more);
      if (skip > 0) {
        k += skip;
        continue;
      }
    }
    if (encoding_ == Encoding::kUtf8) {
      k += decodeUtf8(bytes_.data() + k, bytes_.size() - k, true, c);
    } else {
      c = decodeByte(encoding_, bytes_[k++]);
    }
    if (c == U'\t') {
      do {
        out.push_back(U' ');
        ++column;
      } while (column % kTabStop != 0);
      continue;
    }
    out.push_back(c);
    column += static_cast<uint32_t>(std::max(0, columnWidth(c)));
  }
  return at;
}

std::vector<std::u32string> splitPipeRow(std::u32string_view line) {
  std::vector<std::u32string> cells;
  std::u32string_view s = trimmed(line);
  if (!s.empty() && s.front() == U'|') s.remove_prefix(1);
  // A pipe at the end closes the last cell rather than opening one more,
  // unless a backslash makes it text.
  if (!s.empty() && s.back() == U'|' && !(s.size() >= 2 && s[s.size() - 2] == U'\\')) s.remove_suffix(1);
  size_t start = 0;
  for (size_t k = 0; k <= s.size(); ++k) {
    if (k < s.size() && (s[k] != U'|' || (k > 0 && s[k - 1] == U'\\'))) continue;
    cells.emplace_back(trimmed(s.substr(start, k - start)));
    start = k + 1;
  }
  // A line that is a single pipe holds one empty cell.
  return cells;
}

bool readDelimiterRow(std::u32string_view line, std::vector<ColumnAlignment>& alignments) {
  alignments.clear();
  if (line.find(U'|') == std::u32string_view::npos) return false;
  for (const std::u32string& cell : splitPipeRow(line)) {
    std::u32string_view c = cell;
    const bool left = !c.empty() && c.front() == U':';
    if (left) c.remove_prefix(1);
    const bool right = !c.empty() && c.back() == U':';
    if (right) c.remove_suffix(1);
    if (c.empty() || c.find_first_not_of(U'-') != std::u32string_view::npos) return false;
    alignments.push_back(left && right ? ColumnAlignment::kCenter
                         : left        ? ColumnAlignment::kLeft
                         : right       ? ColumnAlignment::kRight
                                       : ColumnAlignment::kNone);
  }
  return !alignments.empty();
}

// Whether two lines are one character deleted, inserted or replaced apart.
bool oneEditApart(std::u32string_view a, std::u32string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (a.size() == b.size()) return i == a.size() || a.substr(i + 1) == b.substr(i + 1);
  return a.substr(i) == b.substr(i + 1);
}

// Whether a row of fewer cells than the table's columns (its caller
// tells) has lost a bar: it stands where the delimiter row stands and
// reaches as far, a character more or less, so a bar became another
// character or was deleted, and two values stand in one cell. A row a
// writer left short ends sooner.
bool lostBar(std::u32string_view row, std::u32string_view delimiter) {
  const size_t indent = row.find_first_not_of(U' ');
  if (indent == std::u32string_view::npos || indent != delimiter.find_first_not_of(U' ')) return false;
  const size_t r = trimmed(row).size();
  const size_t d = trimmed(delimiter).size();
  return r + 1 >= d && r <= d + 1;
}

// A delimiter row with one character a slip of the hand put in it ("x" or
// a space for a "-", a "-" for a bar), and a bar left: the alignments it gives with that
// character a "-" or a bar again, or false. Spaces beside a bar or at
// either end are padding, not damage.
bool readDamagedDelimiterRow(std::u32string_view line, std::vector<ColumnAlignment>& alignments) {
  // A rule without a bar is no pipe table's ("---+---", an open frame's),
  // nor one with a junction or a box-drawing character: a grid's.
  if (line.find(U'|') == std::u32string_view::npos || line.find(U'+') != std::u32string_view::npos) return false;
  if (std::any_of(line.begin(), line.end(), [](char32_t c) { return c >= 0x2500 && c <= 0x257F; })) return false;
  size_t at = std::u32string_view::npos;
  for (size_t k = 0; k < line.size(); ++k) {
    const char32_t c = line[k];
    if (c == U'|' || c == U'-' || c == U':') continue;
    if (c == U' ') {
      const bool padding = k == 0 || k + 1 == line.size() || line[k - 1] == U' ' || line[k + 1] == U' ' ||
                           line[k - 1] == U'|' || line[k + 1] == U'|';
      if (padding) continue;
    }
    if (at != std::u32string_view::npos) return false;
    at = k;
  }
  if (at == std::u32string_view::npos) return false;
  // Two columns at least: a rule of one run with a stray bar beside it (a
  // damaged rule of a table drawn with spaces) is none.
  std::u32string mended(line);
  for (const char32_t c : {U'-', U'|'}) {
    mended[at] = c;
    if (readDelimiterRow(mended, alignments) && alignments.size() >= 2) return true;
  }
  return false;
}

void PipeCells::put(uint64_t n) {
  while (n >= 0x80) {
    bytes_.push_back(static_cast<char>(0x80 | (n & 0x7F)));
    n >>= 7;
  }
  bytes_.push_back(static_cast<char>(n));
}

void PipeCells::add(const CellText& text) {
  if (count_ % kIndexStep == 0) starts_.push_back(bytes_.size());
  ++count_;
  put(text.firstLine());
  put(text.lineCount());
  for (size_t k = 0; k < text.lineCount(); ++k) {
    const std::u32string_view line = text.line(k);
    put(line.size());
    for (const char32_t c : line) put(c);
  }
}

void PipeCells::text(size_t k, CellText& out) const {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data()) + starts_[k / kIndexStep];
  auto take = [&p] {
    uint64_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
      const uint8_t b = *p++;
      n |= uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) return n;
    }
  };
  // The cells before it in its step are passed over.
  for (size_t skip = k % kIndexStep; skip > 0; --skip) {
    take();
    for (uint64_t lines = take(); lines > 0; --lines) {
      for (uint64_t length = take(); length > 0; --length) take();
    }
  }
  // Made again as it was made: its first line, then its lines in turn
  // (whether it is blank follows from them).
  out.clear(static_cast<uint32_t>(take()));
  std::u32string line;
  for (uint64_t lines = take(); lines > 0; --lines) {
    line.clear();
    for (uint64_t length = take(); length > 0; --length) line.push_back(static_cast<char32_t>(take()));
    out.addLine(line);
  }
}

void pipeCellText(std::u32string_view written, CellText& text) {
  // The backslash before a pipe only kept the pipe from parting cells; what
  // remains is read for escapes and breaks.
  std::u32string unpiped;
  unpiped.reserve(written.size());
  for (size_t k = 0; k < written.size(); ++k) {
    if (written[k] == U'\\' && k + 1 < written.size() && written[k + 1] == U'|') continue;
    unpiped.push_back(written[k]);
  }
  text.clear();
  std::u32string line;
  auto endLine = [&] {
    text.addLine(trimmed(line));
    line.clear();
  };
  bool any = false;
  for (size_t k = 0; k < unpiped.size(); ++k) {
    const char32_t c = unpiped[k];
    if (c == U'\\' && k + 1 < unpiped.size() && isAsciiPunctuation(unpiped[k + 1])) {
      line.push_back(unpiped[++k]);
      continue;
    }
    if (const size_t tag = breakTagLength(unpiped, k); tag > 0) {
      endLine();
      any = true;
      k += tag - 1;
      continue;
    }
    line.push_back(c);
  }
  // An empty cell has no lines at all.
  if (any || !trimmed(line).empty()) endLine();
}

bool startsOtherBlock(std::u32string_view line) {
  size_t indent = 0;
  while (indent < line.size() && line[indent] == U' ') ++indent;
  if (indent == line.size()) return true;  // blank
  if (indent >= 4) return true;            // indented code
  const std::u32string_view s = line.substr(indent);
  const char32_t c = s[0];
  if (c == U'>') return true;
  if (c == U'#') {
    size_t n = 0;
    while (n < s.size() && s[n] == U'#') ++n;
    if (n <= 6 && (n == s.size() || s[n] == U' ')) return true;
  }
  if ((c == U'`' || c == U'~') && s.size() >= 3 && s[1] == c && s[2] == c) return true;
  if (c == U'*' || c == U'-' || c == U'_') {
    size_t marks = 0;
    bool only = true;
    for (char32_t d : s) {
      if (d == c) {
        ++marks;
      } else if (d != U' ') {
        only = false;
      }
    }
    if (only && marks >= 3) return true;  // a thematic break
  }
  if ((c == U'-' || c == U'*' || c == U'+') && (s.size() == 1 || s[1] == U' ')) return true;
  size_t digits = 0;
  while (digits < s.size() && digits < 10 && s[digits] >= U'0' && s[digits] <= U'9') ++digits;
  if (digits >= 1 && digits <= 9 && digits < s.size() && (s[digits] == U'.' || s[digits] == U')') &&
      (digits + 1 == s.size() || s[digits + 1] == U' ')) {
    return true;
  }
  return false;
}

// The columns of a line's beginning that findPipeTables() reads from its
// bytes, where the indent and the first character of nearly every line lie.
constexpr uint32_t kLeadColumns = 32;
constexpr uint32_t kFirstLook = 4;

std::vector<PipeTable> findPipeTables(SourceText& text, ByteSource& source, const CellTable& cells) {
  const LineIndex& index = text.index();
  const uint32_t entries = index.lineCount();
  std::vector<PipeTable> tables;
  std::vector<char32_t> columns;
  std::vector<ZeroWidthCharacter> zeroWidth;
  std::u32string line;
  std::u32string header;
  std::u32string delimiter;
  std::vector<ColumnAlignment> alignments;
  CellText cell;
  PlainLines plain(source, index.encoding);
  const uint64_t sourceEnd = source.size();
  // Whether column `x` of entry `y` lies inside a closed cell.
  auto insideCell = [&](uint32_t y, uint32_t x) {
    return std::any_of(cells.begin(), cells.end(), [&](const CellRecord& c) {
      return c.border.top < y && y < c.border.bottom && c.border.left < x && x < c.border.right;
    });
  };
  auto onCellBorder = [&](uint32_t y, uint32_t x) {
    return std::any_of(cells.begin(), cells.end(), [&](const CellRecord& c) {
      return c.border.top < y && y < c.border.bottom && (x == c.border.left || x == c.border.right);
    });
  };
  auto firstColumn = [&](uint32_t y) {
    uint32_t x = 0;
    while (x < index.lines[y].width && text.fetchChar(x, y) == U' ') ++x;
    return x;
  };
  for (uint32_t y = 1; y < entries; ++y) {
    const LineRecord& record = index.lines[y];
    if (record.width == 0 || index.lines[y - 1].width == 0) continue;
    // Most lines are no delimiter row: their first character tells, most
    // often seen in the line's first bytes, and often in the first byte
    // alone (a letter, a digit, a sign; a box-drawing glyph).
    // Pass 1 has mostly told already.
    if (record.leadNoDelimiterRow) continue;
    size_t got = 0;
    if (const uint8_t* lead = text.leadBytes(y, kDelimiterRowLead, got);
        lead != nullptr && leadRulesOutDelimiterRow(lead, got, index.encoding == Encoding::kUtf8)) {
      continue;
    }
    char32_t begins[kLeadColumns];
    // Most lines begin at once: a few columns tell, more only for an indent.
    uint32_t known = text.plainPrefix(y, kFirstLook, begins);
    if (known == kFirstLook && begins[kFirstLook - 1] == U' ') known = text.plainPrefix(y, kLeadColumns, begins);
    uint32_t first = 0;
    while (first < known && begins[first] == U' ') ++first;
    if (first == known) first = firstColumn(y);
    if (first >= record.width) continue;
    const char32_t lead = first < known ? begins[first] : text.fetchChar(first, y);
    if (lead != U'|' && lead != U':' && lead != U'-') continue;
    lineCharacters(text, y, columns, zeroWidth, line);
    bool damagedDelimiter = false;
    if (!readDelimiterRow(line, alignments)) {
      // A damaged delimiter row still parts a header from rows with the
      // same count of cells, under and over it; it is named.
      if (!readDamagedDelimiterRow(line, alignments) || y + 1 >= entries || index.lines[y + 1].width == 0) continue;
      lineCharacters(text, y + 1, columns, zeroWidth, header);
      if (startsOtherBlock(header) || splitPipeRow(header).size() != alignments.size()) continue;
      damagedDelimiter = true;
    }
    lineCharacters(text, y - 1, columns, zeroWidth, header);
    if (startsOtherBlock(header)) continue;
    std::vector<std::u32string> written = splitPipeRow(header);
    if (written.size() != alignments.size()) continue;
    if (insideCell(y, first) || insideCell(y - 1, firstColumn(y - 1))) continue;
    // Nor is a closed cell's row a delimiter row: its bars are the cell's
    // borders (a grid of one column whose text is "--").
    if (onCellBorder(y, first)) continue;

    lineCharacters(text, y, columns, zeroWidth, delimiter);
    PipeTable table;
    table.firstEntry = y - 1;
    table.firstLine = index.number(y - 1);
    table.lastEntry = y;
    table.lastLine = index.number(y);
    table.alignments = alignments;
    if (damagedDelimiter) table.damaged.push_back(index.number(y));
    const bool ruledApart = !delimiter.empty() && delimiter.front() == U'|' &&
                            delimiter.find_first_not_of(U"|-") == std::u32string::npos;
    const size_t width = alignments.size();
    auto addRow = [&](std::u32string_view rowLine, uint64_t number) {
      written = splitPipeRow(rowLine);
      for (size_t k = 0; k < width; ++k) {
        if (k < written.size()) {
          pipeCellText(written[k], cell);
        } else {
          cell.clear();
        }
        table.cells.add(cell);
      }
      if (written.size() > width) {
        table.dropped.push_back({number, std::vector<std::u32string>(written.begin() + static_cast<long>(width),
                                                                     written.end())});
      } else if (written.size() < width && lostBar(rowLine, delimiter)) {
        table.damaged.push_back(number);
      }
      table.lastLine = std::max(table.lastLine, number);
    };
    addRow(header, table.firstLine);
    // The rows: every line until a blank one or another block, whether it
    // has bars or not.
    uint32_t e = y + 1;
    bool ended = false;
    for (; e < entries && !ended; ++e) {
      if (index.lines[e].width > 0) {
        lineCharacters(text, e, columns, zeroWidth, line);
        if (startsOtherBlock(line)) {
          // A row whose first bar a slip of the hand turned into a list
          // mark or a heading's ("# a | b |") still has the table's count
          // of cells: it is read by its bars, and named, rather than
          // ending the table and leaving the rows under it out.
          if (width < 2 || line.find_first_not_of(U' ') == std::u32string::npos ||
              splitPipeRow(line).size() != width) {
            break;
          }
          table.damaged.push_back(index.number(e));
        }
        const auto dashes = [](std::u32string_view l) { return std::count(l.begin(), l.end(), U'-'); };
        if (ruledApart && (line == delimiter || (width >= 2 && dashes(line) + 1 >= dashes(delimiter) &&
                                                 oneEditApart(line, delimiter)))) {
          // rich's Markdown box rules its rows apart with copies of its
          // delimiter row, bars and dashes only: no rows. (A row of
          // placeholders, "| - |", is one.) A copy a character damaged
          // is one all the same, and named.
          if (line != delimiter) table.damaged.push_back(index.number(e));
          table.lastEntry = e;
          continue;
        }
        addRow(line, index.number(e));
        table.lastEntry = e;
        continue;
      }
      // A separator: the lines without bars up to the next entry.
      const uint64_t end = e + 1 < entries ? index.lines[e + 1].offset : sourceEnd;
      uint64_t number = index.number(e);
      for (uint64_t at = index.lines[e].offset; at < end; ++number) {
        at = plain.read(at, end, line);
        if (startsOtherBlock(line)) {
          ended = true;
          break;
        }
        addRow(line, number);
        table.lastEntry = e;
      }
      if (ended) break;
    }
    tables.push_back(std::move(table));
    y = tables.back().lastEntry;
  }
  return tables;
}

void dropCellsOnPipeTables(CellTable& cells, const std::vector<PipeTable>& tables) {
  if (tables.empty()) return;
  std::erase_if(cells, [&](const CellRecord& c) {
    return std::any_of(tables.begin(), tables.end(), [&](const PipeTable& p) {
      return c.border.top <= p.lastEntry && c.border.bottom >= p.firstEntry;
    });
  });
}

uint32_t numberPipeTables(CellTable& cells, uint32_t tableCount, std::vector<PipeTable>& tables) {
  std::vector<uint32_t> top(tableCount, UINT32_MAX);
  for (const CellRecord& c : cells) {
    if (c.table < tableCount) top[c.table] = std::min(top[c.table], c.border.top);
  }
  // Both lists are in the order of their first lines already: merge them.
  std::vector<uint32_t> renumbered(tableCount);
  uint32_t next = 0;
  size_t p = 0;
  for (uint32_t t = 0; t < tableCount; ++t) {
    for (; p < tables.size() && tables[p].firstEntry < top[t]; ++p) tables[p].number = next++;
    renumbered[t] = next++;
  }
  for (; p < tables.size(); ++p) tables[p].number = next++;
  for (CellRecord& c : cells) {
    if (c.table < tableCount) c.table = renumbered[c.table];
  }
  return next;
}

}  // namespace boxlift
