#include "run_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "cell_finder.h"
#include "cell_text.h"
#include "command_line.h"
#include "destination_file.h"
#include "file_access.h"
#include "csv_writer.h"
#include "html_writer.h"
#include "interruptions.h"
#include "json_writer.h"
#include "markdown_writer.h"
#include "line_index.h"
#include "expanded_records.h"
#include "open_frames.h"
#include "spaced_tables.h"
#include "pipe_tables.h"
#include "border_warnings.h"
#include "settings.h"
#include "source_text.h"
#include "table_grid.h"
#include "table_grouping.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace boxlift {
namespace {

// Tables taller than this many source lines show pass 4's progress by lines.
constexpr uint64_t kProgressByLinesFrom = 4096;

// Without a settings file named, DOS documents keep the settings they have
// always had; UTF-8 and plain ASCII sources get plain data.
constexpr std::string_view kDefaultSettingsName = "[default.ini]";
constexpr std::string_view kPlainDataSettingsName = "[utf-8.ini]";
#ifdef _WIN32
constexpr std::string_view kSyntax = "Syntax: boxlift.exe [options] [ini-file] source-file destiny-file";
#else
constexpr std::string_view kSyntax = "Syntax: boxlift [options] [ini-file] source-file destiny-file";
#endif
constexpr std::string_view kTryHelp = "Try: boxlift --help";

void printBanner(Console& console) {
  // Code page 866 frame: double lines, tees at the separators.
  const std::string top = "\xC9" + std::string(45, '\xCD') + "\xBB\n";
  const std::string separator = "\xCC" + std::string(45, '\xCD') + "\xB9\n";
  const std::string bottom = "\xC8" + std::string(45, '\xCD') + "\xBC\n";
  auto framed = [](std::string_view text) {
    std::string line = "\xBA";
    line += text;
    line.append(45 - text.size(), ' ');
    line += "\xBA\n";
    return line;
  };
  std::string banner = "\n" + top;
  banner += framed(" Pseudographic table -> HTML table convertor ");
  banner += framed("                 version 1.2                 ");
  banner += separator;
  banner += framed(" boxlift: box-drawn tables of DOS texts");
  banner += framed(" become HTML tables, joined cells kept as");
  banner += framed(" colspan and rowspan.");
  banner += separator;
  banner += framed(" Free software: use, copy and change it");
  banner += framed(" as you like. No warranty of any kind.");
  banner += framed(" Give settings, source and destination;");
  banner += framed(" run with no arguments to see the syntax.");
  banner += bottom + "\n";
  console.writeCp866(banner);
}

// The page title: the source's file name without its folders, as UTF-8 (an
// invalid byte becomes U+FFFD).
std::u32string pageTitle(const std::string& sourceName) {
  if (sourceName == kStandardStream) return U"standard input";
  size_t start = sourceName.find_last_of('/');
#ifdef _WIN32
  const size_t backslash = sourceName.find_last_of("\\:");
  if (backslash != std::string::npos && (start == std::string::npos || backslash > start)) start = backslash;
#endif
  const std::string_view name = std::string_view(sourceName).substr(start == std::string::npos ? 0 : start + 1);
  std::u32string title;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  for (size_t at = 0; at < name.size();) {
    char32_t c = 0;
    at += decodeUtf8(bytes + at, name.size() - at, true, c);
    title.push_back(c);
  }
  return title;
}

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

SourceEncoding sourceEncoding(Encoding encoding) {
  switch (encoding) {
    case Encoding::kCp866:
      return SourceEncoding::kCp866;
    case Encoding::kCp437:
      return SourceEncoding::kCp437;
    case Encoding::kUtf8:
      break;
  }
  return SourceEncoding::kUtf8;
}

// Where the out-of-memory stop shows its message: wherever the console is.
bool outOfMemoryMessageToStandardError = false;
// Whether the out-of-memory stop waits for a key, as the run's stops do.
bool outOfMemoryWaits = true;

// The line that tells why a file could not be had, before the prompt.
std::string reasonLine(const std::string& reason) { return reason.empty() ? std::string() : "\n(" + reason + ")"; }

class Run {
 public:
  explicit Run(RunEnvironment& env) : env_(env), console_(&env.console) {}

  // An error stop: the message, the key wait, the code.
  Result stop(Result code, std::string_view message) {
    console_->message(message);
    console_->write(kPressAnyKey);
    return finish(code);
  }
  Result stopNamed(Result code, std::string_view message, const std::string& name, const std::string& reason = {}) {
    std::string text(message);
    text += shownName(name);
    text += reasonLine(reason);
    return stop(code, text);
  }
  Result finish(Result code) {
    // Once pass 4 has begun to write, the destination gets the tables
    // written so far; an earlier stop leaves it as it was. This is settled
    // before the key wait, so closing the console then changes nothing.
    switch (code) {
      case Result::kTooManySpaceCells:
      case Result::kWriteFailed:
      case Result::kSourceClose:
      case Result::kDestinationClose:
        (void)destination_.keep();
        break;
      default:
        destination_.drop();
        break;
    }
    if (env_.waitForKey != nullptr && !noWait_) env_.waitForKey();
    return code;
  }

  Result execute(const std::vector<std::string>& arguments) {
    const CommandLine line = parseCommandLine(arguments);
    if (line.action == CommandLine::kHelp) {
      // Read in a pager or a file as often as on a terminal: the charset
      // follows the locale alone.
      console_->write(helpInCharset(helpText(), helpCharset()));
      return Result::kOk;
    }
    if (line.action == CommandLine::kVersion) {
      console_->write(versionText());
      return Result::kOk;
    }
    noWait_ = env_.noWait || line.noWait || line.quiet;
    outOfMemoryWaits = !noWait_;
    const std::vector<std::string>& args = line.files;
    // With the HTML on standard output, everything shown goes to standard
    // error; so also when the destination names the file standard output
    // already writes, which the two would otherwise overwrite in turn.
    const std::string* destinationArgument = args.size() >= 2 ? &args[args.size() == 2 ? 1 : 2] : nullptr;
    const bool htmlToStandardOutput =
        destinationArgument != nullptr &&
        (*destinationArgument == kStandardStream || namesStandardOutput(*destinationArgument));
    if (htmlToStandardOutput && env_.standardError != nullptr) {
      console_ = env_.standardError;
      outOfMemoryMessageToStandardError = true;
    }
    // Quiet: the warnings and errors alone, on the error stream.
    std::optional<QuietConsole> quiet;
    if (line.quiet) {
      quiet.emplace(env_.standardError != nullptr ? *env_.standardError : env_.console);
      console_ = &*quiet;
      outOfMemoryMessageToStandardError = env_.standardError != nullptr;
    }

    // The two tables are reserved before anything is shown, so a shortage
    // here shows the out-of-memory message without the banner.
    RunTables tables;
    printBanner(*console_);

    if (line.action == CommandLine::kUsageError) {
      return stop(Result::kSyntax, shownName(line.error) + "\n" + std::string(kSyntax) + "\n" + std::string(kTryHelp));
    }
    if (args.size() < 2) return stop(Result::kSyntax, std::string(kSyntax) + "\n" + std::string(kTryHelp));
    const bool settingsNamed = args.size() > 2;
    std::string settingsName = settingsNamed ? args[0] : std::string(kDefaultSettingsName);
    const std::string& sourceName = args.size() == 2 ? args[0] : args[1];
    const std::string& destinationName = args.size() == 2 ? args[1] : args[2];
    const bool sourceIsInput = sourceName == kStandardStream;

    // Equal names are refused before anything is opened, even when no
    // such file exists yet. Standard input and standard output are two
    // streams, whatever their names.
    if (sourceName == destinationName && !(sourceIsInput && htmlToStandardOutput)) {
      return stop(Result::kSameFile, "Error: source file = destiny file!");
    }
    // A settings file named is looked up before anything is opened; the
    // default one only once the source's bytes have told which it is.
    auto resolveSettings = [&](bool fallBack) {
      std::string resolved;
      if (!resolveSettingsName(settingsName, {env_.executablePath, env_.configHome}, resolved)) {
        if (fallBack) {
          builtInSettings_ = true;
          return Result::kOk;
        }
        return stopNamed(Result::kSettingsOpen, "Error: can't open ini-file: ", settingsName,
                         "No such file or directory");
      }
      settingsName = resolved;
      if (settingsName == destinationName) return stop(Result::kSameFile, "Error: ini-file = destiny file!");
      return Result::kOk;
    };
    if (settingsNamed) {
      if (const Result r = resolveSettings(false); r != Result::kOk) return r;
    }

    // The inputs are opened first, so the destination is compared with the
    // files actually open, whatever names lead to them (a link, /dev/fd/N).
    // Standard input is compared before it is copied, as the copy is
    // another file: `- doc.txt < doc.txt` would otherwise replace the source.
    FileIdentity destinationId, inputId;
    auto identifyDestination = [&] {
      return htmlToStandardOutput ? identifyStandardOutput(destinationId) : identifyPath(destinationName, destinationId);
    };
    if (sourceIsInput && identifyStandardInput(inputId) && identifyDestination() && inputId == destinationId) {
      return stop(Result::kSameFile, "Error: source file = destiny file!");
    }
    FileSource source;
    if (!(sourceIsInput ? source.openStandardInput() : source.open(sourceName))) {
      return stopNamed(Result::kSourceOpen, "Error: can't open source file: ", sourceName, source.failure());
    }
    // Standard input is read whole into a copy at once.
    if (source.readFailed()) {
      return stopNamed(Result::kReadFailed, "Error: can't read source file: ", sourceName, source.failure());
    }
    SourceEncoding from = line.from;
    if (!settingsNamed) {
      // Detected once here, and the run reads the source as detected.
      const Encoding encoding = chosenEncoding(line.from, source);
      if (source.readFailed()) {
        return stopNamed(Result::kReadFailed, "Error: can't read source file: ", sourceName, source.failure());
      }
      from = sourceEncoding(encoding);
      const bool plainData = encoding == Encoding::kUtf8;
      settingsName = std::string(plainData ? kPlainDataSettingsName : kDefaultSettingsName);
      // Found nowhere, the plain-data settings are built in.
      if (const Result r = resolveSettings(plainData); r != Result::kOk) return r;
    }
    FileSource settingsFile;
    MemorySource builtIn{std::string(plainDataSettings())};
    if (!builtInSettings_ && !settingsFile.open(settingsName)) {
      return stopNamed(Result::kSettingsOpen, "Error: can't open ini-file: ", settingsName, settingsFile.failure());
    }
    // Once the inputs are open (a name like /dev/fd/N may lead to one of
    // them only then), before the destination is touched at all.
    if (identifyDestination()) {
      if (source.identify(inputId) && inputId == destinationId) {
        return stop(Result::kSameFile, "Error: source file = destiny file!");
      }
      if (!builtInSettings_ && settingsFile.identify(inputId) && inputId == destinationId) {
        return stop(Result::kSameFile, "Error: ini-file = destiny file!");
      }
    }
    // A standard output that was closed at the start is no place for the
    // HTML: its writes fail, as they would on the closed descriptor.
    if (!(htmlToStandardOutput ? destination_.openStandardOutput(standardOutputWasClosed())
                               : destination_.open(destinationName))) {
      return stopNamed(Result::kDestinationOpen, "Error: can't open destiny file: ", destinationName,
                       destination_.reason());
    }
    OutputOptions output = line.output;
    if (output.page) output.title = pageTitle(sourceName);
    ByteSource& settings = builtInSettings_ ? static_cast<ByteSource&>(builtIn) : settingsFile;
    const Result converted = convertFiles(settings, source, destination_, *console_, tables, from,
                                          line.noLimits, line.controls, line.borders, output, line.rows,
                                          env_.standardError);
    auto readFailure = [&] {
      return settingsFile.readFailed()
                 ? stopNamed(Result::kReadFailed, "Error: can't read ini-file: ", settingsName, settingsFile.failure())
                 : stopNamed(Result::kReadFailed, "Error: can't read source file: ", sourceName, source.failure());
    };
    if (converted == Result::kReadFailed) return readFailure();
    if (converted != Result::kOk) {
      if (converted == Result::kWriteFailed) console_->message(reasonLine(destination_.reason()));
      console_->write(kPressAnyKey);
      return finish(converted);
    }
    // A source cut after its last read has lost lines the tables came from.
    if (!source.stillWhole()) return readFailure();
    if (!source.close()) return stop(Result::kSourceClose, "Error: can't close source file!");
    if (!destination_.keep()) {
      return stop(Result::kDestinationClose, "Error: can't close destiny file!" + reasonLine(destination_.reason()));
    }
    console_->write("OK.\n\n");
    return Result::kOk;
  }

 private:
  RunEnvironment& env_;
  Console* console_;
  DestinationFile destination_;
  bool noWait_ = false;
  // The default plain-data settings were found in none of their places.
  bool builtInSettings_ = false;
};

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
  console.warning(text);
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
  s.rowStart.assign(1, 0);
  for (uint32_t y = 0; y < s.rows; ++y) {
    for (uint32_t x = 0; x < s.columns; ++x) {
      TableElement e;
      e.row = y;
      e.column = x;
      e.header = s.isHeader(y, x);
      e.drawn = true;
      e.source = {x, table.firstEntry, x + 1, table.firstEntry};
      s.elements.push_back(e);
    }
    s.rowStart.push_back(static_cast<uint32_t>(s.elements.size()));
  }
  std::u32string numbered;
  Result result = renderer.beginTable(s, numberedCaption(settings, caption, number, numbered), number);
  for (uint32_t y = 0; y < s.rows && result == Result::kOk; ++y) {
    console.progress(4, static_cast<long>((uint64_t{y} * 100u) / (uint64_t{s.rows} * tableCount) +
                                          (uint64_t{number} * 100u) / tableCount));
    const std::span<const CellText> texts(table.cells.data() + size_t{y} * s.columns, s.columns);
    result = renderer.row({y, s.rowElements(y), texts});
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
                    std::optional<RowsMode> rows, Console* errorStream) {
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
  std::vector<PipeTable> pipeTables;
  uint64_t pipeCells = 0;
  console.write("Pass 2... ");
  std::vector<MisfitLine> misfits;
  result = readDrawings(text, source, console, cells, pipeTables, capacities, misfits);
  for (const PipeTable& p : pipeTables) pipeCells += uint64_t{p.rows()} * p.columns();
  console.write("\rPass 2... ");
  if (source.readFailed()) return Result::kReadFailed;
  if (result != Result::kOk) return failure(console, result);
  const uint32_t cellCount = static_cast<uint32_t>(cells.size() + pipeCells);
  console.print("OK, found %u cell%s.\n", cellCount, cellCount > 1 ? "s" : "");
  // A drawing that resolves into no table, and text a table leaves out, are
  // named, and the rest is converted all the same. DOS documents, whose
  // console output stays as it always was, are told on the error stream,
  // when there is one.
  Console* warnings = encoding == Encoding::kUtf8 || index.asciiBorders ? &console : errorStream;
  if (warnings != nullptr) {
    for (const SourceLines& lines : unresolvedBorders(text, cells, &source)) {
      if (insidePipeTable(lines, pipeTables)) continue;
      printLinesWarning(*warnings, lines, "border characters that form no table", false);
    }
  }

  console.write("Pass 3... ");
  uint32_t tableCount = 0;
  result = groupTables(cells, console, tableCount, capacities);
  if (result == Result::kOk && !pipeTables.empty()) {
    tableCount = numberPipeTables(cells, tableCount, pipeTables);
    if (tableCount > capacities.tables) result = Result::kTooManyTables;
  }
  console.write("\rPass 3... ");
  if (result != Result::kOk) return failure(console, result);
  console.print("OK, found %u table%s.\n", tableCount, tableCount > 1 ? "s" : "");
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
  std::unique_ptr<TableRenderer> renderer = chosenRenderer(destination, settings, encoding, output, shown);
  CellTextReader texts(text, settings.DelSpaceInCells == 1);
  // The records pass stands between the grid and the writer; rows as drawn
  // need no pass at all.
  const RowsMode rowsMode = rows.value_or(encoding == Encoding::kUtf8 ? RowsMode::kAuto : RowsMode::kDrawn);
  SourceTextBands bands(text, source, texts);
  RecordsPass records(*renderer, bands, rowsMode, settings.DelSpaceInCells == 1);
  TableRenderer& rowsRenderer = rowsMode == RowsMode::kDrawn ? *renderer : records;
  result = convertTables(cells, tableCount, settings, captionText(settings.text(settings.TextCaption), encoding),
                         rowsRenderer, texts, console, capacities, output.table == 0 ? kEveryTable : output.table - 1,
                         warnings != nullptr, pipeTables, renderer.get(), warnings, beside);
  if (result == Result::kOk && !source.readFailed()) warnDoubts(records.doubts(), index, console);
  console.write("\rPass 4... ");
  if (source.readFailed()) return Result::kReadFailed;
  if (result != Result::kOk) return failure(console, result);
  return Result::kOk;
}

Result readDrawings(SourceText& text, ByteSource& source, Console& console, CellTable& cells,
                    std::vector<PipeTable>& pipeTables, const Capacities& capacities,
                    std::vector<MisfitLine>& misfits) {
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
    findOpenFrames(text, cells, frame);
    // A pipe table's lines are its own: its bars part cells as a Markdown
    // reader parts them, not by the columns they stand in.
    dropCellsOnPipeTables(cells, pipeTables);
  }
  if (index.spacedBorders) findSpacedTables(text, cells, frame, misfits);
  dropLoneCells(cells);
  uint64_t pipeCells = 0;
  for (const PipeTable& p : pipeTables) pipeCells += uint64_t{p.rows()} * p.columns();
  if (cells.empty() && pipeTables.empty()) return Result::kTableNotFound;
  return cells.size() + pipeCells > capacities.cells ? Result::kTooManyCells : Result::kOk;
}

Result convertTables(CellTable& cells, uint32_t tableCount, const ConverterSettings& settings,
                     const std::u32string& caption, TableRenderer& renderer, CellTextReader& texts, Console& console,
                     const Capacities& capacities, uint32_t onlyTable, bool warnLostText,
                     std::span<const PipeTable> pipeTables, TableRenderer* rowsAsWritten,
                     Console* lostTextConsole, std::span<const TableLines> warnedBeside) {
  std::vector<std::vector<uint32_t>> members = tableMembers(cells, tableCount);
  // The lines the tables occupy: a table's check for text left out stops
  // at another's.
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
  Console& warnings = lostTextConsole != nullptr ? *lostTextConsole : console;
  std::vector<const PipeTable*> pipeTableOf(tableCount, nullptr);
  for (const PipeTable& p : pipeTables) {
    if (p.number < tableCount) pipeTableOf[p.number] = &p;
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
                                  textLeftOut(texts.source(), cells, grid.cells, inTables, others)),
                        told)) {
        printLinesWarning(warnings, lost, "table " + std::to_string(t + 1) + " leaves out text drawn outside its cells",
                          &warnings == &console);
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
  }
  return renderer.endRun();
}

int runConverter(const std::vector<std::string>& arguments, RunEnvironment& environment) {
  Run run(environment);
  return exitCode(run.execute(arguments));
}

std::string shownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<uint8_t>(name[i]);
#ifndef _WIN32
    // C1 controls in UTF-8 (U+0080 to U+009F): some terminals obey them too.
    // Windows names are in the ANSI code page, where these bytes are letters.
    const bool c1 = b == 0xC2 && i + 1 < name.size() && static_cast<uint8_t>(name[i + 1]) >= 0x80 &&
                    static_cast<uint8_t>(name[i + 1]) <= 0x9F;
#else
    const bool c1 = false;
#endif
    if (b >= 0x20 && b != 0x7F && !c1) {
      shown += name[i];
      continue;
    }
    const int count = c1 ? 2 : 1;
    for (int k = 0; k < count; ++k) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<uint8_t>(name[i + static_cast<size_t>(k)]);
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
    i += static_cast<size_t>(count - 1);
  }
  return shown;
}

bool noWaitRequested(const char* value) {
  return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

std::string currentExecutablePath() {
#ifdef _WIN32
  char buffer[MAX_PATH + 2];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return {};
  return std::string(buffer, n);
#else
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<size_t>(n));
  return buffer;
#endif
}

void outOfMemoryStop() {
  static const char kMessage[] = "\nError: out of memory!\n\nPress any key for exit...\n\n";
  std::FILE* console = outOfMemoryMessageToStandardError ? stderr : stdout;
  std::fflush(console);
#ifdef _WIN32
  std::fwrite(kMessage, 1, sizeof kMessage - 1, console);
  std::fflush(console);
#else
  // Past the stream, whose buffer may not have been allocated yet.
  (void)!::write(::fileno(console), kMessage, sizeof kMessage - 1);
#endif
  DestinationFile::finishWithoutMemory();
  if (outOfMemoryWaits) waitForKey();
  // No exit handlers or destructors: they may want memory.
  std::_Exit(exitCode(Result::kOutOfMemory));
}

}  // namespace boxlift
