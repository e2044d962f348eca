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
#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace boxlift {
namespace {

// The system's calls a run may make on its memory: glibc hands its freed
// heap back with malloc_trim, and Linux lets anonymous pages go with
// madvise. Elsewhere both do nothing, and a run keeps what it holds until it
// frees it.
class SystemMemory final : public MemoryRelease {
 public:
  void releaseFreedHeap() override {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
  }
  void releasePages(const void* begin, const void* end) override {
#if defined(__linux__)
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
    (void)begin;
    (void)end;
#endif
  }
  // Linux gives a process pages where it writes them, unless its address
  // space is limited or the system commits every request in full.
  bool unwrittenRoomIsFree() const override {
#if defined(__linux__)
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur != RLIM_INFINITY) return false;
    std::FILE* mode = std::fopen("/proc/sys/vm/overcommit_memory", "r");
    if (mode == nullptr) return false;
    const int strict = std::fgetc(mode) == '2';
    std::fclose(mode);
    return !strict;
#else
    return false;
#endif
  }
};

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

  // The run, step by step: the answers that need no files, the console,
  // the names, the inputs, the destination, the conversion.
  Result execute(const std::vector<std::string>& arguments) {
    const CommandLine line = parseCommandLine(arguments);
    if (line.action == CommandLine::kHelp || line.action == CommandLine::kVersion) return answer(line);
    chooseConsole(line);
    // The two tables are reserved before anything is shown, so a shortage
    // here shows the out-of-memory message without the banner.
    RunTables tables;
    tables.memory = &memory_;
    printBanner(*console_);
    if (const Result r = settleNames(line); r != Result::kOk) return r;
    SourceEncoding from = line.from;
    if (const Result r = openInputs(line.from, from); r != Result::kOk) return r;
    if (const Result r = openDestination(); r != Result::kOk) return r;
    return convertAndClose(line, tables, from);
  }

 private:
  // The names of a run's files, as the command line gives them.
  struct Names {
    std::string settings;
    std::string source;
    std::string destination;
    bool settingsNamed = false;
    bool sourceIsInput = false;
    // The output goes to standard output (named "-" or by its own name).
    bool toStandardOutput = false;
  };

  // --help and --version: their text, nothing else.
  Result answer(const CommandLine& line) {
    if (line.action == CommandLine::kHelp) {
      // Read in a pager or a file as often as on a terminal: the charset
      // follows the locale alone.
      console_->write(helpInCharset(helpText(), helpCharset()));
    } else {
      console_->write(versionText());
    }
    return Result::kOk;
  }

  // Where the run's text goes, and whether its stops wait for a key.
  void chooseConsole(const CommandLine& line) {
    noWait_ = env_.noWait || line.noWait || line.quiet;
    outOfMemoryWaits = !noWait_;
    const std::vector<std::string>& args = line.files;
    // With the HTML on standard output, everything shown goes to standard
    // error; so also when the destination names the file standard output
    // already writes, which the two would otherwise overwrite in turn.
    const std::string* destinationArgument = args.size() >= 2 ? &args[args.size() == 2 ? 1 : 2] : nullptr;
    names_.toStandardOutput = destinationArgument != nullptr && (*destinationArgument == kStandardStream ||
                                                                 namesStandardOutput(*destinationArgument));
    if (names_.toStandardOutput && env_.standardError != nullptr) {
      console_ = env_.standardError;
      outOfMemoryMessageToStandardError = true;
    }
    // Quiet: the warnings and errors alone, on the error stream.
    if (line.quiet) {
      quiet_.emplace(env_.standardError != nullptr ? *env_.standardError : env_.console);
      console_ = &*quiet_;
      outOfMemoryMessageToStandardError = env_.standardError != nullptr;
    }
  }

  // The files' names from the command line, refused when missing or equal;
  // a settings file named is looked up here, before anything is opened.
  Result settleNames(const CommandLine& line) {
    if (line.action == CommandLine::kUsageError) {
      return stop(Result::kSyntax, shownName(line.error) + "\n" + std::string(kSyntax) + "\n" + std::string(kTryHelp));
    }
    const std::vector<std::string>& args = line.files;
    if (args.size() < 2) return stop(Result::kSyntax, std::string(kSyntax) + "\n" + std::string(kTryHelp));
    names_.settingsNamed = args.size() > 2;
    names_.settings = names_.settingsNamed ? args[0] : std::string(kDefaultSettingsName);
    names_.source = args.size() == 2 ? args[0] : args[1];
    names_.destination = args.size() == 2 ? args[1] : args[2];
    names_.sourceIsInput = names_.source == kStandardStream;
    // Equal names are refused before anything is opened, even when no
    // such file exists yet. Standard input and standard output are two
    // streams, whatever their names.
    if (names_.source == names_.destination && !(names_.sourceIsInput && names_.toStandardOutput)) {
      return stop(Result::kSameFile, "Error: source file = destiny file!");
    }
    return names_.settingsNamed ? resolveSettings(false) : Result::kOk;
  }

  // Finds the settings file by its name; the default one only once the
  // source's bytes have told which it is. `fallBack`: found nowhere, the
  // built-in plain-data settings are used.
  Result resolveSettings(bool fallBack) {
    std::string resolved;
    if (!resolveSettingsName(names_.settings, {env_.executablePath, env_.configHome}, resolved)) {
      if (fallBack) {
        builtInSettings_ = true;
        return Result::kOk;
      }
      return stopNamed(Result::kSettingsOpen, "Error: can't open ini-file: ", names_.settings,
                       "No such file or directory");
    }
    names_.settings = resolved;
    if (names_.settings == names_.destination) return stop(Result::kSameFile, "Error: ini-file = destiny file!");
    return Result::kOk;
  }

  bool identifyDestination() {
    return names_.toStandardOutput ? identifyStandardOutput(destinationId_)
                                   : identifyPath(names_.destination, destinationId_);
  }

  // Opens the source and the settings file, the source's encoding choosing
  // the default settings; `from` becomes the encoding the run reads. The
  // inputs are opened first, so the destination is compared with the files
  // actually open, whatever names lead to them (a link, /dev/fd/N).
  Result openInputs(SourceEncoding named, SourceEncoding& from) {
    // Standard input is compared before it is copied, as the copy is
    // another file: `- doc.txt < doc.txt` would otherwise replace the source.
    FileIdentity inputId;
    if (names_.sourceIsInput && identifyStandardInput(inputId) && identifyDestination() && inputId == destinationId_) {
      return stop(Result::kSameFile, "Error: source file = destiny file!");
    }
    if (!(names_.sourceIsInput ? source_.openStandardInput() : source_.open(names_.source))) {
      return stopNamed(Result::kSourceOpen, "Error: can't open source file: ", names_.source, source_.failure());
    }
    // Standard input is read whole into a copy at once.
    if (source_.readFailed()) return sourceReadFailure();
    // A PDF, an archive, a program or an image is no text in any encoding,
    // whatever --from says: refused before its bytes choose the settings.
    if (const std::string_view kind = binaryKind(source_); !kind.empty()) {
      return stopNamed(Result::kNotText, "Error: source file is not text: ", names_.source, std::string(kind));
    }
    if (!names_.settingsNamed) {
      // Detected once here, and the run reads the source as detected.
      const Encoding encoding = chosenEncoding(named, source_);
      if (source_.readFailed()) return sourceReadFailure();
      from = sourceEncoding(encoding);
      const bool plainData = encoding == Encoding::kUtf8;
      names_.settings = std::string(plainData ? kPlainDataSettingsName : kDefaultSettingsName);
      // Found nowhere, the plain-data settings are built in.
      if (const Result r = resolveSettings(plainData); r != Result::kOk) return r;
    }
    if (!builtInSettings_ && !settingsFile_.open(names_.settings)) {
      return stopNamed(Result::kSettingsOpen, "Error: can't open ini-file: ", names_.settings,
                       settingsFile_.failure());
    }
    return Result::kOk;
  }

  // Opens the destination once it is known to be none of the inputs.
  Result openDestination() {
    // Once the inputs are open (a name like /dev/fd/N may lead to one of
    // them only then), before the destination is touched at all.
    if (identifyDestination()) {
      FileIdentity inputId;
      if (source_.identify(inputId) && inputId == destinationId_) {
        return stop(Result::kSameFile, "Error: source file = destiny file!");
      }
      if (!builtInSettings_ && settingsFile_.identify(inputId) && inputId == destinationId_) {
        return stop(Result::kSameFile, "Error: ini-file = destiny file!");
      }
    }
    // A standard output that was closed at the start is no place for the
    // HTML: its writes fail, as they would on the closed descriptor.
    if (!(names_.toStandardOutput ? destination_.openStandardOutput(standardOutputWasClosed())
                                  : destination_.open(names_.destination))) {
      return stopNamed(Result::kDestinationOpen, "Error: can't open destiny file: ", names_.destination,
                       destination_.reason());
    }
    return Result::kOk;
  }

  // The four passes into the destination, then the files closed.
  Result convertAndClose(const CommandLine& line, RunTables& tables, SourceEncoding from) {
    OutputOptions output = line.output;
    if (output.page) output.title = pageTitle(names_.source);
    MemorySource builtIn{std::string(plainDataSettings())};
    ByteSource& settings = builtInSettings_ ? static_cast<ByteSource&>(builtIn) : settingsFile_;
    const Result converted = convertFiles(settings, source_, destination_, *console_, tables, from, line.noLimits,
                                          line.controls, line.borders, output, line.rows,
                                          env_.standardError);
    if (converted == Result::kReadFailed) return readFailure();
    if (converted != Result::kOk) {
      if (converted == Result::kWriteFailed) console_->message(reasonLine(destination_.reason()));
      console_->write(kPressAnyKey);
      return finish(converted);
    }
    // A source cut after its last read has lost lines the tables came from.
    if (!source_.stillWhole()) return readFailure();
    if (!source_.close()) return stop(Result::kSourceClose, "Error: can't close source file!");
    if (!destination_.keep()) {
      return stop(Result::kDestinationClose, "Error: can't close destiny file!" + reasonLine(destination_.reason()));
    }
    console_->write("OK.\n\n");
    return Result::kOk;
  }

  Result sourceReadFailure() {
    return stopNamed(Result::kReadFailed, "Error: can't read source file: ", names_.source, source_.failure());
  }
  Result readFailure() {
    return settingsFile_.readFailed() ? stopNamed(Result::kReadFailed, "Error: can't read ini-file: ",
                                                  names_.settings, settingsFile_.failure())
                                      : sourceReadFailure();
  }

  RunEnvironment& env_;
  Console* console_;
  std::optional<QuietConsole> quiet_;
  Names names_;
  FileIdentity destinationId_;
  FileSource source_;
  FileSource settingsFile_;
  DestinationFile destination_;
  SystemMemory memory_;
  bool noWait_ = false;
  // The default plain-data settings were found in none of their places.
  bool builtInSettings_ = false;
};

}  // namespace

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
