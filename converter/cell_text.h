// The text between the HTML tags: a cell's characters gathered from the
// source, trimmed, escaped and recoded, and the caption text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "file_access.h"
#include "line_index.h"
#include "settings.h"

namespace boxlift {

enum WriteResult : int { kWriteOk = 0, kWriteFailed = 1 };

// CP866 to Windows-1251 and to KOI8-R for the 66 Russian letters; every
// other byte comes back unchanged.
uint8_t recodeWin(uint8_t b);
uint8_t recodeKoi(uint8_t b);

// The destination as the writer sees it: a sink, the settings that shape
// the output, and the source text for cell contents. Every operation returns
// kWriteOk, or kWriteFailed at the first write that fails.
class HtmlOutput {
 public:
  HtmlOutput(ByteSink& sink, const ConverterSettings& settings, SourceText& source)
      : sink_(sink), settings_(settings), source_(source) {}

  int write(std::string_view bytes);
  int writeUnsigned(uint32_t value);

  // One byte of cell text in its HTML form; `quoteState` pairs straight
  // double quotes into guillemets when UseLRaquo is on.
  int writeCellChar(uint8_t b, uint32_t& quoteState);

  // The rectangle of a cell: `width` columns from `column`, `height` lines
  // from `line`, trimmed when DelSpaceInCells is on, followed by "&nbsp;"
  // for a blank cell when UseNbspInSpaceCells is on.
  int writeCellText(uint32_t column, uint32_t line, uint32_t width, uint32_t height);

  // The caption text: escaped and recoded like cell text, but quotes always
  // become "&quot;".
  int writeCaptionText(std::string_view text);

  const ConverterSettings& settings() const { return settings_; }

 private:
  uint8_t recode(uint8_t b) const;
  int writeRun(const uint8_t* row, uint32_t from, uint32_t to, uint32_t& quoteState);

  ByteSink& sink_;
  const ConverterSettings& settings_;
  SourceText& source_;
  std::vector<uint8_t> rowBuffer_;  // one line of the cell being written
};

}  // namespace boxlift
