#include "console.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <vector>

#ifdef _WIN32
#include <conio.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "interruptions.h"
#endif

#include "text_encoding.h"

namespace boxlift {

std::string cp866ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) appendUtf8(decodeByte(Encoding::kCp866, static_cast<uint8_t>(c)), out);
  return out;
}

void QuietConsole::message(std::string_view text) {
  // The line feeds that would end a progress line are of no use here.
  while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty()) return;
  shown_.write(text);
  shown_.write("\n");
}

std::string helpInCharset(std::string_view cp866, HelpCharset charset) {
  switch (charset) {
    case HelpCharset::kCp866:
      return std::string(cp866);
    case HelpCharset::kUtf8:
      return cp866ToUtf8(cp866);
    case HelpCharset::kAscii:
      break;
  }
  std::string out;
  out.reserve(cp866.size());
  for (const char byte : cp866) {
    const auto b = static_cast<uint8_t>(byte);
    if (b < 0x80) {
      out.push_back(byte);
      continue;
    }
    const uint8_t arms = boxArms(decodeByte(Encoding::kCp866, b));
    if (arms == (kArmLeft | kArmRight)) {
      out.push_back('-');
    } else if (arms == (kArmUp | kArmDown)) {
      out.push_back('|');
    } else {
      out.push_back(arms != 0 ? '+' : '?');
    }
  }
  return out;
}

StdoutConsole::~StdoutConsole() { std::fflush(stream_); }

void StdoutConsole::write(std::string_view text) {
  constexpr int64_t kFlushEveryMs = 40;
  // Progress lines come once per cell: the clock is asked every 64th write.
  constexpr unsigned kClockEvery = 64;
#if defined(__GLIBC__)
  // The converter writes its console from one thread: the stream's lock
  // would cost more than a short progress line's copy.
  fwrite_unlocked(text.data(), 1, text.size(), stream_);
#else
  std::fwrite(text.data(), 1, text.size(), stream_);
#endif
  const bool lineEnds = text.find('\n') != std::string_view::npos;
  if (!lineEnds && ++writes_ % kClockEvery != 0) return;
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (lineEnds || now - lastFlush_ >= kFlushEveryMs) {
    std::fflush(stream_);
    lastFlush_ = now;
  }
}

#ifdef _WIN32

void StdoutConsole::writeCp866(std::string_view text) { write(text); }

bool isUtf8Terminal(int) { return false; }

HelpCharset helpCharset() { return HelpCharset::kCp866; }

void waitForKey() {
  // _getch waits for a key press of the console itself, ignores releases and
  // lone modifiers, and does not echo. Extended keys arrive as two codes; the
  // first one is the press we wait for.
  if (GetConsoleWindow() == nullptr) return;
  (void)_getch();
}

#else

void StdoutConsole::writeCp866(std::string_view text) {
  if (isUtf8Terminal(fileno(stream_))) {
    write(cp866ToUtf8(text));
  } else {
    write(text);
  }
}

namespace {

bool sameCodeset(const std::string& codeset, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (::strcasecmp(codeset.c_str(), name) == 0) return true;
  }
  return false;
}

bool isUtf8Codeset(const std::string& codeset) { return sameCodeset(codeset, {"UTF-8", "utf8"}); }

// The code page of the user's locale, asked without changing the process's
// own: the conversion keeps the "C" locale whatever the terminal uses.
// Empty when no locale variable names one.
std::string userCodeset() {
  if (locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    std::string name = codeset != nullptr ? codeset : "";
    ::freelocale(locale);
    return name;
  }
  // A locale that is named but not installed here: its name still tells
  // the terminal's encoding ("en_US.UTF-8", "ru_RU.utf8@euro").
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    const char* dot = std::strchr(value, '.');
    if (dot == nullptr) return {};
    std::string codeset(dot + 1);
    return codeset.substr(0, codeset.find('@'));
  }
  return {};
}

}  // namespace

bool isUtf8Terminal(int fd) {
  if (::isatty(fd) != 1) return false;
  return isUtf8Codeset(userCodeset());
}

HelpCharset helpCharset() {
  // The C locale, set or left unset, names ASCII.
  const std::string codeset = userCodeset();
  if (isUtf8Codeset(codeset)) return HelpCharset::kUtf8;
  if (sameCodeset(codeset, {"CP866", "IBM866"})) return HelpCharset::kCp866;
  return HelpCharset::kAscii;
}

void waitForKey() {
  // Read the controlling terminal, not standard input, so a redirected stdin
  // does not satisfy the wait. No terminal means nobody can press a key.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return;
  }
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl-C, Ctrl-\, SIGTERM, SIGHUP and the other ending signals end the
  // wait instead of the process, so the terminal is always given back its
  // echo and line mode.
  KeyWaitSignals signals;
  // TCSANOW keeps a key that is already waiting: it answers the wait.
  if (::tcsetattr(fd, TCSANOW, &raw) == 0) {
    while (!signals.interrupted()) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      // The signals are let through only inside pselect, so one that comes
      // just before it still ends the wait.
      int ready = ::pselect(fd + 1, &readable, nullptr, nullptr, nullptr, signals.waitMask());
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      unsigned char key = 0;
      ssize_t n = ::read(fd, &key, 1);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      break;  // a key, a terminal that hung up, or an error
    }
    ::tcsetattr(fd, TCSANOW, &saved);
  }
  ::close(fd);
}

#endif

}  // namespace boxlift
