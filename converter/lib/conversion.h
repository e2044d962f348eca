// The conversion from a source's bytes to a renderer or a sink, with the
// settings read from bytes too: what the program and the library's API
// share. It holds no file, terminal or process code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "border_warnings.h"
#include "cell_finder.h"
#include "cell_text.h"
#include "console.h"
#include "file_access.h"
#include "line_index.h"
#include "pipe_tables.h"
#include "records.h"
#include "result.h"
#include "settings.h"
#include "source_text.h"
#include "spaced_tables.h"
#include "table_grouping.h"
#include "table_model.h"
#include "text_encoding.h"

namespace boxlift {

// The line index and the cell table of a run, reserved at their full
// capacity when made, and what the program lets the run do with the
// system's memory (nothing when null).
struct RunTables {
  RunTables();
  LineIndex index;
  CellTable cells;
  MemoryRelease* memory = nullptr;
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
// A source that binaryKind() tells is no text is refused at once with
// kNotText, whatever `from` says.
// A read that fails in the settings file or the source gives kReadFailed
// with no message, since only the caller knows the files' names; after a
// pass its label has been printed again. A source read as UTF-8 has no
// fixed capacities; CP866 and CP437 sources have them unless `noLimits`.
// Control characters in cell text are shown for a UTF-8 source and kept for
// the others unless `controls` says otherwise. `borders` says which drawings
// are read as tables. `output` chooses the renderer; a table number beyond
// the tables found stops the run with kTableNotFound and a message naming
// both. `rows` chooses how table rows are found; without it, kAuto for a
// source read as UTF-8 and kDrawn for CP866 and CP437. A `renderer` given
// receives the tables instead of the one `output` chooses.
Result convertFiles(ByteSource& settingsFile, ByteSource& source, ByteSink& destination, Console& console,
                    RunTables& tables, SourceEncoding from = SourceEncoding::kAuto, bool noLimits = false,
                    std::optional<ControlCharacters> controls = std::nullopt, Borders borders = Borders::kDefault,
                    const OutputOptions& output = {}, std::optional<RowsMode> rows = std::nullopt,
                    Console* errorStream = nullptr, TableRenderer* renderer = nullptr);

// Pass 2 without its progress label: the closed frames, and for sources
// read with ASCII grids the rows of grids cut short, the pipe tables and the
// open frames, and the tables drawn with spaces (with the lines whose text
// fits none of their columns), the lone ASCII boxes dropped. Fails with
// kTableNotFound when nothing is found, or kTooManyCells past
// `capacities.cells`. With `groups`, the groups of touching cells found on
// the way, when they hold for the cells given (see dropLoneCells), for
// pass 3 not to find them again. With `lone`, the lone boxes dropped.
struct LoneBoxes {
  std::vector<Rect> figures;  // nothing inside them is a border: drawn in prose
  std::vector<Rect> broken;   // rules inside them: tables whose rules broke
};
Result readDrawings(SourceText& text, ByteSource& source, Console& console, CellTable& cells,
                    std::vector<PipeTable>& pipeTables, const Capacities& capacities,
                    std::vector<MisfitLine>& misfits, TouchingGroups* groups = nullptr, LoneBoxes* lone = nullptr);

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
// `warnedBeside` named already. `cells` is emptied (its room let go) once
// the last table drawn with them is described; with `memory`, its records
// give way while that table is described, and the heap's freed pages go
// back to the system after a huge grid's records.
Result convertTables(CellTable& cells, uint32_t tableCount, const ConverterSettings& settings,
                     const std::u32string& caption, TableRenderer& renderer, CellTextReader& texts, Console& console,
                     const Capacities& capacities = Capacities::fixed(), uint32_t onlyTable = kEveryTable,
                     bool warnLostText = false, std::span<const PipeTable> pipeTables = {},
                     TableRenderer* rowsAsWritten = nullptr, Console* lostTextConsole = nullptr,
                     std::span<const TableLines> warnedBeside = {}, MemoryRelease* memory = nullptr,
                     std::span<const Rect> figures = {});

// The message of a failed pass, without the key prompt.
std::string_view failureMessage(Result result);

// The encoding `from` names, or the one detected from the source's bytes.
Encoding chosenEncoding(SourceEncoding from, ByteSource& source);

}  // namespace boxlift
