// The conversion itself: settings, the four passes and the renderer, from
// bytes to bytes, reporting to a Console. No file, terminal or process code:
// the program and the library's API both run their conversions here.
#include "conversion.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>

#include "border_warnings.h"
#include "cell_finder.h"
#include "cell_text.h"
#include "counted_rows.h"
#include "csv_writer.h"
#include "html_writer.h"
#include "json_writer.h"
#include "line_index.h"
#include "markdown_writer.h"
#include "expanded_records.h"
#include "open_frames.h"
#include "pipe_tables.h"
#include "records.h"
#include "settings.h"
#include "source_text.h"
#include "spaced_tables.h"
#include "table_grid.h"
#include "table_grouping.h"

namespace boxlift {
namespace {

// The elements of the largest table plan kept for the next table to reuse.
constexpr size_t kKeptElements = size_t{1} << 16;
// Tables taller than this many source lines show pass 4's progress by lines.
constexpr uint64_t kProgressByLinesFrom = 4096;
// The source cache's budget. Tables drawn inside the first cell of others
// read the same wide lines once per table, and a cache that cannot hold
// them decodes each line again for every table: when all the table lines,
// decoded, fit in a few times the default budget, the budget holds them.
size_t cacheBudget(const LineIndex& index) {
  constexpr uint64_t kMostKept = 4 * uint64_t{SourceText::kDefaultBudget};
  uint64_t whole = 0;
  for (const LineRecord& r : index.lines) {
    // Its characters and, per block of columns, the block's own keeping.
    whole += uint64_t{r.width} * (sizeof(char32_t) + 1) + 128;
    if (whole > kMostKept) return SourceText::kDefaultBudget;
  }
  return std::max<size_t>(SourceText::kDefaultBudget, static_cast<size_t>(whole));
}

// Cell records past this many make a run whose passes free arrays of a few
// bytes a cell: large enough to hand back to the system between passes.
constexpr size_t kReleaseHeapFrom = size_t{1} << 16;

// Hands the heap's freed pages back to the system, when the program lets
// the run do so and the run is large enough for it to matter: what a pass
// frees would otherwise stay resident beside the next pass's own arrays.
void releaseFreedHeap(MemoryRelease* memory, size_t cellCount) {
  if (memory != nullptr && cellCount > kReleaseHeapFrom) memory->releaseFreedHeap();
}

// Takes the room for as many cell records as a grid of the table lines'
// size holds, when room not yet written costs nothing: the cell sweep
// appends a record per cell found, and a list grown by doubling copies a
// huge grid's records whole into room twice their size, the two resident
// together. A grid's cell takes two columns on each of two lines (a corner
// and an edge, a border and a character of text) that no other cell of it
// takes; cells drawn inside others or without a line of text, and titles,
// can make more, and the list then grows past the room as before. A run
// held to fixed capacities never needs more than they allow.
void reserveCellRecords(const LineIndex& index, const Capacities& capacities, MemoryRelease* memory,
                        CellTable& cells) {
  if (memory == nullptr || !memory->unwrittenRoomIsFree()) return;
  uint64_t most = 0;
  for (const LineRecord& r : index.lines) most += r.width;
  most = std::min<uint64_t>(most / 4, capacities.cells);
  if (most <= cells.capacity()) return;
  try {
    cells.reserve(static_cast<size_t>(std::min<uint64_t>(most, cells.max_size())));
  } catch (const std::bad_alloc&) {
    // More room than the system grants at once: the list grows as it goes.
  }
}

// Prints the message of a failed pass, without the key prompt.
Result failure(Console& console, Result result) {
  console.message(failureMessage(result));
  return result;
}

// A warning naming source lines, on a line of its own; one that interrupts
// a progress line first ends it.
void printLinesWarning(Console& console, const SourceLines& lines, const std::string& what,
                              bool afterProgress = true) {
  std::string text = afterProgress ? "\n" : "";
  text += lines.first == lines.last ? "Warning: line " + std::to_string(lines.first)
                                    : "Warning: lines " + std::to_string(lines.first) + "-" + std::to_string(lines.last);
  text += ": " + what + ".\n";
  console.linesWarning(lines.first, lines.last, what, text);
}

// One warning for each table whose records were read by guess.
void warnDoubts(const std::vector<RecordsPass::Doubt>& doubts, const LineIndex& index, Console& console) {
  for (const RecordsPass::Doubt& d : doubts) {
    printLinesWarning(console, {index.number(d.firstLine), index.number(d.lastLine)},
                      "the rows of table " + std::to_string(d.table + 1) +
                          " are records read by guess; check them, or convert with --rows=drawn or --rows=lines");
  }
}

// One warning for each table whose rows under its header differ from
// psql's count under it.
void warnMiscounts(const std::vector<CountedRowsCheck::Mismatch>& mismatches, const LineIndex& index,
                   Console& console) {
  for (const CountedRowsCheck::Mismatch& m : mismatches) {
    printLinesWarning(console, {index.number(m.firstLine), index.number(m.lastLine)},
                      "table " + std::to_string(m.table + 1) + " has " + std::to_string(m.read) +
                          (m.read == 1 ? " row" : " rows") + " under its header where psql counts " +
                          std::to_string(m.counted) + "; check its records");
  }
}

// One warning per run of lines of an open or spaced frame that do not fit
// it: text in a gap between the columns of a table drawn with spaces, or
// bars out of an open frame's columns.
void warnMisfits(const std::vector<MisfitLine>& misfits, const CellTable& cells, const LineIndex& index,
                 Console& console, uint32_t onlyTable) {
  if (misfits.empty()) return;
  std::vector<std::pair<uint32_t, uint32_t>> tableOfFrame;  // frame, table
  for (const CellRecord& c : cells) {
    if (c.frame != 0 && c.table != kUnassignedTable) tableOfFrame.push_back({c.frame, c.table});
  }
  std::sort(tableOfFrame.begin(), tableOfFrame.end());
  for (size_t k = 0; k < misfits.size();) {
    size_t end = k + 1;
    while (end < misfits.size() && misfits[end].frame == misfits[k].frame && misfits[end].kind == misfits[k].kind &&
           index.number(misfits[end].line) == index.number(misfits[end - 1].line) + 1) {
      ++end;
    }
    if (misfits[k].frame == MisfitLine::kNoFrame) {
      printLinesWarning(console, {index.number(misfits[k].line), index.number(misfits[end - 1].line)},
                        "rows laid out in the columns of a rule that form no table", false);
      k = end;
      continue;
    }
    const auto at = std::lower_bound(tableOfFrame.begin(), tableOfFrame.end(), std::make_pair(misfits[k].frame, 0u));
    if (at != tableOfFrame.end() && at->first == misfits[k].frame && (onlyTable == 0 || at->second + 1 == onlyTable)) {
      const std::string table = "table " + std::to_string(at->second + 1);
      printLinesWarning(console, {index.number(misfits[k].line), index.number(misfits[end - 1].line)},
                        misfits[k].kind == MisfitLine::kOffFrame
                            ? table + " goes on past lines whose bars do not stand in its columns; check their cells"
                        : misfits[k].kind == MisfitLine::kOffColumns
                            ? table + " goes on past lines whose text does not stand in its columns; check their cells"
                        : misfits[k].kind == MisfitLine::kBrokenRule
                            ? table + " has a rule with a character out of place, read as the rule; check its columns"
                        : misfits[k].kind == MisfitLine::kJoinedColumns
                            ? table + " has a rule whose run stands over two columns of text, read as one column; "
                                      "check its columns"
                        : misfits[k].kind == MisfitLine::kBrokenCount
                            ? table + " ends with psql's count of rows with a character out of place, read as that count"
                            : table + " has text between its columns, kept in the column right of it",
                        false);
    }
    k = end;
  }
}

// Whether `lines` lie within one pipe table, whose characters are its own.
bool insidePipeTable(const SourceLines& lines, const std::vector<PipeTable>& tables) {
  return std::any_of(tables.begin(), tables.end(),
                     [&](const PipeTable& p) { return lines.first >= p.firstLine && lines.last <= p.lastLine; });
}

// The warning for the cells of a pipe table row past its columns, each
// quoted as written (control characters as \xHH, so they cannot drive the
// terminal).
std::string droppedCellsWarning(const PipeTable& table, const PipeTable::Dropped& dropped) {
  std::string text = "table " + std::to_string(table.number + 1) + " has " + std::to_string(table.columns()) +
                     " column" + (table.columns() > 1 ? "s" : "") + ", the cells past them are left out:";
  for (const std::u32string& cell : dropped.cells) {
    text += " \"";
    for (char32_t c : cell) {
      if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > kLastCodePoint) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c > 0xFF ? 0x3F : c));
        text += hex;
      } else {
        appendUtf8(c, text);
      }
    }
    text += '"';
  }
  return text;
}

// The caption of table `table` when the settings turn captions on: the
// caption text and the table's number.
const std::u32string* numberedCaption(const ConverterSettings& settings, const std::u32string& caption,
                                      uint32_t table, std::u32string& numbered) {
  if (settings.UseCaption != 1) return nullptr;
  // The number is ASCII digits, the same characters in every format.
  numbered = caption;
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%u", table + settings.FirstCaptionNum);
  for (int k = 0; k < n; ++k) numbered.push_back(static_cast<char32_t>(digits[k]));
  return &numbered;
}

// A pipe table, a row per written line, its header row at the top.
Result writePipeTable(const PipeTable& table, uint32_t number, uint32_t tableCount, const ConverterSettings& settings,
                      const std::u32string& caption, TableRenderer& renderer, Console& console) {
  TableStructure s;
  s.rows = table.rows();
  s.columns = table.columns();
  s.headerRows = std::max<uint32_t>(settings.UpTH, 1);
  s.headerColumns = settings.LeftTH;
  s.firstLine = table.firstEntry;
  s.lastLine = table.lastEntry;
  if (table.aligned) s.alignments = table.alignments;
  // Every row is one cell per column: each row's elements are made as it
  // is written, so a tall table keeps no plan of all its rows.
  s.rowsKnown = false;
  std::vector<TableElement> elements(s.columns);
  std::vector<CellText> texts(s.columns);
  std::u32string numbered;
  Result result = renderer.beginTable(s, numberedCaption(settings, caption, number, numbered), number);
  for (uint32_t y = 0; y < s.rows && result == Result::kOk; ++y) {
    console.progress(4, static_cast<long>((uint64_t{y} * 100u) / (uint64_t{s.rows} * tableCount) +
                                          (uint64_t{number} * 100u) / tableCount));
    for (uint32_t x = 0; x < s.columns; ++x) {
      TableElement& e = elements[x];
      e.row = y;
      e.column = x;
      e.header = s.isHeader(y, x);
      e.drawn = true;
      e.source = {x, table.firstEntry, x + 1, table.firstEntry};
    }
    for (uint32_t x = 0; x < s.columns; ++x) table.cells.text(size_t{y} * s.columns + x, texts[x]);
    result = renderer.row({y, elements, texts});
  }
  if (result == Result::kOk) result = renderer.endTable();
  return result;
}

std::unique_ptr<TableRenderer> chosenRenderer(ByteSink& destination, const ConverterSettings& settings,
                                              Encoding source, const OutputOptions& output,
                                              ControlCharacters controls) {
  // CSV, JSON and Markdown carry the text as drawn, in UTF-8: what the
  // settings do to it (guillemets, a numbered caption, "&nbsp;", another
  // code page) is decoration for HTML. Trimming is part of reading a cell.
  switch (output.format) {
    case OutputFormat::kMarkdown:
      return std::make_unique<MarkdownWriter>(destination, controls);
    case OutputFormat::kCsv:
      return std::make_unique<CsvWriter>(
          destination, CsvOptions{output.repeatSpans, output.quoteFormulas, output.byteOrderMark}, controls);
    case OutputFormat::kJson:
      return std::make_unique<JsonWriter>(destination, controls);
    case OutputFormat::kHtml:
      break;
  }
  auto html = std::make_unique<HtmlWriter>(destination, settings, outputEncoding(settings.Recode, source),
                                           output.page, output.title);
  html->setControlCharacters(controls);
  return html;
}

}  // namespace

Encoding chosenEncoding(SourceEncoding from, ByteSource& source) {
  switch (from) {
    case SourceEncoding::kCp866:
      return Encoding::kCp866;
    case SourceEncoding::kCp437:
      return Encoding::kCp437;
    case SourceEncoding::kUtf8:
      return Encoding::kUtf8;
    case SourceEncoding::kAuto:
      break;
  }
  return detectEncoding(source);
}


RunTables::RunTables() {
  index.lines.reserve(kMaxLines);
  cells.reserve(kMaxCells);
}

std::string_view failureMessage(Result result) {
  switch (result) {
    case Result::kStringTooLong:
      return "Error: string too long!";
    case Result::kTooManyStrings:
      return "Error: too many strings!";
    case Result::kTableNotFound:
      return "Error: table not found!";
    case Result::kTooManyCells:
      return "Error: too many table cells!";
    case Result::kTooManyTables:
      return "Error: too many tables!";
    case Result::kTooManySpaceCells:
      return "Error: too many space cells!";
    case Result::kWriteFailed:
      return "Error: can't write destiny file!";
    default:
      return {};
  }
}

Capacities capacitiesFor(Encoding encoding, bool noLimits) {
  // The fixed capacities belong to the DOS documents; today's UTF-8 sources
  // (database exports, logs) are bounded by memory alone.
  return noLimits || encoding == Encoding::kUtf8 ? Capacities::unbounded() : Capacities::fixed();
}

Result convertFiles(ByteSource& settingsFile, ByteSource& source, ByteSink& destination, Console& console,
                    RunTables& tables, SourceEncoding from, bool noLimits,
                    std::optional<ControlCharacters> controls, Borders borders, const OutputOptions& output,
                    std::optional<RowsMode> rows, Console* errorStream, TableRenderer* customRenderer) {
  ConverterSettings settings;
  SettingsError settingsError;
  LineIndex& index = tables.index;
  CellTable& cells = tables.cells;
  // A file that is no text is refused before any of it is read as text.
  if (const std::string_view kind = binaryKind(source); !kind.empty()) {
    console.message("Error: source is not text!\n(" + std::string(kind) + ")");
    return Result::kNotText;
  }
  switch (readSettings(settingsFile, settings, settingsError)) {
    case Result::kOk:
      break;
    case Result::kReadFailed:
      return Result::kReadFailed;
    default:
      console.message(settingsMessage(settingsError));
      return Result::kSettingsRejected;
  }
  const Encoding encoding = chosenEncoding(from, source);
  const Capacities capacities = capacitiesFor(encoding, noLimits);

  // A pass that met a read error worked on bytes that are not the file's:
  // whatever it found, the run stops.
  console.write("Pass 1... ");
  Result result = indexLines(source, encoding, console, index, capacities, borders);
  console.write("\rPass 1... ");
  if (source.readFailed()) return Result::kReadFailed;
  if (result != Result::kOk) return failure(console, result);
  console.write("OK.\n");

  reserveCellRecords(index, capacities, tables.memory, cells);
  SourceText text(source, index, cacheBudget(index));
  std::vector<PipeTable> pipeTables;
  uint64_t pipeCells = 0;
  console.write("Pass 2... ");
  std::vector<MisfitLine> misfits;
  TouchingGroups groups;
  LoneBoxes lone;
  result = readDrawings(text, source, console, cells, pipeTables, capacities, misfits, &groups, &lone);
  for (const PipeTable& p : pipeTables) pipeCells += uint64_t{p.rows()} * p.columns();
  console.write("\rPass 2... ");
  if (source.readFailed()) return Result::kReadFailed;
  // Rows of a table a damage left without one are named even when no
  // other table stands in the source.
  if (result == Result::kTableNotFound) warnMisfits(misfits, cells, index, console, output.table);
  if (result != Result::kOk) return failure(console, result);
  const uint32_t cellCount = static_cast<uint32_t>(cells.size() + pipeCells);
  console.passDone(2, cellCount);
  releaseFreedHeap(tables.memory, cells.size());
  // A drawing that resolves into no table, and text a table leaves out, are
  // named, and the rest is converted all the same. DOS documents, whose
  // console output stays as it always was, are told on the error stream,
  // when there is one.
  Console* warnings = encoding == Encoding::kUtf8 || index.asciiBorders ? &console : errorStream;
  if (warnings != nullptr) {
    for (const SourceLines& lines : unresolvedBorders(text, cells, &source, lone.figures, lone.broken)) {
      if (insidePipeTable(lines, pipeTables)) continue;
      printLinesWarning(*warnings, lines, "border characters that form no table", false);
    }
  }

  console.write("Pass 3... ");
  uint32_t tableCount = 0;
  result = groupTables(cells, console, tableCount, capacities, std::move(groups));
  if (result == Result::kOk && !pipeTables.empty()) {
    tableCount = numberPipeTables(cells, tableCount, pipeTables);
    if (tableCount > capacities.tables) result = Result::kTooManyTables;
  }
  console.write("\rPass 3... ");
  if (result != Result::kOk) return failure(console, result);
  console.passDone(3, tableCount);
  warnMisfits(misfits, cells, index, console, output.table);
  std::vector<TableLines> beside;
  if (warnings != nullptr) {
    beside = textBesideTables(text, cells, tableCount);
    for (const TableLines& lost : beside) {
      if (output.table != 0 && lost.table + 1 != output.table) continue;
      printLinesWarning(*warnings, lost.lines,
                        "table " + std::to_string(lost.table + 1) + " leaves out text drawn outside its cells", false);
    }
  }
  if (warnings != nullptr && encoding == Encoding::kUtf8) {
    for (const TableLines& broken : rulesInsideCells(text, cells, tableCount)) {
      if (output.table != 0 && broken.table + 1 != output.table) continue;
      printLinesWarning(*warnings, broken.lines,
                        "table " + std::to_string(broken.table + 1) +
                            " has a rule or bar broken inside a cell, whose rows or columns beside it are read as one",
                        false);
    }
  }
  if (warnings != nullptr) {
    for (const TableLines& cut : cutShortTables(cells, tableCount, index)) {
      if (output.table != 0 && cut.table + 1 != output.table) continue;
      printLinesWarning(*warnings, cut.lines,
                        "table " + std::to_string(cut.table + 1) + " ends without its bottom border; its rows are kept",
                        false);
    }
  }
  for (const PipeTable& p : pipeTables) {
    if (output.table != 0 && p.number + 1 != output.table) continue;
    for (const PipeTable::Dropped& d : p.dropped) {
      printLinesWarning(console, {d.line, d.line}, droppedCellsWarning(p, d), false);
    }
    for (uint64_t line : p.damaged) {
      printLinesWarning(console, {line, line},
                        "table " + std::to_string(p.number + 1) +
                            " goes on past a damaged line, read by its bars; check its cells",
                        false);
    }
  }
  if (output.table > tableCount) {
    console.message("Error: table " + std::to_string(output.table) + " not found, the source has " +
                    std::to_string(tableCount) + " table" + (tableCount > 1 ? "s" : "") + "!");
    return Result::kTableNotFound;
  }

  // Pass 4, table by table: the grid, its filler cells, the HTML.
  releaseFreedHeap(tables.memory, cells.size());
  console.write("Pass 4... ");
  // Raw control bytes are part of what a CP866 or CP437 text has always
  // been converted to; a UTF-8 source gets text that parsers accept.
  const ControlCharacters shown =
      controls.value_or(encoding == Encoding::kUtf8 ? ControlCharacters::kShow : ControlCharacters::kKeep);
  std::unique_ptr<TableRenderer> chosen;
  if (customRenderer == nullptr) chosen = chosenRenderer(destination, settings, encoding, output, shown);
  TableRenderer* renderer = customRenderer != nullptr ? customRenderer : chosen.get();
  CellTextReader texts(text, settings.DelSpaceInCells == 1);
  // The records pass stands between the grid and the writer; rows as drawn
  // need no pass at all.
  const RowsMode rowsMode = rows.value_or(encoding == Encoding::kUtf8 ? RowsMode::kAuto : RowsMode::kDrawn);
  SourceTextBands bands(text, source, texts);
  // Records read by guess are checked against psql's count of rows.
  CountedRowsCheck counted(*renderer, bands);
  RecordsPass records(rowsMode == RowsMode::kAuto ? static_cast<TableRenderer&>(counted) : *renderer, bands, rowsMode,
                      settings.DelSpaceInCells == 1);
  TableRenderer& rowsRenderer = rowsMode == RowsMode::kDrawn ? *renderer : records;
  result = convertTables(cells, tableCount, settings, captionText(settings.text(settings.TextCaption), encoding),
                         rowsRenderer, texts, console, capacities, output.table == 0 ? kEveryTable : output.table - 1,
                         warnings != nullptr, pipeTables, renderer, warnings, beside, tables.memory, lone.figures);
  if (result == Result::kOk && !source.readFailed()) {
    warnDoubts(records.doubts(), index, console);
    warnMiscounts(counted.mismatches(), index, console);
  }
  console.write("\rPass 4... ");
  if (source.readFailed()) return Result::kReadFailed;
  if (result != Result::kOk) return failure(console, result);
  return Result::kOk;
}

namespace {

// Whether nothing inside a box is a border character: a box drawn around
// text, not a table whose inner rules broke.
bool holdsNoBorder(SourceText& text, const Rect& box) {
  // A box too big to look through is taken for a broken table, and named.
  constexpr uint64_t kLookedThrough = uint64_t{1} << 22;
  if (uint64_t{box.right - box.left} * (box.bottom - box.top) > kLookedThrough) return false;
  const LineIndex& index = text.index();
  std::vector<char32_t> row;
  for (uint32_t y = box.top + 1; y < box.bottom; ++y) {
    text.peekColumns(y, box.left + 1, box.right, row);
    char32_t previous = U' ';
    for (const char32_t c : row) {
      // A "+" or a "|" alone is text ("C++", "a|b"); "+-" and "-+" are
      // the pieces of a rule.
      const bool rulePiece = (previous == U'+' && (c == U'-' || c == U'=')) ||
                             (c == U'+' && (previous == U'-' || previous == U'='));
      if (isBoxCharacter(c) || (index.asciiBorders && rulePiece)) return false;
      previous = c;
    }
  }
  return true;
}

}  // namespace

Result readDrawings(SourceText& text, ByteSource& source, Console& console, CellTable& cells,
                    std::vector<PipeTable>& pipeTables, const Capacities& capacities,
                    std::vector<MisfitLine>& misfits, TouchingGroups* groups, LoneBoxes* lone) {
  // Tables drawn with spaces alone need no search for drawn cells.
  const LineIndex& index = text.index();
  Result result = index.boxBorders || index.asciiBorders ? findCells(text, console, cells, capacities)
                                                         : Result::kTableNotFound;
  if (result != Result::kOk && result != Result::kTableNotFound) return result;
  // The other frames a UTF-8 source may hold; DOS documents keep their
  // closed frames alone.
  uint32_t frame = 1;  // the next frame number of the open and spaced frames
  if (index.asciiBorders) {
    findCutRows(text, cells);
    pipeTables = findPipeTables(text, source, cells);
    // psql's expanded display: a table of given texts like a pipe table's.
    for (PipeTable& records : findExpandedRecords(text, source)) pipeTables.push_back(std::move(records));
    std::stable_sort(pipeTables.begin(), pipeTables.end(),
                     [](const PipeTable& a, const PipeTable& b) { return a.firstEntry < b.firstEntry; });
    findOpenFrames(text, cells, frame, misfits);
    // A pipe table's lines are its own: its bars part cells as a Markdown
    // reader parts them, not by the columns they stand in.
    dropCellsOnPipeTables(cells, pipeTables);
  }
  if (index.spacedBorders) findSpacedTables(text, cells, frame, misfits);
  std::vector<Rect> dropped;
  TouchingGroups found = dropLoneCells(cells, lone != nullptr ? &dropped : nullptr);
  if (groups != nullptr) *groups = std::move(found);
  // A box that shares its top or bottom line with another drawing (the rows
  // of a table a damaged rule left apart) is no figure of its own.
  auto touchesOther = [&](const Rect& box) {
    auto against = [&](const Rect& o) {
      if (&o == &box || o.right < box.left || o.left > box.right) return false;
      return o.top == box.bottom || o.bottom == box.top;
    };
    return std::any_of(dropped.begin(), dropped.end(), against) ||
           std::any_of(cells.begin(), cells.end(), [&](const CellRecord& c) { return against(c.border); });
  };
  for (const Rect& box : dropped) {
    (holdsNoBorder(text, box) && !touchesOther(box) ? lone->figures : lone->broken).push_back(box);
  }
  uint64_t pipeCells = 0;
  for (const PipeTable& p : pipeTables) pipeCells += uint64_t{p.rows()} * p.columns();
  if (cells.empty() && pipeTables.empty()) return Result::kTableNotFound;
  return cells.size() + pipeCells > capacities.cells ? Result::kTooManyCells : Result::kOk;
}

Result convertTables(CellTable& cells, uint32_t tableCount, const ConverterSettings& settings,
                     const std::u32string& caption, TableRenderer& renderer, CellTextReader& texts, Console& console,
                     const Capacities& capacities, uint32_t onlyTable, bool warnLostText,
                     std::span<const PipeTable> pipeTables, TableRenderer* rowsAsWritten,
                     Console* lostTextConsole, std::span<const TableLines> warnedBeside, MemoryRelease* memory,
                     std::span<const Rect> figures) {
  std::vector<std::vector<uint32_t>> members = tableMembers(cells, tableCount);
  // The lines the tables and the figures occupy: a table's check for text
  // left out stops at another's, and at a figure beside it.
  std::vector<uint8_t> inTables;
  std::vector<Rect> boxes;  // around each table's cells
  if (warnLostText) {
    inTables.assign(texts.index().lineCount(), 0);
    boxes.assign(tableCount, Rect{UINT32_MAX, UINT32_MAX, 0, 0});
    for (const CellRecord& c : cells) {
      for (uint32_t y = c.border.top; y <= c.border.bottom && y < inTables.size(); ++y) inTables[y] = 1;
      if (c.table >= tableCount) continue;
      Rect& b = boxes[c.table];
      b = {std::min(b.left, c.border.left), std::min(b.top, c.border.top), std::max(b.right, c.border.right),
           std::max(b.bottom, c.border.bottom)};
    }
    for (const Rect& f : figures) {
      for (uint32_t y = f.top; y <= f.bottom && y < inTables.size(); ++y) inTables[y] = 1;
    }
  }
  // The tables' tops rise with their numbers: the tables beside a table
  // are found by a walk from its number, up while they begin above its
  // bottom, down while some table before reaches below its top.
  std::vector<uint32_t> reachBelow(boxes.size(), 0);
  for (size_t u = 0; u < boxes.size(); ++u) {
    const uint32_t bottom = boxes[u].top == UINT32_MAX ? 0 : boxes[u].bottom;
    reachBelow[u] = std::max(u > 0 ? reachBelow[u - 1] : 0u, bottom);
  }
  std::vector<Rect> others;
  LostTextRoom lostTextRoom;
  Console& warnings = lostTextConsole != nullptr ? *lostTextConsole : console;
  std::vector<const PipeTable*> pipeTableOf(tableCount, nullptr);
  for (const PipeTable& p : pipeTables) {
    if (p.number < tableCount) pipeTableOf[p.number] = &p;
  }
  // The last table read from the cell records.
  uint32_t lastFromCells = kEveryTable;
  for (uint32_t t = 0; t < tableCount; ++t) {
    if ((onlyTable == kEveryTable || t == onlyTable) && pipeTableOf[t] == nullptr) lastFromCells = t;
  }
  TableGrid grid;
  TableStructure structure;
  std::vector<CellText> rowTexts;
  std::u32string numbered;
  for (uint32_t t = 0; t < tableCount; ++t) {
    if (onlyTable != kEveryTable && t != onlyTable) continue;
    if (pipeTableOf[t] != nullptr) {
      // Its rows are the lines as written: no pass finds other rows in them.
      TableRenderer& to = rowsAsWritten != nullptr ? *rowsAsWritten : renderer;
      const Result result = writePipeTable(*pipeTableOf[t], t, tableCount, settings, caption, to, console);
      if (result != Result::kOk) return result;
      continue;
    }
    grid.cells = std::move(members[t]);
    std::vector<uint32_t>().swap(members[t]);
    buildGrid(cells, grid);
    Result result = findSpaceCells(cells, grid, capacities);
    if (result != Result::kOk) {
      // The tables written so far stay, and the output is closed as a whole
      // (a JSON document, a page) around them.
      (void)renderer.endRun();
      return result;
    }
    if (warnLostText) {
      // Text where no cell takes it in: a drawing that did not come out
      // whole, broken or cut short.
      others.clear();
      const Rect& own = boxes[t];
      for (uint32_t u = t + 1; u < tableCount && (boxes[u].top == UINT32_MAX || boxes[u].top <= own.bottom); ++u) {
        if (boxes[u].top != UINT32_MAX) others.push_back(boxes[u]);
      }
      for (uint32_t u = t; u > 0 && reachBelow[u - 1] >= own.top; --u) {
        if (boxes[u - 1].top != UINT32_MAX && boxes[u - 1].bottom >= own.top) others.push_back(boxes[u - 1]);
      }
      std::vector<SourceLines> told;  // named already, as a row drawn beyond the table's edge
      for (const TableLines& b : warnedBeside) {
        if (b.table == t) told.push_back(b.lines);
      }
      for (const SourceLines& lost :
           withoutLines(joinLines(textOutsideCells(grid, texts),
                                  textLeftOut(texts.source(), cells, grid.cells, inTables, others, lostTextRoom)),
                        told)) {
        printLinesWarning(warnings, lost, "table " + std::to_string(t + 1) + " leaves out text drawn outside its cells",
                          &warnings == &console);
      }
    }
    // An ASCII grid's "=" rule marks the rows above it as its header.
    uint32_t headerRows = settings.UpTH;
    for (uint32_t i : grid.cells) {
      if (cells[i].headerRuleBelow) headerRows = std::max(headerRows, grid.gridOf(cells[i].border).bottom);
    }
    // A table drawn with spaces may part its header rows by column-span
    // rules: every row above its header rule is a header row.
    uint32_t headerBands = 1;
    for (uint32_t i : grid.cells) {
      if (cells[i].headerRuleBelow && cells[i].frame != 0) {
        headerBands = std::max(headerBands, grid.gridOf(cells[i].border).bottom);
      }
    }
    if (t == lastFromCells) {
      // Once described, no pass needs the records: a huge grid's records
      // give way to its plan, and do not run beside it and the records
      // pass's copy.
      const size_t cellCount = cells.size();
      if (memory != nullptr) {
        describeLastTable(grid, cells, headerRows, settings.LeftTH, *memory, structure);
      } else {
        describeTable(grid, cells, headerRows, settings.LeftTH, structure);
        CellTable().swap(cells);
      }
      grid = TableGrid();
      releaseFreedHeap(memory, cellCount);
    } else {
      describeTable(grid, cells, headerRows, settings.LeftTH, structure);
    }
    structure.headerBands = headerBands;
    const std::u32string* captionShown = numberedCaption(settings, caption, t, numbered);
    result = renderer.beginTable(structure, captionShown, t);
    // A tall table of a source without fixed capacities shows its progress
    // by the source lines read: one row of tall cells may hold nearly all
    // of its text, and would keep a percentage by rows standing still.
    const uint64_t tables = tableCount;
    const uint64_t span = uint64_t{structure.lastLine} - structure.firstLine + 1;
    const bool byLines = capacities.cells == UINT32_MAX && span > kProgressByLinesFrom;
    long shown = -1;
    auto showLine = [&](uint32_t line) {
      const uint64_t done = line > structure.firstLine ? line - structure.firstLine : 0;
      const long percent = static_cast<long>((uint64_t{t} * 100u) / tables + done * 100u / (span * tables));
      if (percent > shown) console.progress(4, percent);
      shown = std::max(shown, percent);
    };
    if (byLines) texts.setLineHook(showLine);
    for (uint32_t y = 0; y < structure.rows && result == Result::kOk; ++y) {
      if (byLines) {
        if (y == 0) showLine(structure.firstLine);
      } else {
        const long percent =
            static_cast<long>((uint64_t{y} * 100u) / (structure.rows * tables) + (uint64_t{t} * 100u) / tables);
        console.progress(4, percent);
      }
      // A renderer that streams a tall row reads its text itself.
      const bool read = renderer.needsRowTexts(y);
      if (read) readRowTexts(structure, y, texts, rowTexts);
      const std::span<const TableElement> elements = structure.rowElements(y);
      result = renderer.row({y, elements, std::span<const CellText>(rowTexts.data(), read ? elements.size() : 0)});
    }
    texts.setLineHook(nullptr);
    if (result == Result::kOk) result = renderer.endTable();
    if (result != Result::kOk) return result;
    // A huge table's plan is let go once it is written: the tables after
    // it do not run beside its memory.
    if (structure.elements.capacity() > kKeptElements) {
      structure = TableStructure();
      grid = TableGrid();
    }
  }
  return renderer.endRun();
}

}  // namespace boxlift
