// boxlift: converts the tables a text draws with box-drawing characters
// (UTF-8 or DOS code page 866/437), ASCII grids and other frames into HTML,
// Markdown, CSV or JSON, from bytes in memory.
//
// The one header of the library. The C++ API below takes typed options and
// writes either the output of a format into a string or the tables, row by
// row, into a Renderer of the caller's; progress, warnings and the error of
// a conversion reach a Diagnostics as data. The C API is in boxlift_c.h,
// included here; a C program includes this header as well and sees that
// part alone.
#pragma once

#include "boxlift_c.h"

#ifdef __cplusplus
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace boxlift {

// What a conversion ended with; the values are the program's exit codes
// (enum boxlift_code). The ones about files and the process (opening,
// closing, the same file twice) come from the program alone.
enum class Status : int {
  kOk = BOXLIFT_OK,
  kSyntax = BOXLIFT_SYNTAX,  // an option word the converter does not know
  kSourceOpen = BOXLIFT_SOURCE_OPEN,
  kDestinationOpen = BOXLIFT_DESTINATION_OPEN,
  kSettingsOpen = BOXLIFT_SETTINGS_OPEN,
  kSettingsRejected = BOXLIFT_SETTINGS_REJECTED,
  kStringTooLong = BOXLIFT_STRING_TOO_LONG,
  kTooManyStrings = BOXLIFT_TOO_MANY_STRINGS,
  kTableNotFound = BOXLIFT_TABLE_NOT_FOUND,
  kTooManyCells = BOXLIFT_TOO_MANY_CELLS,
  kTooManyTables = BOXLIFT_TOO_MANY_TABLES,
  kTooManySpaceCells = BOXLIFT_TOO_MANY_SPACE_CELLS,
  kWriteFailed = BOXLIFT_WRITE_FAILED,  // here: a Renderer refused a call
  kSourceClose = BOXLIFT_SOURCE_CLOSE,
  kDestinationClose = BOXLIFT_DESTINATION_CLOSE,
  kOutOfMemory = BOXLIFT_OUT_OF_MEMORY,
  kSameFile = BOXLIFT_SAME_FILE,
  kReadFailed = BOXLIFT_READ_FAILED,
  kNotText = BOXLIFT_NOT_TEXT,
};

enum class Format { kHtml, kMarkdown, kCsv, kJson };
// How the source is read: detected from its bytes, or as named.
enum class Charset { kAuto, kCp866, kCp437, kUtf8 };
// How rows are found. kDefault: kAuto for UTF-8 sources, kDrawn for DOS ones.
enum class Rows { kDefault, kDrawn, kLines, kAuto };
// Which drawings are read as tables (--borders).
enum class Frames { kDefault, kBox, kAscii, kAll };
// Control characters in cell text. kDefault: shown for UTF-8, kept otherwise.
enum class Controls { kDefault, kShow, kDrop, kKeep };

// The program's options, typed. Options::parse reads the program's words.
struct Options {
  Format format = Format::kHtml;
  Charset from = Charset::kAuto;
  Rows rows = Rows::kDefault;
  Frames borders = Frames::kDefault;
  Controls controls = Controls::kDefault;
  bool noLimits = false;       // no fixed capacities for DOS sources either
  bool page = false;           // HTML: a whole document rather than bare tables
  std::string title;           // the page's title, UTF-8
  uint32_t table = 0;          // only the table of this number (from 1); 0 every table
  bool repeatSpans = false;    // CSV: a joined cell's text in every position it covers
  bool quoteFormulas = false;  // CSV: "'" before a field a spreadsheet would take for a formula
  bool byteOrderMark = false;  // CSV: a UTF-8 byte-order mark first

  // The options the program's option words name, separated by spaces
  // ("--to=json --rows=auto"). Nothing, with the reason in *error, for a
  // word that is no conversion option (a file name, --help).
  BOXLIFT_API static std::optional<Options> parse(std::string_view words, std::string* error = nullptr);
};

// A warning about source lines firstLine..lastLine (numbered from 1).
struct Warning {
  uint32_t firstLine = 0;
  uint32_t lastLine = 0;
  std::string text;  // the reason, UTF-8, without "Warning:" or the lines
};

// Receives what a conversion reports. Every call has a default that ignores it.
class BOXLIFT_API Diagnostics {
 public:
  virtual ~Diagnostics();
  // Pass `pass` (1 to 4) has done `percent` of its work.
  virtual void progress(int pass, long percent);
  // Pass 2 has found `found` cells, or pass 3 has grouped them into
  // `found` tables.
  virtual void passDone(int pass, uint32_t found);
  virtual void warning(const Warning& warning);
  // The conversion stops with `status`; `message` says why, UTF-8.
  virtual void error(Status status, std::string_view message);
};

// One element of a table row: a drawn cell or a filler cell (a stretch of
// the grid no drawn cell covers). Positions count rows and grid columns
// from 0.
struct Cell {
  uint32_t row = 0;
  uint32_t column = 0;
  uint32_t rowSpan = 1;
  uint32_t columnSpan = 1;
  bool header = false;
  bool drawn = false;
  uint32_t firstLine = 0;  // drawn cells: the source line (from 1) of the text's first line
  std::string text;        // UTF-8, its lines joined by "\n"
};

// Receives the tables of a conversion: for each, beginTable(), its rows in
// order, endTable(); after the last table endRun(). A call that returns
// false stops the conversion with Status::kWriteFailed. Cells are valid
// during the call only.
class BOXLIFT_API Renderer {
 public:
  virtual ~Renderer();
  // `number` counts from 1; `caption` is null when the settings turn
  // captions off.
  virtual bool beginTable(uint32_t number, uint32_t columns, const std::string* caption) = 0;
  virtual bool row(uint32_t index, std::span<const Cell> cells) = 0;
  virtual bool endTable() = 0;
  virtual bool endRun();
};

// Converts the tables drawn in `source` into the output `options.format`
// names, into `output`. `settings` holds a settings file's bytes; without
// it the settings the program picks for the source's encoding are used.
BOXLIFT_API Status convert(std::string_view source, const Options& options, std::string& output,
                           Diagnostics* diagnostics = nullptr,
                           std::optional<std::string_view> settings = std::nullopt);

// The same, the tables going to `renderer` (options.format is not used).
BOXLIFT_API Status convert(std::string_view source, const Options& options, Renderer& renderer,
                           Diagnostics* diagnostics = nullptr,
                           std::optional<std::string_view> settings = std::nullopt);

}  // namespace boxlift

#endif  // __cplusplus
