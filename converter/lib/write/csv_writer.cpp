/*
 * Writes tables as CSV records into the buffer of a RenderedBytes, flushing once it fills and at
 * the end of each table and run. beginTable resets the per-column span state; row walks the grid's
 * columns, taking the next element where its column matches, and otherwise filling positions that
 * a rowspan from above covers, left empty or repeated. field builds one cell's escaped text in
 * field_, which is reused from call to call.
 */
#include "csv_writer.h"

namespace boxlift {

CsvWriter::CsvWriter(ByteSink& sink, CsvOptions options, ControlCharacters controls)
    : out_(sink),
      pending_(out_.text()),
      repeatSpans_(options.repeatSpans),
      quoteFormulas_(options.quoteFormulas),
      byteOrderMark_(options.byteOrderMark),
      controls_(controls) {}

// A quote is doubled and any line break forces quotes; characters that writtenCharacter drops, and
// values above kLastCodePoint, are left out.
void CsvWriter::field(const CellText& text) {
  // The field is made apart first: whether it needs quotes is known only
  // once all of it is.
  field_.clear();
  bool quoted = false;
  for (size_t k = 0; k < text.lineCount(); ++k) {
    if (k > 0) {
      field_ += '\n';
      quoted = true;
    }
    for (char32_t c : text.line(k)) {
      const std::optional<char32_t> written = writtenCharacter(c, controls_);
      if (!written) continue;
      c = *written;
      if (c < 0x80) {
        if (c == U'"') {
          field_ += '"';
          quoted = true;
        } else if (c == U',' || c == U'\r' || c == U'\n') {
          quoted = true;
        }
        field_.push_back(static_cast<char>(c));
      } else if (c <= kLastCodePoint) {
        appendUtf8Text(c, field_);
      }
    }
  }
  // The apostrophe goes in before the quotes are added, so a multi-line "=a" becomes "'=a" inside
  // the quotes.
  if (quoteFormulas_ && !field_.empty() &&
      (field_[0] == '=' || field_[0] == '+' || field_[0] == '-' || field_[0] == '@')) {
    field_.insert(field_.begin(), '\'');
  }
  if (quoted) {
    field_.insert(field_.begin(), '"');
    field_ += '"';
  }
}

Result CsvWriter::beginTable(const TableStructure& structure, const std::u32string*, uint32_t) {
  // The caption has no place in CSV: any line would be read as a record.
  if (!firstTable_) pending_ += "\r\n";
  // The byte-order mark comes only before the first table.
  if (firstTable_ && byteOrderMark_) pending_ += "\xEF\xBB\xBF";
  firstTable_ = false;
  columns_ = structure.columns;
  spans_.assign(columns_, Span{});
  spanning_.assign(columns_, false);
  return Result::kOk;
}

Result CsvWriter::row(const OutputRow& row) {
  const size_t lineStart = pending_.size();
  size_t k = 0;
  for (uint32_t column = 0; column < columns_;) {
    if (column > 0) pending_ += ',';
    // A span ends once the row index passes lastRow: a rowspan of 3 starting at row 2 gives
    // lastRow 4, so it is cleared at row 5.
    if (spanning_[column] && spans_[column].lastRow < row.index) spanning_[column] = false;
    uint32_t width = 1;
    const std::string* repeated = &field_;
    // Elements come in column order, so k advances only on a match.
    if (k < row.elements.size() && row.elements[k].column == column) {
      const TableElement& e = row.elements[k];
      field(row.texts[k]);
      pending_ += field_;
      width = e.colspan;
      if (e.rowspan > 1) {
        spanning_[column] = true;
        spans_[column].lastRow = e.row + e.rowspan - 1;
        spans_[column].colspan = e.colspan;
        if (repeatSpans_) spans_[column].field = field_;
      }
      ++k;
    } else if (spanning_[column]) {
      // Under a joined cell of a row above.
      width = spans_[column].colspan;
      repeated = &spans_[column].field;
      if (repeatSpans_) pending_ += *repeated;
    }
    // Each further covered column adds a comma: a colspan of 3 adds two.
    for (uint32_t covered = 1; covered < width; ++covered) {
      pending_ += ',';
      if (repeatSpans_) pending_ += *repeated;
    }
    column += width;
  }
  // A one-column row with an empty field would leave an empty line, which is kept to separate
  // tables.
  if (pending_.size() == lineStart) pending_ += "\"\"";
  pending_ += "\r\n";
  return out_.flushIfFull() ? Result::kOk : Result::kWriteFailed;
}

Result CsvWriter::endTable() { return out_.flush() ? Result::kOk : Result::kWriteFailed; }

Result CsvWriter::endRun() { return out_.flush() ? Result::kOk : Result::kWriteFailed; }

}  // namespace boxlift
