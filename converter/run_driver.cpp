#include "run_driver.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cell_finder.h"
#include "cell_text.h"
#include "command_line.h"
#include "destination_file.h"
#include "file_access.h"
#include "html_writer.h"
#include "line_index.h"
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

constexpr std::string_view kDefaultSettingsName = "[default.ini]";
constexpr std::string_view kSyntax = "Syntax: boxlift.exe [ini-file] source-file destiny-file";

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

// Where the out-of-memory stop shows its message: wherever the console is.
bool outOfMemoryMessageToStandardError = false;

class Run {
 public:
  explicit Run(RunEnvironment& env) : env_(env), console_(&env.console) {}

  // An error stop: the message, the key wait, the code.
  Result stop(Result code, std::string_view message) {
    console_->write(message);
    console_->write(kPressAnyKey);
    return finish(code);
  }
  Result stopNamed(Result code, std::string_view message, const std::string& name) {
    std::string text(message);
    text += name;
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
    if (env_.waitForKey != nullptr) env_.waitForKey();
    return code;
  }

  Result execute(const std::vector<std::string>& arguments) {
    const CommandLine line = parseCommandLine(arguments);
    if (line.action == CommandLine::kHelp) {
      console_->write(helpText());
      return Result::kOk;
    }
    if (line.action == CommandLine::kVersion) {
      console_->write(versionText());
      return Result::kOk;
    }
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

    // The two tables are reserved before anything is shown, so a shortage
    // here shows the out-of-memory message without the banner.
    RunTables tables;
    printBanner(*console_);

    if (line.action == CommandLine::kUsageError) {
      return stop(Result::kSyntax, line.error + "\n" + std::string(kSyntax) + "\nTry: boxlift --help");
    }
    if (args.size() < 2) return stop(Result::kSyntax, kSyntax);
    std::string settingsName = args.size() == 2 ? std::string(kDefaultSettingsName) : args[0];
    const std::string& sourceName = args.size() == 2 ? args[0] : args[1];
    const std::string& destinationName = args.size() == 2 ? args[1] : args[2];
    const bool sourceIsInput = sourceName == kStandardStream;

    // Equal names are refused before anything is opened, even when no
    // such file exists yet. Standard input and standard output are two
    // streams, whatever their names.
    if (sourceName == destinationName && !(sourceIsInput && htmlToStandardOutput)) {
      return stop(Result::kSameFile, "Error: source file = destiny file!");
    }
    std::string resolved;
    if (!resolveSettingsName(settingsName, {env_.executablePath, env_.configHome}, resolved)) {
      return stopNamed(Result::kSettingsOpen, "Error: can't open ini-file: ", settingsName);
    }
    settingsName = resolved;
    if (settingsName == destinationName) return stop(Result::kSameFile, "Error: ini-file = destiny file!");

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
      return stopNamed(Result::kSourceOpen, "Error: can't open source file: ", sourceName);
    }
    // Standard input is read whole into a copy at once.
    if (source.readFailed()) return stopNamed(Result::kReadFailed, "Error: can't read source file: ", sourceName);
    FileSource settingsFile;
    if (!settingsFile.open(settingsName)) {
      return stopNamed(Result::kSettingsOpen, "Error: can't open ini-file: ", settingsName);
    }
    // Once the inputs are open (a name like /dev/fd/N may lead to one of
    // them only then), before the destination is touched at all.
    if (identifyDestination()) {
      if (source.identify(inputId) && inputId == destinationId) {
        return stop(Result::kSameFile, "Error: source file = destiny file!");
      }
      if (settingsFile.identify(inputId) && inputId == destinationId) {
        return stop(Result::kSameFile, "Error: ini-file = destiny file!");
      }
    }
    if (!(htmlToStandardOutput ? destination_.openStandardOutput() : destination_.open(destinationName))) {
      return stopNamed(Result::kDestinationOpen, "Error: can't open destiny file: ", destinationName);
    }
    const Result converted = convertFiles(settingsFile, source, destination_, *console_, tables, line.from, line.rows);
    if (converted == Result::kReadFailed) {
      return settingsFile.readFailed()
                 ? stopNamed(Result::kReadFailed, "Error: can't read ini-file: ", settingsName)
                 : stopNamed(Result::kReadFailed, "Error: can't read source file: ", sourceName);
    }
    if (converted != Result::kOk) {
      console_->write(kPressAnyKey);
      return finish(converted);
    }
    if (!source.close()) return stop(Result::kSourceClose, "Error: can't close source file!");
    if (!destination_.keep()) return stop(Result::kDestinationClose, "Error: can't close destiny file!");
    console_->write("OK.\n\n");
    return Result::kOk;
  }

 private:
  RunEnvironment& env_;
  Console* console_;
  DestinationFile destination_;
};

// Prints the message of a failed pass, without the key prompt.
Result failure(Console& console, Result result) {
  console.write(failureMessage(result));
  return result;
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

Result convertFiles(ByteSource& settingsFile, ByteSource& source, ByteSink& destination, Console& console,
                    RunTables& tables, SourceEncoding from, std::optional<RowsMode> rows) {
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
      console.write(settingsMessage(settingsError));
      return Result::kSettingsRejected;
  }
  const Encoding encoding = chosenEncoding(from, source);

  // A pass that met a read error worked on bytes that are not the file's:
  // whatever it found, the run stops.
  console.write("Pass 1... ");
  Result result = indexLines(source, encoding, console, index);
  console.write("\rPass 1... ");
  if (source.readFailed()) return Result::kReadFailed;
  if (result != Result::kOk) return failure(console, result);
  console.write("OK.\n");

  SourceText text(source, index);
  console.write("Pass 2... ");
  result = findCells(text, console, cells);
  console.write("\rPass 2... ");
  if (source.readFailed()) return Result::kReadFailed;
  if (result != Result::kOk) return failure(console, result);
  const uint32_t cellCount = static_cast<uint32_t>(cells.size());
  console.print("OK, found %u cell%s.\n", cellCount, cellCount > 1 ? "s" : "");

  console.write("Pass 3... ");
  uint32_t tableCount = 0;
  result = groupTables(cells, console, tableCount);
  console.write("\rPass 3... ");
  if (result != Result::kOk) return failure(console, result);
  console.print("OK, found %u table%s.\n", tableCount, tableCount > 1 ? "s" : "");

  // Pass 4, table by table: the grid, its filler cells, the HTML.
  console.write("Pass 4... ");
  HtmlWriter writer(destination, settings, encoding);
  CellTextReader texts(text, settings.DelSpaceInCells == 1);
  const RowsMode rowsMode = rows.value_or(encoding == Encoding::kUtf8 ? RowsMode::kAuto : RowsMode::kDrawn);
  result = convertTables(cells, tableCount, writer, texts, console, rowsMode, &text);
  console.write("\rPass 4... ");
  if (source.readFailed()) return Result::kReadFailed;
  if (result != Result::kOk) return failure(console, result);
  return Result::kOk;
}

namespace {
class SourceBand : public BandSource {
 public:
  explicit SourceBand(SourceText& text) : text_(text) {}
  void columns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) override {
    out.assign(width, U' ');
    const uint32_t lineWidth = text_.index().lines[line].width;
    uint32_t k = 0;
    while (k < width && column + k < lineWidth) {
      uint32_t count = 0;
      const char32_t* run = text_.span(column + k, line, count);
      count = std::min(count, width - k);
      std::copy(run, run + count, out.begin() + k);
      k += count;
    }
  }
 private:
  SourceText& text_;
};
}  // namespace

Result convertTables(CellTable& cells, uint32_t tableCount, HtmlWriter& writer, CellTextReader& texts,
                     Console& console, RowsMode rows, SourceText* source) {
  std::vector<std::vector<uint32_t>> members = tableMembers(cells, tableCount);
  TableGrid grid;
  for (uint32_t t = 0; t < tableCount; ++t) {
    grid.cells = std::move(members[t]);
    buildGrid(cells, grid);
    Result result = findSpaceCells(cells, grid);
    if (result == Result::kOk && rows != RowsMode::kDrawn && source != nullptr) {
      SourceBand band(*source);
      std::vector<DrawnCell> drawn;
      for (uint32_t i : grid.cells) {
        const CellRecord& c = cells[i];
        drawn.push_back({c.grid.top, c.grid.bottom - c.grid.top, c.grid.left, c.border});
      }
      const RowPlan plan = planRows(grid.rowCount() - 1, drawn, rows, band);
      CellTable outCells;
      TableGrid out;
      out.ColumnPositions = grid.ColumnPositions;
      out.RowPositions.assign(plan.outputRows() + 1, 0);
      for (uint32_t i : grid.cells) {
        const CellRecord& c = cells[i];
        const uint32_t y = c.grid.top;
        const auto& starts = plan.starts[y];
        if (c.grid.bottom == y + 1 && starts.size() > 1) {
          for (size_t g = 0; g < starts.size(); ++g) {
            CellRecord r = c;
            const uint32_t first = plan.firstLine[y] + starts[g];
            r.border.top = first - 1;
            r.border.bottom = g + 1 < starts.size() ? plan.firstLine[y] + starts[g + 1] : c.border.bottom;
            r.grid.top = plan.firstOutputRow[y] + static_cast<uint32_t>(g);
            r.grid.bottom = r.grid.top + 1;
            outCells.push_back(r);
          }
        } else {
          CellRecord r = c;
          r.grid.top = plan.firstOutputRow[y];
          r.grid.bottom = plan.firstOutputRow[c.grid.bottom];
          outCells.push_back(r);
        }
      }
      for (const Rect& sc : grid.SpaceCellList) {
        const auto& starts = plan.starts[sc.top];
        if (sc.bottom == sc.top + 1 && starts.size() > 1) {
          for (size_t g = 0; g < starts.size(); ++g) {
            Rect r = sc;
            r.top = plan.firstOutputRow[sc.top] + static_cast<uint32_t>(g);
            r.bottom = r.top + 1;
            out.SpaceCellList.push_back(r);
          }
        } else {
          Rect r = sc;
          r.top = plan.firstOutputRow[sc.top];
          r.bottom = plan.firstOutputRow[sc.bottom];
          out.SpaceCellList.push_back(r);
        }
      }
      for (uint32_t i = 0; i < outCells.size(); ++i) out.cells.push_back(i);
      result = writer.writeTable(static_cast<uint8_t>(t), tableCount, out, outCells, texts, console);
      if (result != Result::kOk) return result;
      continue;
    }
    if (result == Result::kOk) result = writer.writeTable(static_cast<uint8_t>(t), tableCount, grid, cells, texts, console);
    if (result != Result::kOk) return result;
  }
  return Result::kOk;
}

int runConverter(const std::vector<std::string>& arguments, RunEnvironment& environment) {
  Run run(environment);
  return exitCode(run.execute(arguments));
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
  waitForKey();
  // No exit handlers or destructors: they may want memory.
  std::_Exit(exitCode(Result::kOutOfMemory));
}

}  // namespace boxlift
