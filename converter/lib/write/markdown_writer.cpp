#include "markdown_writer.h"

#include <cstdio>

namespace boxlift {
namespace {

// The characters that mean something inside a table cell's inline text:
// emphasis, code, links and images, raw HTML and entities, strikethrough,
// the cell separator and the escape itself. A backslash before any ASCII
// punctuation makes it literal, so these are all that need one.
constexpr bool isInlineSyntax(char32_t c) {
  switch (c) {
    case U'\\':
    case U'`':
    case U'*':
    case U'_':
    case U'[':
    case U']':
    case U'<':
    case U'>':
    case U'&':
    case U'|':
    case U'~':
      return true;
    default:
      return false;
  }
}

// Per ASCII character, whether text writes it as it is: in a cell (the
// first table), printable ASCII but the inline syntax, the colon and the
// underscore, which depend on their neighbours; in HTML (the second), all
// printable ASCII but the three it escapes.
struct PlainAscii {
  bool cell[128] = {};
  bool html[128] = {};
  constexpr PlainAscii() {
    for (char32_t c = 0x20; c < 0x7F; ++c) {
      cell[c] = c != U':' && c != U'_' && !isInlineSyntax(c);
      html[c] = c != U'&' && c != U'<' && c != U'>';
    }
  }
};
constexpr PlainAscii kPlainAscii;

bool isShortcodeCharacter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' ||
         c == U'+' || c == U'-';
}

bool isAsciiAlphanumeric(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// An underscore between two letters or digits can neither open nor close
// emphasis, so snake_case names and URLs stay as they are.
bool isInsideWord(std::u32string_view line, size_t at) {
  return at > 0 && at + 1 < line.size() && isAsciiAlphanumeric(line[at - 1]) && isAsciiAlphanumeric(line[at + 1]);
}

// A colon that opens ":name:" would turn into an emoji in readers that know
// the shortcodes, so it is escaped; a colon in "12:30" or "key: value" is not.
bool opensShortcode(std::u32string_view line, size_t at) {
  size_t k = at + 1;
  while (k < line.size() && isShortcodeCharacter(line[k])) ++k;
  return k > at + 1 && k < line.size() && line[k] == U':';
}

}  // namespace

MarkdownWriter::MarkdownWriter(ByteSink& sink, ControlCharacters controls)
    : out_(sink), pending_(out_.text()), controls_(controls) {}

void MarkdownWriter::character(char32_t c, Escape escape) {
  const std::optional<char32_t> written = writtenCharacter(c, controls_);
  if (!written) return;
  c = *written;
  if (c < 0x80) {
    if (escape == Escape::kHtml) {
      switch (c) {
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
          break;
      }
    } else if (isInlineSyntax(c)) {
      pending_ += '\\';
    }
    pending_.push_back(static_cast<char>(c));
    return;
  }
  if (c > kLastCodePoint) return;
  appendUtf8Text(c, pending_);
}

void MarkdownWriter::text(const CellText& text, Escape escape) {
  for (size_t k = 0; k < text.lineCount(); ++k) {
    if (k > 0) pending_ += "<br>";
    const std::u32string_view line = text.line(k);
    for (size_t i = 0; i < line.size(); ++i) {
      // Printable ASCII that means nothing where it stands is written as
      // it is (see PlainAscii).
      const char32_t* const from = line.data() + i;
      const char32_t* const end = line.data() + line.size();
      const char32_t* const run =
          escape == Escape::kCell
              ? appendPlainRun(from, end, pending_, [](char32_t c) { return c < 0x80 && kPlainAscii.cell[c]; })
              : appendPlainRun(from, end, pending_, [](char32_t c) { return c < 0x80 && kPlainAscii.html[c]; });
      i = static_cast<size_t>(run - line.data());
      if (i == line.size()) break;
      if (escape == Escape::kCell) {
        if (line[i] == U':' && opensShortcode(line, i)) pending_ += '\\';
        if (line[i] == U'_' && isInsideWord(line, i)) {
          pending_ += '_';
          continue;
        }
      }
      character(line[i], escape);
    }
  }
}

Result MarkdownWriter::beginTable(const TableStructure& structure, const std::u32string*, uint32_t) {
  if (!firstTable_) pending_ += '\n';
  firstTable_ = false;
  columns_ = structure.columns;
  alignments_ = structure.alignments;
  // A pipe table has one header row and every cell in one position; empty
  // filler cells can be split into empty positions, joined cells cannot.
  html_ = structure.joinedCells || structure.tableHeaderRows() > 1;
  if (html_) pending_ += "<table>\n";
  return out_.flushIfFull() ? Result::kOk : Result::kWriteFailed;
}

void MarkdownWriter::pipeRow(const OutputRow& row) {
  pending_ += '|';
  size_t k = 0;
  for (uint32_t column = 0; column < columns_;) {
    pending_ += ' ';
    uint32_t width = 1;
    if (k < row.elements.size() && row.elements[k].column == column) {
      // Only a filler cell can span here, and it is empty in every position.
      width = row.elements[k].colspan;
      text(row.texts[k], Escape::kCell);
      ++k;
    }
    pending_ += " |";
    for (uint32_t covered = 1; covered < width; ++covered) pending_ += "  |";
    column += width;
  }
  pending_ += '\n';
  if (row.index == 0) {
    pending_ += '|';
    // The columns' alignment goes back into the colons it was read from.
    for (uint32_t column = 0; column < columns_; ++column) {
      switch (column < alignments_.size() ? alignments_[column] : ColumnAlignment::kNone) {
        case ColumnAlignment::kNone:
          pending_ += " --- |";
          break;
        case ColumnAlignment::kLeft:
          pending_ += " :-- |";
          break;
        case ColumnAlignment::kCenter:
          pending_ += " :-: |";
          break;
        case ColumnAlignment::kRight:
          pending_ += " --: |";
          break;
      }
    }
    pending_ += '\n';
  }
}

void MarkdownWriter::htmlRow(const OutputRow& row) {
  pending_ += "<tr>\n";
  for (size_t k = 0; k < row.elements.size(); ++k) {
    const TableElement& e = row.elements[k];
    // As in the pipe table, the first row heads the table when no row does.
    const bool header = e.header || e.row == 0;
    pending_ += header ? "<th" : "<td";
    char spans[48];
    if (e.colspan > 1) {
      const int n = std::snprintf(spans, sizeof spans, " colspan=\"%u\"", e.colspan);
      pending_.append(spans, static_cast<size_t>(n));
    }
    if (e.rowspan > 1) {
      const int n = std::snprintf(spans, sizeof spans, " rowspan=\"%u\"", e.rowspan);
      pending_.append(spans, static_cast<size_t>(n));
    }
    pending_ += '>';
    text(row.texts[k], Escape::kHtml);
    pending_ += header ? "</th>\n" : "</td>\n";
  }
  pending_ += "</tr>\n";
}

Result MarkdownWriter::row(const OutputRow& row) {
  if (html_) {
    htmlRow(row);
  } else {
    pipeRow(row);
  }
  return out_.flushIfFull() ? Result::kOk : Result::kWriteFailed;
}

Result MarkdownWriter::endTable() {
  if (html_) pending_ += "</table>\n";
  return out_.flush() ? Result::kOk : Result::kWriteFailed;
}

Result MarkdownWriter::endRun() { return out_.flush() ? Result::kOk : Result::kWriteFailed; }

}  // namespace boxlift
