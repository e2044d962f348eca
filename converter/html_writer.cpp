#include "html_writer.h"

#include <algorithm>

namespace boxlift {

RowElements::RowElements(const TableGrid& grid, const CellTable& cells) : grid_(grid), cells_(cells) {
  const uint32_t rows = grid.rowCount() > 0 ? grid.rowCount() - 1 : 0;
  std::vector<uint32_t> count(rows + 1, 0);
  for (uint32_t i : grid.cells) {
    if (cells[i].top < rows) ++count[cells[i].top];
  }
  for (const SpaceCell& s : grid.SpaceCellList) {
    if (s.top < rows) ++count[s.top];
  }
  rowStart_.assign(rows + 1, 0);
  for (uint32_t y = 0; y < rows; ++y) rowStart_[y + 1] = rowStart_[y] + count[y];
  elements_.resize(rowStart_[rows]);
  std::vector<uint32_t> fill(rowStart_.begin(), rowStart_.end() - 1);
  for (uint32_t i : grid.cells) {
    const CellRecord& c = cells[i];
    if (c.top < rows) elements_[fill[c.top]++] = {c.left, CellPlacement::kCell, i};
  }
  for (uint32_t s = 0; s < grid.SpaceCellList.size(); ++s) {
    const SpaceCell& sc = grid.SpaceCellList[s];
    if (sc.top < rows) elements_[fill[sc.top]++] = {sc.left, CellPlacement::kSpace, s};
  }
  for (uint32_t y = 0; y < rows; ++y) {
    // Cells were added before space cells, each in its own order, so a
    // stable sort by column keeps the tie rule.
    std::stable_sort(elements_.begin() + rowStart_[y], elements_.begin() + rowStart_[y + 1],
                     [](const Element& a, const Element& b) { return a.left < b.left; });
  }
}

CellPlacement RowElements::findNextCell(uint32_t y, uint32_t x) const {
  CellPlacement p;
  if (y + 1 >= rowStart_.size()) return p;
  auto first = elements_.begin() + rowStart_[y];
  auto last = elements_.begin() + rowStart_[y + 1];
  auto it = std::lower_bound(first, last, x, [](const Element& e, uint32_t v) { return e.left < v; });
  if (it == last) return p;
  p.kind = it->kind;
  if (it->kind == CellPlacement::kCell) {
    const CellRecord& c = cells_[it->index];
    p.gridColumn = c.left;
    p.gridRow = c.top;
    p.colspan = c.right - c.left;
    p.rowspan = c.bottom - c.top;
    p.textColumn = grid_.ColumnPositions[c.left] + 1;
    p.textLine = grid_.RowPositions[c.top] + 1;
    p.textWidth = grid_.ColumnPositions[c.right] - grid_.ColumnPositions[c.left] - 1;
    p.textHeight = grid_.RowPositions[c.bottom] - grid_.RowPositions[c.top] - 1;
  } else {
    const SpaceCell& s = grid_.SpaceCellList[it->index];
    p.gridColumn = s.left;
    p.gridRow = s.top;
    p.colspan = s.right - s.left;
    p.rowspan = s.bottom - s.top;
  }
  return p;
}

namespace {

// " " and the attributes when there are any, then the ">" closing the tag.
int writeAttributes(HtmlOutput& out, std::string_view attributes) {
  if (!attributes.empty()) {
    if (out.write(" ") != kWriteOk || out.write(attributes) != kWriteOk) return kWriteFailed;
  }
  return out.write(">");
}

int writeElement(HtmlOutput& out, const CellPlacement& p) {
  const ConverterSettings& s = out.settings();
  const bool header = p.gridColumn < s.LeftTH || p.gridRow < s.UpTH;
  const uint32_t column = p.gridColumn;
  if (out.write(header ? "<th" : "<td") != kWriteOk) return kWriteFailed;
  if (p.colspan > 1) {
    if (out.write(" colspan=\"") != kWriteOk || out.writeUnsigned(p.colspan) != kWriteOk ||
        out.write("\"") != kWriteOk) {
      return kWriteFailed;
    }
  }
  if (p.rowspan > 1) {
    if (out.write(" rowspan=\"") != kWriteOk || out.writeUnsigned(p.rowspan) != kWriteOk ||
        out.write("\"") != kWriteOk) {
      return kWriteFailed;
    }
  }
  if (writeAttributes(out, s.listEntry(header ? s.AttributesTH : s.AttributesTD, column)) != kWriteOk) {
    return kWriteFailed;
  }
  if (p.kind == CellPlacement::kCell) {
    if (out.write(s.listEntry(header ? s.FirstTagsInTH : s.FirstTagsInTD, column)) != kWriteOk ||
        out.writeCellText(p.textColumn, p.textLine, p.textWidth, p.textHeight) != kWriteOk ||
        out.write(s.listEntry(header ? s.LastTagsInTH : s.LastTagsInTD, column)) != kWriteOk) {
      return kWriteFailed;
    }
  }
  return out.write(header ? "</th>\r\n" : "</td>\r\n");
}

}  // namespace

int writeTable(uint8_t t, uint32_t tableCount, const TableGrid& grid, const CellTable& cells,
               HtmlOutput& out, Console& console) {
  const ConverterSettings& s = out.settings();
  if (out.write("<table") != kWriteOk || writeAttributes(out, s.text(s.AttributesTable)) != kWriteOk ||
      out.write("\r\n") != kWriteOk) {
    return kWriteFailed;
  }
  if (s.UseCaption == 1) {
    if (out.write("<caption") != kWriteOk || writeAttributes(out, s.text(s.AttributesCaption)) != kWriteOk ||
        out.write(s.text(s.FirstTagsInCaption)) != kWriteOk ||
        out.writeCaptionText(s.text(s.TextCaption)) != kWriteOk ||
        out.writeUnsigned(t + s.FirstCaptionNum) != kWriteOk ||
        out.write(s.text(s.LastTagsInCaption)) != kWriteOk || out.write("</caption>\r\n") != kWriteOk) {
      return kWriteFailed;
    }
  }
  const RowElements elements(grid, cells);
  const uint32_t rows = grid.rowCount() - 1;
  const uint32_t lastColumn = grid.columnCount() - 1;
  for (uint32_t y = 0; y < rows; ++y) {
    long percent = static_cast<long>((y * 100u) / (rows * tableCount) + (t * 100u) / tableCount);
    console.progress(4, percent);
    if (out.write("<tr") != kWriteOk || writeAttributes(out, s.listEntry(s.AttributesTR, y)) != kWriteOk ||
        out.write("\r\n") != kWriteOk) {
      return kWriteFailed;
    }
    uint32_t x = 0;
    while (x != lastColumn) {
      CellPlacement p = elements.findNextCell(y, x);
      if (p.kind == CellPlacement::kNone) break;
      if (writeElement(out, p) != kWriteOk) return kWriteFailed;
      x = p.gridColumn + p.colspan;
    }
    if (out.write("</tr>\r\n") != kWriteOk) return kWriteFailed;
  }
  return out.write("</table>\r\n\r\n");
}

}  // namespace boxlift
