// The HTML writer, the only code that knows HTML: one table element per
// table, rows by grid row, one th or td per cell or filler cell that starts
// in the row, with the cell text escaped and encoded for the output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cell_text.h"
#include "console.h"
#include "file_access.h"
#include "result.h"
#include "settings.h"
#include "table_grid.h"
#include "text_encoding.h"

namespace boxlift {

// The next element of a row, as findNextCell finds it.
struct CellPlacement {
  enum Kind : int { kNone = 0, kCell = 1, kSpace = 2 };
  int kind = kNone;
  uint32_t gridColumn = 0;
  uint32_t gridRow = 0;
  uint32_t colspan = 0;
  uint32_t rowspan = 0;
  const CellRecord* cell = nullptr;  // kCell only
};

// The elements that start in each grid row, ordered by grid column; on a
// tie a cell comes before a filler cell, and the first in table order wins.
class RowElements {
 public:
  RowElements(const TableGrid& grid, const CellTable& cells);

  // The first element of row y whose grid column is at least x, or kind kNone.
  CellPlacement findNextCell(uint32_t y, uint32_t x) const;

 private:
  struct Element {
    uint32_t left;
    int kind;
    uint32_t index;  // into CellTable or SpaceCellList
  };
  const TableGrid& grid_;
  const CellTable& cells_;
  std::vector<uint32_t> rowStart_;  // rowStart_[y] .. rowStart_[y + 1] in elements_
  std::vector<Element> elements_;
};

// The encoding the output is written in: Recode 0 keeps the source's, 3 is
// UTF-8; 1 and 2 recode the letters of a CP866 source byte by byte and write
// any other source in Windows-1251 or KOI8-R.
OutputEncoding outputEncoding(uint32_t recode, Encoding source);

// What becomes of a character that HTML and XML do not take as text: the
// C0 controls (tabs and line ends never reach cell text), DEL, the C1
// controls and the noncharacters.
enum class ControlCharacters {
  kShow,  // its picture (U+2400 to U+2421), or U+FFFD where it has none
  kDrop,
  kKeep,  // written as any other character
};

// True for the characters ControlCharacters is about.
bool isControlCharacter(char32_t c);

// What to write for such a character, or nothing.
std::optional<char32_t> shownCharacter(char32_t c, ControlCharacters how);

class HtmlWriter {
 public:
  HtmlWriter(ByteSink& sink, const ConverterSettings& settings, Encoding sourceEncoding);

  void setControlCharacters(ControlCharacters how) { controls_ = how; }

  // Writes table t (grid built, filler cells found) with the text `texts`
  // reads, and prints the pass-4 progress before each row. Fails with
  // kWriteFailed at the first write that fails; nothing more is written.
  Result writeTable(uint8_t t, uint32_t tableCount, const TableGrid& grid, const CellTable& cells,
                    CellTextReader& texts, Console& console);

 private:
  void attributes(std::string_view attributes);
  void number(uint32_t value);
  // One character of text in its HTML form; `quoteState` pairs straight
  // double quotes into guillemets when UseLRaquo is on, and is null for the
  // caption, whose quotes always become "&quot;".
  void character(char32_t c, uint32_t* quoteState);
  void element(const CellPlacement& p, CellTextReader& texts);
  bool flush();

  ByteSink& sink_;
  const ConverterSettings& settings_;
  OutputEncoding encoding_;
  std::u32string caption_;
  std::u32string line_;
  std::string pending_;  // bytes not yet handed to the sink
  bool failed_ = false;
  ControlCharacters controls_ = ControlCharacters::kKeep;
};

}  // namespace boxlift
