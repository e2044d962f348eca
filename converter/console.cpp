#include "console.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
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

namespace boxlift {
namespace {

// Unicode code points of the CP866 bytes 0x80..0xFF: Cyrillic letters, box
// drawing and a few signs.
constexpr uint16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

}  // namespace

std::string cp866ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    const uint16_t code = kCp866High[byte - 0x80];
    if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

void Console::print(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(length) < sizeof small) {
    write(std::string_view(small, static_cast<size_t>(length)));
  } else {
    std::vector<char> large(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    write(std::string_view(large.data(), static_cast<size_t>(length)));
  }
  va_end(again);
}

void Console::progress(int pass, long percent) {
  // Printed up to once per cell or line: formatted by hand, since the
  // general formatter would cost more than the pass's own work.
  char text[32] = "\rPass 0... ";
  text[6] = static_cast<char>('0' + pass % 10);
  size_t n = 11;
  char digits[24];
  size_t d = 0;
  unsigned long value = percent < 0 ? 0ul - static_cast<unsigned long>(percent) : static_cast<unsigned long>(percent);
  do {
    digits[d++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (percent < 0) text[n++] = '-';
  while (d > 0) text[n++] = digits[--d];
  text[n++] = '%';
  write(std::string_view(text, n));
}

StdoutConsole::~StdoutConsole() { std::fflush(stream_); }

void StdoutConsole::write(std::string_view text) {
  constexpr int64_t kFlushEveryMs = 40;
  // Progress lines come once per cell: the clock is asked every 64th write.
  constexpr unsigned kClockEvery = 64;
  std::fwrite(text.data(), 1, text.size(), stream_);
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

bool isUtf8Terminal(int fd) {
  if (::isatty(fd) != 1) return false;
  auto isUtf8 = [](const char* codeset) {
    return codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0);
  };
  // The user's locale, asked without changing the process's own: the
  // conversion keeps the "C" locale whatever the terminal uses.
  if (locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    const bool utf8 = isUtf8(::nl_langinfo_l(CODESET, locale));
    ::freelocale(locale);
    return utf8;
  }
  // A locale that is named but not installed here: its name still tells
  // the terminal's encoding ("en_US.UTF-8", "ru_RU.utf8@euro").
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    const char* dot = std::strchr(value, '.');
    if (dot == nullptr) return false;
    std::string codeset(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    return isUtf8(codeset.c_str());
  }
  return false;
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
  // Ctrl-C, SIGTERM or SIGHUP end the wait instead of the process, so the
  // terminal is always given back its echo and line mode.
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
