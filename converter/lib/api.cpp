// The library's API: boxlift.h and boxlift_c.h over the conversion, with
// sources, settings and output in memory and the Console's reports turned
// into Diagnostics calls.
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "boxlift/boxlift.h"
#include "command_line.h"
#include "conversion.h"
#include "default_settings.inc"

namespace boxlift {
namespace {

// Message text as UTF-8: ASCII and valid UTF-8 pass as they are; any other
// bytes (a settings line of a DOS file) are read as code page 866.
std::string utf8Text(std::string_view text) {
  // Scans the text with decodeUtf8 and stops at the first sequence that decodes to U+FFFD without
  // being the three bytes EF BF BD. If the scan reaches the end, the text is returned unchanged,
  // so ASCII and correct UTF-8 cost one pass and no conversion.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  bool valid = true;
  for (size_t at = 0; at < text.size() && valid;) {
    char32_t c = 0;
    const size_t n = decodeUtf8(bytes + at, text.size() - at, true, c);
    // U+FFFD stands for an invalid sequence too, unless it is written out.
    valid = c != U'\uFFFD' || text.substr(at, n) == "\xEF\xBF\xBD";
    at += n;
  }
  if (valid) return std::string(text);
  // Fallback: every byte, ASCII ones included, goes through the CP866 table, so a single bad byte
  // makes the whole message be reread that way, not just that byte.
  std::string out;
  for (const char b : text) appendUtf8(decodeByte(Encoding::kCp866, static_cast<uint8_t>(b)), out);
  return out;
}

// Only '\n' is stripped, and only at the two ends; inner blank lines, '\r' and spaces stay. For
// example "\n\nError: x\n" becomes "Error: x", and "\n\n" becomes empty, which message() then
// ignores.
std::string trimmedLines(std::string_view text) {
  while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

// The Console a library conversion reports to: pass labels are dropped,
// progress and line warnings go to the Diagnostics as they are, and every
// message is kept as --quiet would show it.
class ReportingConsole final : public Console {
 public:
  explicit ReportingConsole(Diagnostics* diagnostics) : diagnostics_(diagnostics) {}
  void write(std::string_view) override {}
  void writeCp866(std::string_view) override {}
  // Each shown message is appended to messages_ with one '\n' after it. lastError_ takes only
  // messages that arrive outside linesWarning, so it holds the last such message for stopped() to
  // report.
  void message(std::string_view text) override {
    const std::string shown = utf8Text(trimmedLines(text));
    if (shown.empty()) return;
    messages_ += shown;
    messages_ += '\n';
    if (!inWarning_) lastError_ = shown;
    shownWarning_ = true;
  }
  // shownWarning_ is cleared first and set only if warning(text) leads to a message() call with
  // non-empty text. The Diagnostics therefore get a Warning with the line range only for a warning
  // that was kept in messages_.
  void linesWarning(uint32_t first, uint32_t last, std::string_view what, const std::string& text) override {
    inWarning_ = true;
    shownWarning_ = false;
    warning(text);
    inWarning_ = false;
    if (shownWarning_ && diagnostics_ != nullptr) diagnostics_->warning({first, last, utf8Text(what)});
  }
  void progress(int pass, long percent) override {
    if (diagnostics_ != nullptr) diagnostics_->progress(pass, percent);
  }
  void passDone(int pass, uint32_t found) override {
    if (diagnostics_ != nullptr) diagnostics_->passDone(pass, found);
  }

  // Adds the message of a stop that printed none of its own.
  void stopped(Status status, std::string_view fallback) {
    // The fallback is shown only when no message outside warnings was seen, so a stop that printed
    // its own error keeps that text. If both are empty, the error reaches the Diagnostics with
    // empty text.
    if (lastError_.empty() && !fallback.empty()) message(fallback);
    if (diagnostics_ != nullptr) diagnostics_->error(status, lastError_);
  }
  const std::string& messages() const { return messages_; }

 private:
  Diagnostics* diagnostics_;
  std::string messages_;
  std::string lastError_;
  // inWarning_ is true only during linesWarning, which keeps warning text out of lastError_.
  // shownWarning_ records whether message() ran since linesWarning last cleared it.
  bool inWarning_ = false;
  bool shownWarning_ = false;
};

std::string utf8Of(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) appendUtf8(c, out);
  return out;
}

// Each decodeUtf8 step yields one code point and advances by the bytes it used, so invalid bytes
// appear in the result as whatever decodeUtf8 gives for them and do not stop the loop.
std::u32string u32Of(std::string_view text) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    at += decodeUtf8(bytes + at, text.size() - at, true, c);
    out.push_back(c);
  }
  return out;
}

// Hands the table model's calls on to a caller's Renderer, the texts in UTF-8.
class RendererAdapter final : public TableRenderer {
 public:
  explicit RendererAdapter(Renderer& renderer) : renderer_(renderer) {}
  // The model counts tables from 0; the Renderer receives the number counted from 1, as --table=N
  // counts. The caption is converted into a local that outlives the call, and a missing caption
  // stays a null pointer rather than an empty string.
  Result beginTable(const TableStructure& structure, const std::u32string* caption, uint32_t table) override {
    std::string shown;
    if (caption != nullptr) shown = utf8Of(*caption);
    return verdict(renderer_.beginTable(table + 1, structure.columns, caption != nullptr ? &shown : nullptr));
  }
  Result row(const OutputRow& row) override {
    // cells_ is reused from row to row. It is resized to this row's element count and every field
    // is rewritten, so nothing from an earlier row survives, and its storage grows only for a
    // wider row.
    cells_.resize(row.elements.size());
    for (size_t k = 0; k < row.elements.size(); ++k) {
      const TableElement& e = row.elements[k];
      Cell& cell = cells_[k];
      cell.row = row.index;
      cell.column = e.column;
      cell.rowSpan = e.rowspan;
      cell.columnSpan = e.colspan;
      cell.header = e.header;
      cell.drawn = e.drawn;
      cell.text.clear();
      cell.firstLine = 0;
      if (k < row.texts.size()) {
        const CellText& text = row.texts[k];
        if (e.drawn) cell.firstLine = text.firstLine() + 1;
        for (size_t line = 0; line < text.lineCount(); ++line) {
          // Lines are joined with '\n' between them and none after the last: a cell with lines "a"
          // and "b" gets "a\nb".
          if (line > 0) cell.text += '\n';
          for (const char32_t c : text.line(line)) appendUtf8(c, cell.text);
        }
      }
    }
    return verdict(renderer_.row(row.index, cells_));
  }
  Result endTable() override { return verdict(renderer_.endTable()); }
  Result endRun() override { return verdict(renderer_.endRun()); }

 private:
  // Every Renderer call that returns false comes back to the table model as kWriteFailed; true
  // comes back as kOk.
  static Result verdict(bool ok) { return ok ? Result::kOk : Result::kWriteFailed; }
  Renderer& renderer_;
  std::vector<Cell> cells_;
};

// The public enums are converted by integer value, so Format must list its values in the same
// order as OutputFormat. The title is decoded from UTF-8 into code points.
OutputOptions outputOptions(const Options& options) {
  OutputOptions output;
  output.format = static_cast<OutputFormat>(static_cast<int>(options.format));
  output.page = options.page;
  output.table = options.table;
  output.repeatSpans = options.repeatSpans;
  output.quoteFormulas = options.quoteFormulas;
  output.byteOrderMark = options.byteOrderMark;
  output.title = u32Of(options.title);
  return output;
}

// The source is copied into a MemorySource. Settings, when given, are used as they are, and the
// charset in options, auto included, is passed on unchanged.
Status runConversion(std::string_view sourceBytes, const Options& options, ByteSink& sink, TableRenderer* renderer,
                     ReportingConsole& console, std::optional<std::string_view> settingsBytes) {
  MemorySource source{std::string(sourceBytes)};
  SourceEncoding from = static_cast<SourceEncoding>(static_cast<int>(options.from));
  std::string settingsText;
  if (settingsBytes) {
    settingsText = std::string(*settingsBytes);
  } else {
    // As the program picks them: plain data for UTF-8 and ASCII sources,
    // the DOS documents' own settings for the others.
    const Encoding encoding = chosenEncoding(from, source);
    from = encoding == Encoding::kUtf8 ? SourceEncoding::kUtf8
                                       : encoding == Encoding::kCp866 ? SourceEncoding::kCp866 : SourceEncoding::kCp437;
    // The built-in DOS settings are the whole kDefaultSettings array, its length taken with sizeof
    // rather than from a terminator.
    settingsText = encoding == Encoding::kUtf8
                       ? std::string(plainDataSettings())
                       : std::string(reinterpret_cast<const char*>(kDefaultSettings), sizeof kDefaultSettings);
  }
  MemorySource settings{std::move(settingsText)};
  std::optional<ControlCharacters> controls;
  // Controls has kDefault at 0, ahead of the ControlCharacters values, hence the minus one.
  // kDefault leaves controls empty, so convertFiles decides.
  if (options.controls != Controls::kDefault) {
    controls = static_cast<ControlCharacters>(static_cast<int>(options.controls) - 1);
  }
  std::optional<RowsMode> rows;
  switch (options.rows) {
    case Rows::kDefault:
      break;
    case Rows::kDrawn:
      rows = RowsMode::kDrawn;
      break;
    case Rows::kLines:
      rows = RowsMode::kLines;
      break;
    case Rows::kAuto:
      rows = RowsMode::kAuto;
      break;
  }
  RunTables tables;
  // The console is passed both as the Console and as the reporting pointer. renderer is null for
  // byte output and the adapter when tables go to a Renderer.
  const Result result =
      convertFiles(settings, source, sink, console, tables, from, options.noLimits, controls,
                   static_cast<Borders>(static_cast<int>(options.borders)), outputOptions(options), rows,
                   &console, renderer);
  // Status carries the same number as the program's exit code. On any result other than kOk,
  // stopped() sends the error to the Diagnostics, using failureMessage(result) only when no
  // message was printed.
  const auto status = static_cast<Status>(exitCode(result));
  if (result != Result::kOk) console.stopped(status, failureMessage(result));
  return status;
}

// Only std::bad_alloc is caught here; it becomes kOutOfMemory with a fixed message, and any other
// exception goes on to the caller.
Status guarded(ReportingConsole& console, auto&& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    console.stopped(Status::kOutOfMemory, "Error: out of memory!");
    return Status::kOutOfMemory;
  }
}

}  // namespace

// The words are split on whitespace only, with no quoting, so an option value cannot hold a space.
// Any word left over as a file name is refused: "--to=csv out.csv" gives "Error: not an option:
// out.csv", so here the format never comes from an extension.
std::optional<Options> Options::parse(std::string_view words, std::string* error) {
  std::vector<std::string> arguments;
  std::istringstream split{std::string(words)};
  for (std::string word; split >> word;) arguments.push_back(word);
  const CommandLine line = parseCommandLine(arguments);
  auto refuse = [&](std::string reason) -> std::optional<Options> {
    if (error != nullptr) *error = std::move(reason);
    return std::nullopt;
  };
  if (line.action == CommandLine::kUsageError) return refuse(line.error);
  // --help and --version are refused even when mixed with valid options. --quiet and --no-wait
  // parse, but Options has no field for them, so they are dropped.
  if (line.action != CommandLine::kConvert) return refuse("Error: --help and --version are the program's alone");
  if (!line.files.empty()) return refuse("Error: not an option: " + line.files.front());
  Options options;
  options.format = static_cast<Format>(static_cast<int>(line.output.format));
  options.from = static_cast<Charset>(static_cast<int>(line.from));
  if (line.rows) {
    options.rows = *line.rows == RowsMode::kDrawn ? Rows::kDrawn
                   : *line.rows == RowsMode::kLines ? Rows::kLines
                                                    : Rows::kAuto;
  }
  options.borders = static_cast<Frames>(static_cast<int>(line.borders));
  // The plus one undoes the minus one in runConversion, as Controls holds kDefault at 0.
  if (line.controls) options.controls = static_cast<Controls>(static_cast<int>(*line.controls) + 1);
  options.noLimits = line.noLimits;
  options.page = line.output.page;
  options.table = line.output.table;
  options.repeatSpans = line.output.repeatSpans;
  options.quoteFormulas = line.output.quoteFormulas;
  options.byteOrderMark = line.output.byteOrderMark;
  return options;
}

Diagnostics::~Diagnostics() = default;
void Diagnostics::progress(int, long) {}
void Diagnostics::passDone(int, uint32_t) {}
void Diagnostics::warning(const Warning&) {}
void Diagnostics::error(Status, std::string_view) {}

Renderer::~Renderer() = default;
bool Renderer::endRun() { return true; }

Status convert(std::string_view source, const Options& options, std::string& output, Diagnostics* diagnostics,
               std::optional<std::string_view> settings) {
  ReportingConsole console(diagnostics);
  return guarded(console, [&] {
    MemorySink sink;
    const Status status = runConversion(source, options, sink, nullptr, console, settings);
    // output is assigned from the sink whenever runConversion returns, failed or not, so it can
    // hold partial output. After a bad_alloc it is left untouched.
    output = sink.bytes();
    return status;
  });
}

Status convert(std::string_view source, const Options& options, Renderer& renderer, Diagnostics* diagnostics,
               std::optional<std::string_view> settings) {
  ReportingConsole console(diagnostics);
  return guarded(console, [&] {
    // Whatever the conversion writes as bytes lands in this sink and is discarded; the tables
    // reach the caller only through renderer.
    MemorySink unused;
    RendererAdapter adapter(renderer);
    return runConversion(source, options, unused, &adapter, console, settings);
  });
}

}  // namespace boxlift

// Owned by the C caller from boxlift_convert until boxlift_result_free; the accessors hand out
// pointers into these strings.
struct boxlift_result {
  std::string output;
  std::string messages;
  int code = 0;
};

extern "C" boxlift_result* boxlift_convert(const char* source, size_t source_size, const char* settings,
                                           size_t settings_size, const char* options) {
  return boxlift_convert_titled(source, source_size, settings, settings_size, options, nullptr);
}

extern "C" boxlift_result* boxlift_convert_titled(const char* source, size_t source_size, const char* settings,
                                                  size_t settings_size, const char* options, const char* title) {
  // A null return means the result itself could not be allocated; the accessors read that null as
  // an out-of-memory result.
  boxlift_result* result = new (std::nothrow) boxlift_result;
  if (result == nullptr) return nullptr;
  try {
    std::string refused;
    // A null options string is parsed as an empty one, which gives default Options.
    std::optional<boxlift::Options> parsed =
        boxlift::Options::parse(options != nullptr ? std::string_view(options) : std::string_view(), &refused);
    if (!parsed) {
      result->code = BOXLIFT_SYNTAX;
      result->messages = refused + "\n";
      return result;
    }
    if (title != nullptr) parsed->title = title;
    // Without Diagnostics the console only collects messages, which end up in result->messages.
    boxlift::ReportingConsole console(nullptr);
    // A null source is read as empty whatever source_size says. A null settings pointer selects
    // the built-in settings, while a non-null one with size 0 is used as empty settings text.
    const std::string_view text = source != nullptr ? std::string_view(source, source_size) : std::string_view();
    std::optional<std::string_view> settingsText;
    if (settings != nullptr) settingsText = std::string_view(settings, settings_size);
    boxlift::MemorySink sink;
    result->code = static_cast<int>(
        boxlift::guarded(console, [&] { return boxlift::runConversion(text, *parsed, sink, nullptr, console, settingsText); }));
    result->output = sink.bytes();
    result->messages = console.messages();
  } catch (...) {
    // Any exception, not only bad_alloc, leaves empty output and messages with the out-of-memory
    // code.
    result->output.clear();
    result->messages.clear();
    result->code = BOXLIFT_OUT_OF_MEMORY;
  }
  return result;
}

// A null result gives an empty string and size 0. Otherwise the pointer stays valid until
// boxlift_result_free, and size is the output's full length.
extern "C" const char* boxlift_result_output(const boxlift_result* result, size_t* size) {
  if (size != nullptr) *size = result != nullptr ? result->output.size() : 0;
  return result != nullptr ? result->output.c_str() : "";
}

extern "C" const char* boxlift_result_messages(const boxlift_result* result) {
  return result != nullptr ? result->messages.c_str() : "";
}

// A null result reads as out of memory, which matches a null from boxlift_convert_titled.
extern "C" int boxlift_result_code(const boxlift_result* result) {
  return result != nullptr ? result->code : BOXLIFT_OUT_OF_MEMORY;
}

// Deleting a null pointer does nothing, so a null result may be freed too.
extern "C" void boxlift_result_free(boxlift_result* result) { delete result; }
