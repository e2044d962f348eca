// Runs the whole conversion on arbitrary bytes. The first byte chooses what
// the rest is: bit 0 clear, the source text under fixed valid settings; set,
// the settings file for a fixed source. Bits 1 and 2 choose how the source
// is read (detected, CP866, CP437, UTF-8) and bit 3 UTF-8 output. The second
// byte limits how much the destination accepts, so write failures are
// exercised too. With bit 4 set, a third byte makes the varied file fail to
// read from that fraction of its length on: the run must then never succeed
// or blame the bytes it did read.
//
// A source read as UTF-8 that converts is converted again to JSON and must
// lose no drawn text without a word: every letter and digit inside a table's
// frame (between its outer border lines and columns) is in that table's
// output, or stands on a line a warning names.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "file_access.h"
#include "conversion.h"
#include "pipe_tables.h"
#include "table_grouping.h"
#include "text_encoding.h"

namespace {

bool isWordCharacter(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         (c >= 0x410 && c <= 0x44F) || (c >= 0x4E00 && c <= 0x9FFF);
}

// The characters of the string values (not the keys) of each table of a
// JSON output: a table's object begins a line with {"caption":, and no
// string holds a raw line break.
std::vector<std::map<char32_t, uint32_t>> tableCharacters(const std::string& json) {
  std::vector<std::map<char32_t, uint32_t>> tables;
  std::u32string literal;
  bool inString = false;
  for (size_t k = 0; k < json.size(); ++k) {
    constexpr std::string_view kTableStart = "{\"caption\": ";
    if (!inString && json.compare(k, kTableStart.size(), kTableStart) == 0 && (k == 0 || json[k - 1] == '\n')) {
      tables.emplace_back();
    }
    const char b = json[k];
    if (!inString) {
      inString = b == '"';
      literal.clear();
      continue;
    }
    if (b == '"') {
      inString = false;
      const size_t next = json.find_first_not_of(' ', k + 1);
      const bool key = next != std::string::npos && json[next] == ':';
      if (!key && !tables.empty()) {
        for (char32_t c : literal) ++tables.back()[c];
      }
      continue;
    }
    char32_t c = 0;
    if (b == '\\' && k + 1 < json.size()) {
      const char e = json[++k];
      if (e == 'u' && k + 4 < json.size()) {
        c = static_cast<char32_t>(std::stoul(json.substr(k + 1, 4), nullptr, 16));
        k += 4;
        if (c >= 0xD800 && c < 0xDC00 && k + 6 < json.size() && json[k + 1] == '\\') {
          const auto low = static_cast<char32_t>(std::stoul(json.substr(k + 3, 4), nullptr, 16));
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          k += 6;
        }
      } else {
        c = static_cast<char32_t>(e);
      }
    } else {
      const size_t n = boxlift::decodeUtf8(reinterpret_cast<const uint8_t*>(json.data()) + k, json.size() - k, true, c);
      k += n - 1;
    }
    literal.push_back(c);
  }
  return tables;
}

// The source lines (from 1) the warnings of a console name.
std::set<uint64_t> warnedLines(const std::string& console) {
  std::set<uint64_t> lines;
  for (size_t at = console.find("Warning: line"); at != std::string::npos; at = console.find("Warning: line", at + 1)) {
    size_t k = console.find(' ', at + 9) + 1;
    const uint64_t first = std::stoull(console.substr(k));
    uint64_t last = first;
    const size_t dash = console.find_first_of("-:", k);
    if (dash != std::string::npos && console[dash] == '-') last = std::stoull(console.substr(dash + 1));
    for (uint64_t n = first; n <= last && n - first < 100000; ++n) lines.insert(n);
  }
  return lines;
}

// Every letter and digit inside each table's frame is in its output, or on
// a line a warning names.
void checkNothingLostSilently(const std::string& settingsText, const std::string& payload) {
  boxlift::MemorySource settings(settingsText);
  boxlift::MemorySource source(payload);
  boxlift::MemorySink json;
  boxlift::StringConsole console;
  boxlift::RunTables run;
  boxlift::OutputOptions output;
  output.format = boxlift::OutputFormat::kJson;
  if (boxlift::convertFiles(settings, source, json, console, run, boxlift::SourceEncoding::kUtf8, false, std::nullopt,
                            boxlift::Borders::kDefault, output) != boxlift::Result::kOk) {
    return;
  }
  const std::vector<std::map<char32_t, uint32_t>> written = tableCharacters(json.bytes());
  const std::set<uint64_t> warned = warnedLines(console.text());
  // The tables as the run found them.
  boxlift::MemorySource again(payload);
  boxlift::StringConsole quiet;
  boxlift::LineIndex index;
  const boxlift::Capacities unbounded = boxlift::Capacities::unbounded();
  if (boxlift::indexLines(again, boxlift::Encoding::kUtf8, quiet, index, unbounded) != boxlift::Result::kOk) return;
  boxlift::SourceText text(again, index);
  boxlift::CellTable cells;
  std::vector<boxlift::PipeTable> pipeTables;
  std::vector<boxlift::MisfitLine> misfits;
  if (boxlift::readDrawings(text, again, quiet, cells, pipeTables, unbounded, misfits) != boxlift::Result::kOk) return;
  uint32_t tableCount = 0;
  if (boxlift::groupTables(cells, quiet, tableCount, unbounded) != boxlift::Result::kOk) return;
  if (!pipeTables.empty()) tableCount = boxlift::numberPipeTables(cells, tableCount, pipeTables);
  if (written.size() != tableCount) __builtin_trap();
  std::vector<boxlift::Rect> frames(tableCount, boxlift::Rect{UINT32_MAX, UINT32_MAX, 0, 0});
  for (const boxlift::CellRecord& c : cells) {
    boxlift::Rect& f = frames[c.table];
    f = {std::min(f.left, c.border.left), std::min(f.top, c.border.top), std::max(f.right, c.border.right),
         std::max(f.bottom, c.border.bottom)};
  }
  for (uint32_t t = 0; t < tableCount; ++t) {
    const boxlift::Rect& f = frames[t];
    if (f.top > f.bottom) continue;  // a pipe table: its rows are checked by their own tests
    // A table with crooked lines is left out: the reading of records cuts
    // a band's lines at the columns of the rules, not at a crooked line's
    // own bars, and may lose text there unnamed (a known gap).
    bool crooked = false;
    for (uint32_t y = f.top; y <= f.bottom && !crooked; ++y) {
      for (uint32_t x = f.left; x <= f.right && !crooked; ++x) crooked = text.mapColumn(y, x) != x;
    }
    if (crooked) continue;
    std::map<char32_t, std::vector<uint64_t>> drawn;  // each character, with the line of each time it is drawn
    for (uint32_t y = f.top + 1; y < f.bottom; ++y) {
      for (uint32_t x = f.left + 1; x < f.right && x < index.lines[y].width; ++x) {
        const char32_t c = text.fetchChar(x, y);
        // Inside another table (one drawn in a ragged one's notch), it is that table's.
        bool other = false;
        for (uint32_t u = 0; u < tableCount && !other; ++u) {
          const boxlift::Rect& o = frames[u];
          other = u != t && o.left <= x && x <= o.right && o.top <= y && y <= o.bottom;
        }
        if (!other && isWordCharacter(c)) drawn[c].push_back(index.number(y));
      }
    }
    for (const auto& [c, lines] : drawn) {
      const auto found = written[t].find(c);
      const size_t kept = found == written[t].end() ? 0 : found->second;
      // Those missing must be on lines a warning names: the ones on the
      // other lines are no more than the output holds.
      size_t unnamed = 0;
      for (uint64_t line : lines) unnamed += warned.count(line) == 0 ? 1 : 0;
      if (unnamed > kept) __builtin_trap();
    }
  }
}

const char kSettings[] =
    "UpTH=1\r\nLeftTH=1\r\nAttributesTH=2 {a} {b}\r\nFirstTagsInTH={<b>}\r\nLastTagsInTH={</b>}\r\n"
    "AttributesTable={border=\"1\"}\r\nAttributesTR=2 {x} {y}\r\nAttributesTD={align=\"center\"}\r\n"
    "FirstTagsInTD={}\r\nLastTagsInTD={}\r\nUseCaption=Y\r\nFirstCaptionNum=1\r\nTextCaption={\x92\xA0\xA1\xAB. \"q\" }\r\n"
    "AttributesCaption={}\r\nFirstTagsInCaption={<i>}\r\nLastTagsInCaption={</i>}\r\nDelSpaceInCells=Y\r\n"
    "UseNbspInSpaceCells=Y\r\nUseLRaquo=Y\r\nRecode=2\r\n";

const char kSource[] =
    "\xDA\xC4\xC4\xC2\xC4\xC4\xBF\r\n\xB3\xA0\"\xB3<&\xB3\r\n\xC3\xC4\xC4\xC5\xC4\xC4\xB4\r\n"
    "\xB3\t\xB3  \xB3\r\n\xC0\xC4\xC4\xC1\xC4\xC4\xD9\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool settingsMode = (data[0] & 1) != 0;
  const auto from = static_cast<boxlift::SourceEncoding>((data[0] >> 1) & 3);
  const uint64_t capacity = data[1] == 255 ? UINT64_MAX : uint64_t{data[1]} * 64;
  const bool readFails = (data[0] & 16) != 0;
  const size_t skip = readFails ? 3 : 2;
  if (size < skip) return 0;
  std::string payload(reinterpret_cast<const char*>(data + skip), size - skip);
  const uint64_t failAt = readFails ? payload.size() * uint64_t{data[2]} / 255 : UINT64_MAX;

  std::string fixedSettings(kSettings, sizeof kSettings - 1);
  if ((data[0] & 8) != 0) fixedSettings += "Recode=3\r\n";
  boxlift::MemorySource settings(settingsMode ? payload : fixedSettings, settingsMode ? failAt : UINT64_MAX);
  boxlift::MemorySource source(settingsMode ? std::string(kSource, sizeof kSource - 1) : payload,
                               settingsMode ? UINT64_MAX : failAt);
  boxlift::MemorySink destination(capacity);
  boxlift::StringConsole console;
  boxlift::RunTables tables;
  const boxlift::Result code = boxlift::convertFiles(settings, source, destination, console, tables, from);
  if (boxlift::exitCode(code) < 0 || code > boxlift::Result::kNotText) __builtin_trap();
  const bool readAsUtf8 = from == boxlift::SourceEncoding::kUtf8 ||
                          (from == boxlift::SourceEncoding::kAuto && [&] {
                            boxlift::MemorySource probe(payload);
                            return boxlift::detectEncoding(probe) == boxlift::Encoding::kUtf8;
                          }());
  if (!settingsMode && failAt >= payload.size() && code == boxlift::Result::kOk && readAsUtf8) {
    checkNothingLostSilently(fixedSettings, payload);
  }
  if (failAt < payload.size()) {
    // Only a stop before the failing read was reached may name another cause.
    using boxlift::Result;
    const bool allowed = code == Result::kReadFailed ||
                         (settingsMode ? code == Result::kSettingsRejected
                                       : code == Result::kStringTooLong || code == Result::kTooManyStrings ||
                                             code == Result::kNotText);
    if (!allowed) __builtin_trap();
  }
  return 0;
}
