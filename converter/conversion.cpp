// The conversion itself: settings, the four passes and the renderer, from
// bytes to bytes, reporting to a Console. No file, terminal or process code:
// the program and the library's API both run their conversions here.
#include "conversion.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "border_warnings.h"
#include "cell_finder.h"
#include "cell_text.h"
#include "csv_writer.h"
#include "html_writer.h"
#include "json_writer.h"
#include "line_index.h"
#include "markdown_writer.h"
#include "open_frames.h"
#include "records.h"
#include "settings.h"
#include "source_text.h"
#include "spaced_tables.h"
#include "table_grid.h"
#include "table_grouping.h"

namespace boxlift {
namespace {

// Tables taller than this many source lines show pass 4's progress by lines.
constexpr uint64_t kProgressByLinesFrom = 4096;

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

// One warning per run of lines of a table drawn with spaces that hold text
// in a gap between its columns.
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
    while (end < misfits.size() && misfits[end].frame == misfits[k].frame &&
           index.number(misfits[end].line) == index.number(misfits[end - 1].line) + 1) {
      ++end;
    }
    const auto at = std::lower_bound(tableOfFrame.begin(), tableOfFrame.end(), std::make_pair(misfits[k].frame, 0u));
    if (at != tableOfFrame.end() && at->first == misfits[k].frame && (onlyTable == 0 || at->second + 1 == onlyTable)) {
      printLinesWarning(console, {index.number(misfits[k].line), index.number(misfits[end - 1].line)},
                        "table " + std::to_string(at->second + 1) +
                            " has text between its columns, kept in the column right of it",
                        false);
    }
    k = end;
  }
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
                    std::optional<RowsMode> rows, TableRenderer* customRenderer) {
  ConverterSettings settings;
  SettingsError settingsError;
  LineIndex& index = tables.index;
  CellTable& cells = tables.cells;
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

  SourceText text(source, index);
  console.write("Pass 2... ");
  // Tables drawn with spaces alone need no search for drawn cells.
  result = index.boxBorders || index.asciiBorders ? findCells(text, console, cells, capacities)
                                                  : Result::kTableNotFound;
  std::vector<MisfitLine> misfits;
  if (result == Result::kOk || result == Result::kTableNotFound) {
    // The other frames a UTF-8 source may hold; DOS documents keep their
    // closed frames alone.
    uint32_t frame = 1;
    if (index.asciiBorders) findOpenFrames(text, cells, frame);
    if (index.spacedBorders) findSpacedTables(text, cells, frame, misfits);
    dropLoneCells(cells);
    result = cells.empty() ? Result::kTableNotFound : Result::kOk;
    if (cells.size() > capacities.cells) result = Result::kTooManyCells;
  }
  console.write("\rPass 2... ");
  if (source.readFailed()) return Result::kReadFailed;
  if (result != Result::kOk) return failure(console, result);
  const uint32_t cellCount = static_cast<uint32_t>(cells.size());
  console.passDone(2, cellCount);
  // Drawings read from UTF-8 sources are of many kinds; one that resolves
  // into no table is named, and the rest is converted all the same.
  if (index.asciiBorders) {
    for (const SourceLines& lines : unresolvedBorders(text, cells, &source)) {
      printLinesWarning(console, lines, "border characters that form no table", false);
    }
  }

  console.write("Pass 3... ");
  uint32_t tableCount = 0;
  result = groupTables(cells, console, tableCount, capacities);
  console.write("\rPass 3... ");
  if (result != Result::kOk) return failure(console, result);
  console.passDone(3, tableCount);
  warnMisfits(misfits, cells, index, console, output.table);
  if (index.asciiBorders) {
    for (const TableLines& lost : textBesideTables(text, cells, tableCount)) {
      if (output.table != 0 && lost.table + 1 != output.table) continue;
      printLinesWarning(console, lost.lines,
                        "table " + std::to_string(lost.table + 1) + " leaves out text drawn outside its cells", false);
    }
  }
  if (output.table > tableCount) {
    console.message("Error: table " + std::to_string(output.table) + " not found, the source has " +
                    std::to_string(tableCount) + " table" + (tableCount > 1 ? "s" : "") + "!");
    return Result::kTableNotFound;
  }

  // Pass 4, table by table: the grid, its filler cells, the HTML.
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
  RecordsPass records(*renderer, bands, rowsMode, settings.DelSpaceInCells == 1);
  TableRenderer& rowsRenderer = rowsMode == RowsMode::kDrawn ? *renderer : records;
  result = convertTables(cells, tableCount, settings, captionText(settings.text(settings.TextCaption), encoding),
                         rowsRenderer, texts, console, capacities, output.table == 0 ? kEveryTable : output.table - 1,
                         index.asciiBorders);
  if (result == Result::kOk && !source.readFailed()) warnDoubts(records.doubts(), index, console);
  console.write("\rPass 4... ");
  if (source.readFailed()) return Result::kReadFailed;
  if (result != Result::kOk) return failure(console, result);
  return Result::kOk;
}

Result convertTables(CellTable& cells, uint32_t tableCount, const ConverterSettings& settings,
                     const std::u32string& caption, TableRenderer& renderer, CellTextReader& texts, Console& console,
                     const Capacities& capacities, uint32_t onlyTable, bool warnLostText) {
  std::vector<std::vector<uint32_t>> members = tableMembers(cells, tableCount);
  TableGrid grid;
  TableStructure structure;
  std::vector<CellText> rowTexts;
  std::u32string numbered;
  for (uint32_t t = 0; t < tableCount; ++t) {
    if (onlyTable != kEveryTable && t != onlyTable) continue;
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
      // Text where no cell takes it in: a drawing that did not come out whole.
      for (const SourceLines& lost : textOutsideCells(grid, texts)) {
        printLinesWarning(console, lost, "table " + std::to_string(t + 1) + " leaves out text drawn outside its cells");
      }
    }
    // An ASCII grid's "=" rule marks the rows above it as its header.
    uint32_t headerRows = settings.UpTH;
    for (uint32_t i : grid.cells) {
      if (cells[i].headerRuleBelow) headerRows = std::max(headerRows, cells[i].grid.bottom);
    }
    describeTable(grid, cells, headerRows, settings.LeftTH, structure);
    // A table drawn with spaces may part its header rows by column-span
    // rules: every row above its header rule is a header row.
    structure.headerBands = 1;
    for (uint32_t i : grid.cells) {
      if (cells[i].headerRuleBelow && cells[i].frame != 0) {
        structure.headerBands = std::max(structure.headerBands, cells[i].grid.bottom);
      }
    }
    const std::u32string* captionShown = nullptr;
    if (settings.UseCaption == 1) {
      // The number is ASCII digits, the same characters in every format.
      numbered = caption;
      char digits[16];
      const int n = std::snprintf(digits, sizeof digits, "%u", t + settings.FirstCaptionNum);
      for (int k = 0; k < n; ++k) numbered.push_back(static_cast<char32_t>(digits[k]));
      captionShown = &numbered;
    }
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
  }
  return renderer.endRun();
}

}  // namespace boxlift
