/*
 * Reports source lines that conversion left unexplained, as runs of consecutive line numbers:
 * lines covered by no cell that still hold border characters of an enabled kind, and lines inside
 * a table's filler cells for which readLineOf reports text. Both functions hand line numbers to
 * addLine in ascending order, the second after sorting them.
 */
#include "border_warnings.h"

#include <algorithm>
#include <string>

#include "text_encoding.h"

namespace boxlift {
namespace {

bool isRulePiece(char32_t a, char32_t b) {
  const bool rule = b == U'-' || b == U'=';
  const bool ruleBefore = a == U'-' || a == U'=';
  return (a == U'+' && rule) || (b == U'+' && ruleBefore);
}

void addLine(std::vector<SourceLines>& spans, uint64_t number) {
  // Only the last span is extended, so numbers must arrive ascending; a span ending at 7 absorbs 7
  // or 8.
  if (!spans.empty() && spans.back().last + 1 >= number) {
    spans.back().last = number;
  } else {
    spans.push_back({number, number});
  }
}

}  // namespace

std::vector<SourceLines> unresolvedBorders(SourceText& text, const CellTable& cells) {
  const LineIndex& index = text.index();
  const uint32_t lines = index.lineCount();
  // Lines inside a table: a count of the cells open over each line.
  std::vector<int32_t> inside(size_t{lines} + 1, 0);
  for (const CellRecord& c : cells) {
    ++inside[std::min(c.border.top, lines)];
    --inside[std::min(c.border.bottom + 1, lines)];
  }
  std::vector<SourceLines> spans;
  int32_t open = 0;
  for (uint32_t y = 0; y < lines; ++y) {
    open += inside[y];
    const uint32_t width = index.lines[y].width;
    if (open > 0 || width == 0) continue;
    bool border = false;
    // Carried across spans, so a pair split between two runs is still seen.
    char32_t previous = U' ';
    for (uint32_t x = 0; x < width && !border;) {
      uint32_t count = 0;
      const char32_t* run = text.span(x, y, count);
      for (uint32_t k = 0; k < count && !border; ++k) {
        const char32_t c = run[k];
        border = (index.boxBorders && isBoxCharacter(c)) || (index.asciiBorders && isRulePiece(previous, c));
        previous = c;
      }
      x += count;
    }
    if (border) addLine(spans, index.lines[y].number);
  }
  return spans;
}

std::vector<SourceLines> textOutsideCells(const TableGrid& grid, CellTextReader& texts) {
  std::vector<SourceLines> spans;
  std::vector<uint64_t> lines;
  std::u32string scratch;
  for (const Rect& filler : grid.SpaceCellList) {
    const Rect area{grid.ColumnPositions[filler.left], grid.RowPositions[filler.top],
                    grid.ColumnPositions[filler.right], grid.RowPositions[filler.bottom]};
    for (uint32_t y = area.top + 1; y < area.bottom; ++y) {
      scratch.clear();
      if (texts.readLineOf(area, y, scratch)) lines.push_back(texts.index().lines[y].number);
    }
  }
  // Fillers come in any order and may share lines; sorting lets addLine merge them.
  std::sort(lines.begin(), lines.end());
  for (uint64_t n : lines) addLine(spans, n);
  return spans;
}

}  // namespace boxlift
