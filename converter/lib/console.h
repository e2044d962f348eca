// The converter's console: every message and progress line goes to one text
// sink, and error stops wait for a key read from the terminal itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

namespace boxlift {

// Text sink for everything the converter shows. Failures to show text are
// ignored: the console is never a reason to stop a conversion.
class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;

  // The converter's own text in code page 866 (the banner with its frame).
  // Written as it is, unless the console knows better how to show it.
  virtual void writeCp866(std::string_view text) { write(text); }

  // A warning or an error message: what a quiet console still shows.
  virtual void message(std::string_view text) { write(text); }

  // A warning, shown through message() the first time only (leading line
  // feeds aside): two passes may find the same fault.
  void warning(const std::string& text);

  // printf-style formatting into write().
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // A warning about source lines first..last (numbered from 1): `what` is
  // its reason, `text` the whole line a console shows, through warning().
  virtual void linesWarning(uint32_t first, uint32_t last, std::string_view what, const std::string& text) {
    (void)first, (void)last, (void)what;
    warning(text);
  }

  // Pass 2 or 3 has ended well, having found `found` cells or tables:
  // "OK, found N cells." or "... tables." ends its progress line.
  virtual void passDone(int pass, uint32_t found);

  // Rewrites the current progress line: "\rPass N... P%".
  virtual void progress(int pass, long percent);
  // Does what `times` calls of progress() do: a pass that reports once per
  // cell hands over each run of cells at one percentage at once.
  virtual void progressRun(int pass, long percent, uint32_t times) {
    for (uint32_t k = 0; k < times; ++k) progress(pass, percent);
  }

 protected:
  // progressRun() for a console whose progress() is this class's own: the
  // line is written once and then its copies in a few writes.
  void writeProgressRun(int pass, long percent, uint32_t times);

 private:
  std::set<std::string> warned_;
  // The last progress line, written again as it is while its pass and
  // percentage stay: a pass reports once per cell, and the percentage
  // moves a hundred times.
  int progressPass_ = -1;
  long progressPercent_ = 0;
  char progressText_[32] = {};
  size_t progressLength_ = 0;
};

// Writes to the process's standard output (or another C stream, standard
// error for one). Progress lines come by the thousand, so output is flushed
// when a line ends or when some time has passed since the last flush, often
// enough for the percentage to move.
class StdoutConsole final : public Console {
 public:
  explicit StdoutConsole(std::FILE* stream = stdout) : stream_(stream) {}
  ~StdoutConsole() override;
  void write(std::string_view text) override;
  void progressRun(int pass, long percent, uint32_t times) override { writeProgressRun(pass, percent, times); }
  // On a terminal whose locale uses UTF-8 the text goes out recoded, so the
  // frame shows as box drawing there; redirected output keeps CP866 bytes.
  void writeCp866(std::string_view text) override;

 private:
  std::FILE* stream_;
  int64_t lastFlush_ = 0;
  unsigned writes_ = 0;
};

// For --quiet: shows warnings and error messages alone, each on a line of
// its own on `shown` (standard error), and nothing else: no banner, no
// progress, no key prompt.
class QuietConsole final : public Console {
 public:
  explicit QuietConsole(Console& shown) : shown_(shown) {}
  void write(std::string_view) override {}
  void writeCp866(std::string_view) override {}
  void message(std::string_view text) override;

 private:
  Console& shown_;
};

// Collects the text in memory; used where the output is checked.
class StringConsole final : public Console {
 public:
  void write(std::string_view text) override { text_.append(text); }
  void progressRun(int pass, long percent, uint32_t times) override { writeProgressRun(pass, percent, times); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// The text recoded from code page 866 to UTF-8.
std::string cp866ToUtf8(std::string_view text);

// How --help shows its drawings: UTF-8 unless the user's locale (LC_ALL,
// LC_CTYPE, LANG) names another code page; CP866 itself as it is; any other
// code page, and the C locale, gets ASCII alone. Windows keeps CP866.
enum class HelpCharset { kUtf8, kCp866, kAscii };
HelpCharset helpCharset();

// CP866 text for `charset`: box drawings become + - | in ASCII, and other
// characters beyond ASCII "?".
std::string helpInCharset(std::string_view cp866, HelpCharset charset);

// True when `fd` is a terminal and the user's locale (LC_ALL, LC_CTYPE,
// LANG) uses UTF-8. Always false on Windows, whose console keeps code page
// 866.
bool isUtf8Terminal(int fd);

// Waits for one key press at the console the program runs in, without echo
// and without Enter. Input already waiting counts. Returns at once when the
// process has no console (terminal) of its own.
void waitForKey();

// The tail every error message ends with.
inline constexpr std::string_view kPressAnyKey = "\n\nPress any key for exit...\n\n";

}  // namespace boxlift
