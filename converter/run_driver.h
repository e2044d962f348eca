// The converter's run: command line, files, settings and the four passes,
// with every failure turned into its message and exit code.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "border_warnings.h"
#include "console.h"
#include "cell_finder.h"
#include "cell_text.h"
#include "file_access.h"
#include "html_writer.h"
#include "line_index.h"
#include "pipe_tables.h"
#include "records.h"
#include "spaced_tables.h"
#include "result.h"
#include "settings.h"
#include "settings_lookup.h"
#include "table_model.h"
#include "text_encoding.h"

namespace boxlift {

// What a run needs from the process it runs in.
struct RunEnvironment {
  // Where the banner, progress and messages go: standard output, or
  // standardError when the HTML itself goes to standard output.
  Console& console;
  // Full path of the running executable; empty when it cannot be had.
  std::string executablePath;
  // Called once before an error stop ends the run.
  void (*waitForKey)() = nullptr;
  Console* standardError = nullptr;
  // The user's configuration folder; empty when there is none.
  std::string configHome;
  // Error stops end without the key wait (BOXLIFT_NO_WAIT, like --no-wait).
  bool noWait = false;
};

// The line index and the cell table of a run, reserved at their full
// capacity when made.
struct RunTables {
  RunTables();
  LineIndex index;
  CellTable cells;
};

// How the source is to be read: detected from its bytes, or as named.
enum class SourceEncoding { kAuto, kCp866, kCp437, kUtf8 };

enum class OutputFormat { kHtml, kMarkdown, kCsv, kJson };

// What is written and how.
struct OutputOptions {
  OutputFormat format = OutputFormat::kHtml;
  bool page = false;          // HTML: a whole document rather than bare tables
  uint32_t table = 0;         // only the table of this number (from 1); 0 every table
  bool repeatSpans = false;   // CSV: a joined cell's text in every position it covers
  bool quoteFormulas = false; // CSV: a "'" before a field a spreadsheet would take for a formula
  bool byteOrderMark = false; // CSV: a UTF-8 byte-order mark first, for spreadsheets
  std::u32string title;       // the page's title
};

// Reads the settings and runs the four passes from `source` into
// `destination`, printing the pass labels, their reports and, on failure,
// the message (without the key prompt). Returns the first failure or kOk.
// A read that fails in the settings file or the source gives kReadFailed
// with no message, since only the caller knows the files' names; after a
// pass its label has been printed again. A source read as UTF-8 has no
// fixed capacities; CP866 and CP437 sources have them unless `noLimits`.
// Control characters in cell text are shown for a UTF-8 source and kept for
// the others unless `controls` says otherwise. `borders` says which drawings
// are read as tables. `output` chooses the renderer; a table number beyond
// the tables found stops the run with kTableNotFound and a message naming
// both. `rows` chooses how table rows are found; without it, kAuto for a
// source read as UTF-8 and kDrawn for CP866 and CP437.
Result convertFiles(ByteSource& settingsFile, ByteSource& source, ByteSink& destination, Console& console,
                    RunTables& tables, SourceEncoding from = SourceEncoding::kAuto, bool noLimits = false,
                    std::optional<ControlCharacters> controls = std::nullopt, Borders borders = Borders::kDefault,
                    const OutputOptions& output = {}, std::optional<RowsMode> rows = std::nullopt,
                    Console* errorStream = nullptr);

// Pass 2 without its progress label: the closed frames, and for sources
// read with ASCII grids the rows of grids cut short, the pipe tables and the
// open frames, and the tables drawn with spaces (with the lines whose text
// fits none of their columns), the lone ASCII boxes dropped. Fails with kTableNotFound when
// nothing is found, or kTooManyCells past `capacities.cells`.
Result readDrawings(SourceText& text, ByteSource& source, Console& console, CellTable& cells,
                    std::vector<PipeTable>& pipeTables, const Capacities& capacities,
                    std::vector<MisfitLine>& misfits);

// The capacities a run reading `encoding` is held to.
Capacities capacitiesFor(Encoding encoding, bool noLimits);

// Pass 4 writes every table, or only the one numbered onlyTable (from 0).
inline constexpr uint32_t kEveryTable = UINT32_MAX;

// Pass 4: each table in number order gets its grid and filler cells, is
// described and goes to `renderer` row by row, its caption being `caption`
// and its number when the settings turn captions on. Fails with
// kTooManySpaceCells or kWriteFailed. The pipe tables, numbered among the
// others, go to `rowsAsWritten` (when given) with a row per written line.
// With `warnLostText` the text a table leaves out is named on
// `lostTextConsole` (when given, else `console`), leaving out the lines
// `warnedBeside` named already.
Result convertTables(CellTable& cells, uint32_t tableCount, const ConverterSettings& settings,
                     const std::u32string& caption, TableRenderer& renderer, CellTextReader& texts, Console& console,
                     const Capacities& capacities = Capacities::fixed(), uint32_t onlyTable = kEveryTable,
                     bool warnLostText = false, std::span<const PipeTable> pipeTables = {},
                     TableRenderer* rowsAsWritten = nullptr, Console* lostTextConsole = nullptr,
                     std::span<const TableLines> warnedBeside = {});

// The message of a failed pass, without the key prompt.
std::string_view failureMessage(Result result);

// Runs one conversion for the arguments after the program name and returns
// the exit code. Error stops have printed their message and waited for a key.
int runConverter(const std::vector<std::string>& arguments, RunEnvironment& environment);

// A file name as messages show it: control characters (which could drive
// the terminal) written as \xHH.
std::string shownName(std::string_view name);

// True when the environment variable BOXLIFT_NO_WAIT asks error stops not
// to wait for a key: set, not empty and not "0".
bool noWaitRequested(const char* value);

// The full path of this process's executable, as the platform reports it.
std::string currentExecutablePath();

// Prints the out-of-memory message, keeps or drops the destination's output
// as an error stop in the middle of the run would, waits for a key and ends
// the process with exit code 15, all without allocating. Installed as the
// allocation failure handler.
[[noreturn]] void outOfMemoryStop();

}  // namespace boxlift
