// The Console's own text: warnings shown once, formatted lines and progress.
// Platform-free, so the conversion can report to any Console.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console.h"

namespace boxlift {

void Console::warning(const std::string& text) {
  // The line feed that ends a progress line first is no part of it.
  const size_t start = std::min(text.find_first_not_of('\n'), text.size());
  if (warned_.insert(text.substr(start)).second) message(text);
}

void Console::passDone(int pass, uint32_t found) {
  print("OK, found %u %s%s.\n", found, pass == 2 ? "cell" : "table", found > 1 ? "s" : "");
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
  if (pass == progressPass_ && percent == progressPercent_) {
    write(std::string_view(progressText_, progressLength_));
    return;
  }
  // Printed up to once per cell or line: formatted by hand, since the
  // general formatter would cost more than the pass's own work.
  char* const text = progressText_;
  std::memcpy(text, "\rPass 0... ", 11);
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
  progressPass_ = pass;
  progressPercent_ = percent;
  progressLength_ = n;
  write(std::string_view(text, n));
}

void Console::writeProgressRun(int pass, long percent, uint32_t times) {
  if (times == 0) return;
  progress(pass, percent);
  const std::string_view line(progressText_, progressLength_);
  char copies[1024];
  const uint32_t fit = static_cast<uint32_t>(sizeof(copies) / line.size());
  uint32_t made = 0;
  for (uint32_t left = times - 1; left > 0;) {
    const uint32_t n = std::min(left, fit);
    for (; made < n; ++made) std::memcpy(copies + made * line.size(), line.data(), line.size());
    write(std::string_view(copies, n * line.size()));
    left -= n;
  }
}

}  // namespace boxlift
