// Pass 1: the line index of the source, one entry per table line and one
// separator entry per run of other lines, with each line's width in columns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "capacities.h"
#include "console.h"
#include "file_access.h"
#include "result.h"
#include "text_encoding.h"

namespace boxlift {

// One entry of the line index: a table line (width >= 1) or a separator
// record (width 0) standing for a run of lines without box-drawing characters.
// Sixteen bytes: a source of millions of table lines keeps one per line.
struct LineRecord {
  uint64_t offset = 0;  // byte offset of the line's first byte
  uint32_t width = 0;   // columns after tab expansion
  // Column k is the byte at offset + k: no tab, and a single-byte source or
  // a UTF-8 line of ASCII without escape sequences.
  bool direct = true;
  // What pass 1 saw of the line's first bytes, so the searches for pipe
  // tables and record headers pass it by without reading it again (false:
  // not known, the search reads the line).
  bool leadNoDelimiterRow = false;  // see leadRulesOutDelimiterRow()
  bool leadNoRecordHeader = false;  // see leadRulesOutRecordHeader()
  // The line begins as psql's header of a record in border 0 does
  // ("* Record 1"), which draws no bars: with ASCII grids read, it is kept
  // as a table line, so that the search for such displays finds it.
  bool leadBorderlessHeader = false;
};

static_assert(sizeof(LineRecord) <= 16);

// The bytes at the start of a line that the two tests below look at.
inline constexpr size_t kDelimiterRowLead = 3;
inline constexpr size_t kRecordHeaderLead = 9;

// Whether a line's first `got` bytes (at most kDelimiterRowLead) show that
// it is no delimiter row of a pipe table: its first character is a letter,
// a digit or a sign other than "|", ":" and "-", or a box-drawing glyph.
inline bool leadRulesOutDelimiterRow(const uint8_t* lead, size_t got, bool utf8) {
  if (got == 0) return false;
  const uint8_t b = lead[0];
  if (b > ' ' && b < 0x7F && b != '|' && b != ':' && b != '-') return true;
  return utf8 && boxDrawingAt(lead, got) != 0;
}

// Whether a line's first `got` bytes (at least kRecordHeaderLead) begin as
// psql's header of a record in border 0: "* Record ".
inline bool leadIsBorderlessHeader(const uint8_t* lead, size_t got) {
  static constexpr char kMark[] = "* Record ";
  static_assert(sizeof kMark - 1 == kRecordHeaderLead);
  return got >= kRecordHeaderLead && lead[0] == '*' && std::equal(kMark, kMark + kRecordHeaderLead, lead);
}

// Whether a line's first `got` bytes (at most kRecordHeaderLead) show that
// it is no record header, whose bracket stands second or third ("-[",
// "+-[", "┌─["): after a first character of one byte or a box-drawing
// glyph come two characters that are printable ASCII or box-drawing
// glyphs, neither of them "[".
inline bool leadRulesOutRecordHeader(const uint8_t* lead, size_t got, bool utf8) {
  if (got == 0) return false;
  // The bytes of the character at `at` when it is printable ASCII or a
  // box-drawing character; 0 when the bytes do not tell.
  auto plainAt = [&](size_t at) -> size_t {
    if (at >= got) return 0;
    if (lead[at] >= ' ' && lead[at] < 0x7F) return 1;
    return utf8 && boxDrawingAt(lead + at, got - at) != 0 ? 3 : 0;
  };
  const size_t second = lead[0] > ' ' && lead[0] < 0x7F ? 1 : utf8 && boxDrawingAt(lead, got) != 0 ? 3 : 0;
  const size_t secondBytes = second > 0 ? plainAt(second) : 0;
  const size_t thirdBytes = secondBytes > 0 ? plainAt(second + secondBytes) : 0;
  return thirdBytes > 0 && lead[second] != '[' && lead[second + secondBytes] != '[';
}

// Which drawings are read as borders: box-drawing characters, grids of
// ASCII + - = |, tables drawn with spaces (columns shown by the gaps of a
// rule), or all of them. By default a UTF-8 source is read for all and a
// single-byte one for box-drawing characters alone, so DOS documents
// convert as they always did.
enum class Borders { kDefault, kBox, kAscii, kAll, kSpaces };

struct LineIndex {
  std::vector<LineRecord> lines;  // lineCount entries
  uint32_t maxWidth = 0;          // widest table line
  Encoding encoding = Encoding::kCp866;
  bool boxBorders = true;     // box-drawing characters draw tables
  bool asciiBorders = false;  // so do + - = | (a line with + or | is a table line)
  // So do rules parted by spaces: a line made of rule characters and the
  // text lines around it are table lines.
  bool spacedBorders = false;
  // Entry 0 is a separator that stands for no line: read with ASCII grids,
  // the index begins with one before its first table line (and ends with
  // one after its last, when a table line ends the source).
  bool leadingSeparator = false;
  // The index ends with a separator that stands for the end of the source
  // (after a last table line, with ASCII grids read), not for lines.
  bool trailingSeparator = false;

  uint32_t lineCount() const { return static_cast<uint32_t>(lines.size()); }

  // The number in the source, from 1, of the line of entry `line` (of a
  // separator: its first line's). Consecutive entries mostly stand for
  // consecutive lines, so only the entries where the numbers jump are kept.
  uint64_t number(uint32_t line) const {
    if (numberJumps.empty() || line < numberJumps.front().entry) return uint64_t{line} + 1;
    // Pass 1 asks for the entry after the last as it files every line: the
    // last jump serves it without a search.
    const NumberJump& jump =
        line >= numberJumps.back().entry
            ? numberJumps.back()
            : *std::prev(std::upper_bound(numberJumps.begin(), numberJumps.end(), line,
                                          [](uint32_t l, const NumberJump& j) { return l < j.entry; }));
    return jump.number + (line - jump.entry);
  }

  // From `entry` on, entry k stands for line number + (k - entry).
  struct NumberJump {
    uint32_t entry;
    uint64_t number;
  };
  std::vector<NumberJump> numberJumps;  // by entry
};

// Pass 1. Reads `source` once from its start as text in `encoding` and fills
// `index`, printing the "\rPass 1... P%" progress before every 4096th byte
// read. A line ends at CR LF, at a CR alone or at an LF alone; the read that
// meets the end of the file counts as one more column of the last line.
// Fails with kStringTooLong or kTooManyStrings past the line width or line
// count of `capacities`, or with kTableNotFound. `borders` says which
// characters make a table line.
Result indexLines(ByteSource& source, Encoding encoding, Console& console, LineIndex& index,
                  const Capacities& capacities = Capacities::fixed(), Borders borders = Borders::kDefault);

// A line of one-column ASCII and box-drawing characters, read whole.
struct PlainLine {
  size_t length = 0;      // its bytes, its line end's included
  uint32_t width = 0;     // its columns
  bool tableLine = false;  // it holds a character that draws a table
  size_t boxEnd = 0;      // where its last box-drawing character ends; 0: none
};

// Reads the line at the start of `bytes` (`count` of them readable) when it
// holds nothing but printable ASCII and UTF-8 box-drawing characters (which
// must take one column each) and ends with LF or CR LF within its first
// `within` bytes. `gridBytes`: "+" and "|" make a table line, as do the
// characters `drawsTable` marks (one entry per character of
// U+2500..U+257F). With `rules`, a line of spaces and rule characters alone
// ("-", "=", U+2500, U+2501) is not read, nor an empty one. It may also
// pass over a line that ends too near the end of the window. Returns false,
// leaving `line` as it was, for any line it does not read; indexLines()
// then reads it a character at a time.
bool readPlainLine(const uint8_t* bytes, size_t count, size_t within, bool gridBytes, bool rules,
                   const bool* drawsTable, PlainLine& line);

// Reads the whole source once and tells which encoding auto-detection picks.
Encoding detectEncoding(ByteSource& source);

// What a source is when its first bytes are the signature of a file that is
// no text: "PDF document", "ZIP archive", "gzip archive", "ELF program",
// "PNG image" or "JPEG image"; empty for anything else. Such a file is
// refused whatever encoding it is read in: its bytes would make letters,
// signs and box-drawing characters in any, and now and then a table.
std::string_view binaryKind(ByteSource& source);

}  // namespace boxlift
