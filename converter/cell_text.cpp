#include "cell_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace boxlift {
namespace {

// KOI8-R codes of the CP866 letters 0x80..0xAF (entries 0..47) and
// 0xE0..0xEF (entries 48..63).
constexpr uint8_t KoiLetters[64] = {
    0xE1, 0xE2, 0xF7, 0xE7, 0xE4, 0xE5, 0xF6, 0xFA, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
    0xF2, 0xF3, 0xF4, 0xF5, 0xE6, 0xE8, 0xE3, 0xFE, 0xFB, 0xFD, 0xFF, 0xF9, 0xF8, 0xFC, 0xE0, 0xF1,
    0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xD6, 0xDA, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
    0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8, 0xC3, 0xDE, 0xDB, 0xDD, 0xDF, 0xD9, 0xD8, 0xDC, 0xC0, 0xD1,
};

constexpr uint8_t kSpace = 0x20;

// The bytes of one line of a cell: `width` columns from `column`.
void readLine(SourceText& source, uint32_t line, uint32_t column, uint32_t width, std::vector<uint8_t>& out) {
  out.assign(width, kSpace);
  const uint32_t lineWidth = source.index().lines[line].width;
  uint32_t k = 0;
  while (k < width && column + k < lineWidth) {
    uint32_t count = 0;
    const uint8_t* run = source.span(column + k, line, count);
    count = std::min(count, width - k);
    std::memcpy(out.data() + k, run, count);
    k += count;
  }
}

// First and last position holding a byte other than a space.
bool textSpan(const std::vector<uint8_t>& row, uint32_t& first, uint32_t& last) {
  const uint32_t width = static_cast<uint32_t>(row.size());
  uint32_t k = 0;
  while (k < width && row[k] == kSpace) ++k;
  if (k == width) return false;
  first = k;
  uint32_t j = width - 1;
  while (row[j] == kSpace) --j;
  last = j;
  return true;
}

}  // namespace

uint8_t recodeWin(uint8_t b) {
  if (b >= 0x80 && b <= 0xAF) return static_cast<uint8_t>(b + 0x40);
  if (b >= 0xE0 && b <= 0xEF) return static_cast<uint8_t>(b + 0x10);
  if (b == 0xF0) return 0xA8;
  if (b == 0xF1) return 0xB8;
  return b;
}

uint8_t recodeKoi(uint8_t b) {
  if (b >= 0x80 && b <= 0xAF) return KoiLetters[b - 0x80];
  if (b >= 0xE0 && b <= 0xEF) return KoiLetters[b - 0xB0];
  if (b == 0xF0) return 0xB3;
  if (b == 0xF1) return 0xA3;
  return b;
}

int HtmlOutput::write(std::string_view bytes) {
  if (bytes.empty()) return kWriteOk;
  return sink_.write(bytes.data(), bytes.size()) ? kWriteOk : kWriteFailed;
}

int HtmlOutput::writeUnsigned(uint32_t value) {
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%u", value);
  return write(std::string_view(digits, static_cast<size_t>(n)));
}

uint8_t HtmlOutput::recode(uint8_t b) const {
  switch (settings_.Recode) {
    case kRecodeWin:
      return recodeWin(b);
    case kRecodeKoi:
      return recodeKoi(b);
    default:
      return b;
  }
}

int HtmlOutput::writeCellChar(uint8_t b, uint32_t& quoteState) {
  switch (b) {
    case '"':
      if (settings_.UseLRaquo == 1) {
        int r = write(quoteState == 0 ? "&laquo;" : "&raquo;");
        quoteState = 1 - quoteState;
        return r;
      }
      return write("&quot;");
    case '&':
      return write("&amp;");
    case '<':
      return write("&lt;");
    case '>':
      return write("&gt;");
    default: {
      char out = static_cast<char>(recode(b));
      return write(std::string_view(&out, 1));
    }
  }
}

int HtmlOutput::writeRun(const uint8_t* row, uint32_t from, uint32_t to, uint32_t& quoteState) {
  for (uint32_t k = from; k < to; ++k) {
    if (writeCellChar(row[k], quoteState) != kWriteOk) return kWriteFailed;
  }
  return kWriteOk;
}

int HtmlOutput::writeCellText(uint32_t column, uint32_t line, uint32_t width, uint32_t height) {
  uint32_t quoteState = 0;
  bool cellBlank = true;
  std::vector<uint8_t>& row = rowBuffer_;

  if (settings_.DelSpaceInCells != 1) {
    for (uint32_t j = 0; j < height; ++j) {
      readLine(source_, line + j, column, width, row);
      for (uint8_t b : row) {
        if (b != kSpace) cellBlank = false;
      }
      if (writeRun(row.data(), 0, width, quoteState) != kWriteOk) return kWriteFailed;
      if (j + 1 < height && write("\r\n") != kWriteOk) return kWriteFailed;
    }
  } else {
    uint32_t firstLine = height;
    uint32_t lastLine = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    for (uint32_t j = 0; j < height; ++j) {
      readLine(source_, line + j, column, width, row);
      if (textSpan(row, first, last)) {
        if (firstLine == height) firstLine = j;
        lastLine = j;
      }
    }
    if (firstLine < height) {
      cellBlank = false;
      for (uint32_t j = firstLine; j <= lastLine; ++j) {
        readLine(source_, line + j, column, width, row);
        if (textSpan(row, first, last) && writeRun(row.data(), first, last + 1, quoteState) != kWriteOk) {
          return kWriteFailed;
        }
        if (j < lastLine && write("\r\n") != kWriteOk) return kWriteFailed;
      }
    }
  }
  if (settings_.UseNbspInSpaceCells == 1 && cellBlank) return write("&nbsp;");
  return kWriteOk;
}

int HtmlOutput::writeCaptionText(std::string_view text) {
  for (char ch : text) {
    uint8_t b = static_cast<uint8_t>(ch);
    int r;
    if (b == '"') {
      r = write("&quot;");
    } else {
      uint32_t unused = 0;
      r = writeCellChar(b, unused);
    }
    if (r != kWriteOk) return kWriteFailed;
  }
  return kWriteOk;
}

}  // namespace boxlift
