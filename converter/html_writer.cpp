/*
 * Turns a table's grid and cells into HTML. RowElements indexes, for each grid row, the cells and
 * filler cells that start there, and HtmlWriter walks each row left to right, using findNextCell
 * to jump past each element's colspan. All markup and escaped text gathers in pending_, which goes
 * to the sink once it reaches kFlushAt and at the end of each table; once a sink write fails,
 * failed_ stays set and nothing more is written. Each character passes through control-character
 * handling, HTML escaping and then the output encoding, with a numeric reference for anything the
 * encoding lacks.
 */
#include "html_writer.h"

#include <algorithm>
#include <cstdio>

namespace boxlift {
namespace {

// Above this many pending bytes the writer hands them to the sink mid-cell.
constexpr size_t kFlushAt = 16 * 1024;
// Highest Unicode code point; anything above it is no character.
constexpr char32_t kLastCodePoint = 0x10FFFF;

}  // namespace

// A counting sort: per-row counts, prefix sums into rowStart_, then placement through fill
// cursors, so each row's elements sit contiguously in elements_.
RowElements::RowElements(const TableGrid& grid, const CellTable& cells) : grid_(grid), cells_(cells) {
  // Rows 0 to rowCount() - 2 are indexed; an element whose top is at or beyond rowCount() - 1 is
  // left out, and a grid with no rows indexes nothing.
  const uint32_t rows = grid.rowCount() > 0 ? grid.rowCount() - 1 : 0;
  std::vector<uint32_t> count(rows + 1, 0);
  for (uint32_t i : grid.cells) {
    if (cells[i].grid.top < rows) ++count[cells[i].grid.top];
  }
  for (const Rect& s : grid.SpaceCellList) {
    if (s.top < rows) ++count[s.top];
  }
  rowStart_.assign(rows + 1, 0);
  // Example: counts 2, 0, 3 give rowStart_ 0, 2, 2, 5.
  for (uint32_t y = 0; y < rows; ++y) rowStart_[y + 1] = rowStart_[y] + count[y];
  elements_.resize(rowStart_[rows]);
  // fill[y] starts at rowStart_[y] and advances as row y is filled; there is one cursor per row.
  std::vector<uint32_t> fill(rowStart_.begin(), rowStart_.end() - 1);
  for (uint32_t i : grid.cells) {
    const Rect& c = cells[i].grid;
    if (c.top < rows) elements_[fill[c.top]++] = {c.left, CellPlacement::kCell, i};
  }
  for (uint32_t s = 0; s < grid.SpaceCellList.size(); ++s) {
    const Rect& sc = grid.SpaceCellList[s];
    if (sc.top < rows) elements_[fill[sc.top]++] = {sc.left, CellPlacement::kSpace, s};
  }
  for (uint32_t y = 0; y < rows; ++y) {
    // Cells were added before filler cells, each in its own order, so a
    // stable sort by column keeps the tie rule.
    std::stable_sort(elements_.begin() + rowStart_[y], elements_.begin() + rowStart_[y + 1],
                     [](const Element& a, const Element& b) { return a.left < b.left; });
  }
}

CellPlacement RowElements::findNextCell(uint32_t y, uint32_t x) const {
  CellPlacement p;
  // A row outside the index yields kNone.
  if (y + 1 >= rowStart_.size()) return p;
  auto first = elements_.begin() + rowStart_[y];
  auto last = elements_.begin() + rowStart_[y + 1];
  // Binary search works because each row's slice is sorted by left; among equal columns
  // lower_bound lands on the first one, which is a cell before any filler cell.
  auto it = std::lower_bound(first, last, x, [](const Element& e, uint32_t v) { return e.left < v; });
  if (it == last) return p;
  p.kind = it->kind;
  const Rect* r = nullptr;
  if (it->kind == CellPlacement::kCell) {
    p.cell = &cells_[it->index];
    r = &p.cell->grid;
  } else {
    r = &grid_.SpaceCellList[it->index];
  }
  p.gridColumn = r->left;
  p.gridRow = r->top;
  // Spans come from the rectangle's edges: left 2 and right 5 give colspan 3.
  p.colspan = r->right - r->left;
  p.rowspan = r->bottom - r->top;
  return p;
}

bool isControlCharacter(char32_t c) {
  if (c < 0x20) return true;
  if (c < 0x7F) return false;
  if (c <= 0x9F) return true;  // DEL and C1
  // Noncharacters: U+FDD0 to U+FDEF and the last two of every plane.
  return (c >= 0xFDD0 && c <= 0xFDEF) || ((c & 0xFFFE) == 0xFFFE && c <= kLastCodePoint);
}

std::optional<char32_t> shownCharacter(char32_t c, ControlCharacters how) {
  switch (how) {
    case ControlCharacters::kKeep:
      return c;
    case ControlCharacters::kDrop:
      return std::nullopt;
    case ControlCharacters::kShow:
      break;
  }
  constexpr char32_t kPictures = 0x2400;      // SYMBOL FOR NULL, and on
  constexpr char32_t kDeletePicture = 0x2421;
  // A C0 control maps to its picture: U+0001 becomes U+2401.
  if (c < 0x20) return kPictures + c;
  if (c == 0x7F) return kDeletePicture;
  // C1 controls and noncharacters have no picture.
  return kReplacement;
}

OutputEncoding outputEncoding(uint32_t recode, Encoding source) {
  const bool cp866 = source == Encoding::kCp866;
  switch (recode) {
    case kRecodeWin:
      return cp866 ? OutputEncoding::kCp866ToWindows1251 : OutputEncoding::kWindows1251;
    case kRecodeKoi:
      return cp866 ? OutputEncoding::kCp866ToKoi8r : OutputEncoding::kKoi8r;
    case kRecodeUtf8:
      return OutputEncoding::kUtf8;
    default:
      // A recode value other than the three known ones keeps the source's own encoding, with CP437
      // for a source that is neither UTF-8 nor CP866.
      return source == Encoding::kUtf8 ? OutputEncoding::kUtf8
             : cp866                   ? OutputEncoding::kCp866
                                       : OutputEncoding::kCp437;
  }
}

HtmlWriter::HtmlWriter(ByteSink& sink, const ConverterSettings& settings, Encoding sourceEncoding)
    : sink_(sink), settings_(settings), encoding_(outputEncoding(settings.Recode, sourceEncoding)) {
  // The caption is kept in CP866; beside a UTF-8 source, a caption that is
  // UTF-8 with letters beyond ASCII was written in UTF-8.
  const std::string_view caption = settings.text(settings.TextCaption);
  // The caption is decoded to code points once, here, so each table only needs to escape and
  // encode it.
  if (sourceEncoding == Encoding::kUtf8 && isUtf8WithNonAsciiLetters(caption)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(caption.data());
    for (size_t at = 0; at < caption.size();) {
      char32_t c = 0;
      at += decodeUtf8(bytes + at, caption.size() - at, true, c);
      caption_.push_back(c);
    }
  } else {
    // Otherwise each caption byte is taken as CP866, whatever the source encoding.
    for (char b : caption) caption_.push_back(decodeByte(Encoding::kCp866, static_cast<uint8_t>(b)));
  }
}

bool HtmlWriter::flush() {
  if (failed_) return false;
  // pending_ is cleared even on failure, so a failed sink does not keep collecting bytes.
  if (!pending_.empty() && !sink_.write(pending_.data(), pending_.size())) failed_ = true;
  pending_.clear();
  return !failed_;
}

void HtmlWriter::attributes(std::string_view text) {
  // " " and the attributes when there are any, then the ">" closing the tag.
  if (!text.empty()) {
    pending_ += ' ';
    pending_ += text;
  }
  pending_ += '>';
}

void HtmlWriter::number(uint32_t value) {
  char digits[16];
  // A uint32_t printed with %u takes at most 10 digits, which fits the 16-byte buffer.
  int n = std::snprintf(digits, sizeof digits, "%u", value);
  pending_.append(digits, static_cast<size_t>(n));
}

void HtmlWriter::character(char32_t c, uint32_t* quoteState) {
  // Under kKeep this step is skipped. Otherwise a dropped character writes nothing, and a shown
  // one continues as its picture or U+FFFD through the escaping and encoding below.
  if (controls_ != ControlCharacters::kKeep && isControlCharacter(c)) {
    const std::optional<char32_t> shown = shownCharacter(c, controls_);
    if (!shown) return;
    c = *shown;
  }
  // Most text is ASCII that needs no escaping: the same byte in every
  // output encoding.
  if (c < 0x80 && c != U'"' && c != U'&' && c != U'<' && c != U'>') {
    pending_.push_back(static_cast<char>(c));
    return;
  }
  switch (c) {
    case U'"':
      if (quoteState != nullptr && settings_.UseLRaquo == 1) {
        // Quotes alternate, the first opening and the next closing; element starts each cell with
        // state 0, so an unmatched quote does not carry into the next cell.
        pending_ += *quoteState == 0 ? "&laquo;" : "&raquo;";
        *quoteState = 1 - *quoteState;
      } else {
        pending_ += "&quot;";
      }
      return;
    case U'&':
      pending_ += "&amp;";
      return;
    case U'<':
      pending_ += "&lt;";
      return;
    case U'>':
      pending_ += "&gt;";
      return;
    default:
      if (c > kLastCodePoint) return;  // no character of the source
      // Example: when encodeCharacter cannot write U+2401, it is written as &#9217;.
      if (!encodeCharacter(encoding_, c, pending_)) {
        // What the output encoding lacks is kept as a character reference.
        pending_ += "&#";
        number(static_cast<uint32_t>(c));
        pending_ += ';';
      }
  }
}

void HtmlWriter::element(const CellPlacement& p, CellTextReader& texts) {
  const ConverterSettings& s = settings_;
  // A cell is a header when it lies within the first LeftTH grid columns or the first UpTH grid
  // rows; the per-column setting lists are indexed by its grid column.
  const bool header = p.gridColumn < s.LeftTH || p.gridRow < s.UpTH;
  const uint32_t column = p.gridColumn;
  pending_ += header ? "<th" : "<td";
  if (p.colspan > 1) {
    pending_ += " colspan=\"";
    number(p.colspan);
    pending_ += '"';
  }
  if (p.rowspan > 1) {
    pending_ += " rowspan=\"";
    number(p.rowspan);
    pending_ += '"';
  }
  attributes(s.listEntry(header ? s.AttributesTH : s.AttributesTD, column));
  // A filler cell gets only its tag and attributes, with no text and no inner tags.
  if (p.kind == CellPlacement::kCell) {
    pending_ += s.listEntry(header ? s.FirstTagsInTH : s.FirstTagsInTD, column);
    uint32_t quoteState = 0;
    texts.start(p.cell->border);
    bool firstLine = true;
    while (texts.nextLine(line_)) {
      // The lines of one cell are joined by CRLF inside the element.
      if (!firstLine) pending_ += "\r\n";
      firstLine = false;
      for (char32_t c : line_) character(c, &quoteState);
      // A failed mid-cell flush leaves the cell unclosed; writeTable then sees failed_ and stops.
      if (pending_.size() >= kFlushAt && !flush()) return;
    }
    // &nbsp; is added only when UseNbspInSpaceCells is 1 and the reader reports the cell blank.
    if (s.UseNbspInSpaceCells == 1 && texts.blank()) pending_ += "&nbsp;";
    pending_ += s.listEntry(header ? s.LastTagsInTH : s.LastTagsInTD, column);
  }
  pending_ += header ? "</th>\r\n" : "</td>\r\n";
}

Result HtmlWriter::writeTable(uint8_t t, uint32_t tableCount, const TableGrid& grid, const CellTable& cells,
                              CellTextReader& texts, Console& console) {
  const ConverterSettings& s = settings_;
  pending_ += "<table";
  attributes(s.text(s.AttributesTable));
  pending_ += "\r\n";
  if (s.UseCaption == 1) {
    pending_ += "<caption";
    attributes(s.text(s.AttributesCaption));
    pending_ += s.text(s.FirstTagsInCaption);
    for (char32_t c : caption_) character(c, nullptr);
    // The caption number is t plus FirstCaptionNum: t 0 with FirstCaptionNum 1 gives 1.
    number(t + s.FirstCaptionNum);
    pending_ += s.text(s.LastTagsInCaption);
    pending_ += "</caption>\r\n";
  }
  const RowElements elements(grid, cells);
  const uint32_t rows = grid.rowCount() - 1;
  const uint32_t lastColumn = grid.columnCount() - 1;
  for (uint32_t y = 0; y < rows; ++y) {
    // Progress spans all tables, with table t covering t*100/tableCount up to (t+1)*100/tableCount
    // percent. With 2 tables, row 5 of 10 in table 1 gives 500/20 + 100/2 = 75.
    long percent = static_cast<long>((y * 100u) / (rows * tableCount) + (t * 100u) / tableCount);
    console.progress(4, percent);
    pending_ += "<tr";
    attributes(s.listEntry(s.AttributesTR, y));
    pending_ += "\r\n";
    uint32_t x = 0;
    // Starting from column 0, each element moves x to its right edge, so positions covered by a
    // wider element are skipped. The walk stops at the last column or when no element starts at or
    // to the right of x.
    while (x != lastColumn) {
      CellPlacement p = elements.findNextCell(y, x);
      if (p.kind == CellPlacement::kNone) break;
      element(p, texts);
      // failed_ also catches a flush that failed inside element.
      if (failed_ || (pending_.size() >= kFlushAt && !flush())) return Result::kWriteFailed;
      x = p.gridColumn + p.colspan;
    }
    pending_ += "</tr>\r\n";
  }
  pending_ += "</table>\r\n\r\n";
  // Each table ends with a flush, so the sink holds every finished table.
  return flush() ? Result::kOk : Result::kWriteFailed;
}

}  // namespace boxlift
