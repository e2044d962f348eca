/*
 * Writes every table of a run as one JSON object, with cell text escaped into JSON strings.
 * beginTable opens the outer object on the first table and a comma before any later one; row
 * writes one array per grid row, with null at each position no element starts; endTable lists the
 * joined cells that row gathered; endRun closes the object. All text builds up in pending_, which
 * belongs to out_ and is passed to the sink when out_ finds it full and at each table's end.
 */
#include "json_writer.h"

#include <cstdio>

namespace boxlift {

JsonWriter::JsonWriter(ByteSink& sink, ControlCharacters controls)
    : out_(sink), pending_(out_.text()), controls_(controls) {}

void JsonWriter::number(uint32_t value) {
  char digits[16];
  // A uint32_t has at most 10 decimal digits, so it fits in 16 bytes and n is the exact count
  // written.
  const int n = std::snprintf(digits, sizeof digits, "%u", value);
  pending_.append(digits, static_cast<size_t>(n));
}

void JsonWriter::characters(std::u32string_view text) {
  const char32_t* const end = text.data() + text.size();
  for (const char32_t* at = text.data(); at != end;) {
    // Printable ASCII other than the quote and the backslash is written as
    // it is, whatever the controls say.
    at = appendPlainRun(at, end, pending_,
                        [](char32_t c) { return c >= 0x20 && c < 0x7F && c != U'"' && c != U'\\'; });
    if (at == end) break;
    char32_t c = *at++;
    // writtenCharacter applies the control setting: no value drops the character, and any other
    // value goes through the escapes below in its place.
    const std::optional<char32_t> written = writtenCharacter(c, controls_);
    if (!written) continue;
    c = *written;
    switch (c) {
      case U'"':
        pending_ += "\\\"";
        continue;
      case U'\\':
        pending_ += "\\\\";
        continue;
      case U'\n':
        pending_ += "\\n";
        continue;
      case U'\r':
        pending_ += "\\r";
        continue;
      case U'\t':
        pending_ += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      char escaped[8];
      const int n = std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      pending_.append(escaped, static_cast<size_t>(n));
    } else if (c < 0x80) {
      pending_.push_back(static_cast<char>(c));
    } else if (c <= kLastCodePoint) {
      appendUtf8Text(c, pending_);
    }
  }
}

namespace {

std::string_view alignmentName(ColumnAlignment alignment) {
  switch (alignment) {
    case ColumnAlignment::kLeft:
      return "\"left\"";
    case ColumnAlignment::kCenter:
      return "\"center\"";
    case ColumnAlignment::kRight:
      return "\"right\"";
    case ColumnAlignment::kNone:
      break;
  }
  return "null";
}

}  // namespace

Result JsonWriter::beginTable(const TableStructure& structure, const std::u32string*, uint32_t) {
  // firstTable_ decides both whether the outer object is opened here and which closing endRun
  // writes.
  pending_ += firstTable_ ? "{\"tables\": [\n" : ",\n";
  firstTable_ = false;
  columns_ = structure.columns;
  joined_.clear();
  pending_ += "{\"caption\": null, \"header_rows\": ";
  number(structure.tableHeaderRows());
  pending_ += ", \"header_columns\": ";
  number(structure.tableHeaderColumns());
  if (!structure.alignments.empty()) {
    // Only a table drawn with alignments has them: one per column.
    pending_ += ", \"align\": [";
    for (uint32_t column = 0; column < structure.columns; ++column) {
      if (column > 0) pending_ += ", ";
      pending_ += alignmentName(structure.alignment(column));
    }
    pending_ += ']';
  }
  pending_ += ",\n\"rows\": [";
  return out_.flushIfFull() ? Result::kOk : Result::kWriteFailed;
}

Result JsonWriter::row(const OutputRow& row) {
  pending_ += row.index == 0 ? "\n[" : ",\n[";
  size_t k = 0;
  for (uint32_t column = 0; column < columns_; ++column) {
    if (column > 0) pending_ += ", ";
    // k advances only when an element's column matches, so elements are taken in rising column
    // order, and any column before the next element gets null.
    if (k < row.elements.size() && row.elements[k].column == column) {
      const TableElement& e = row.elements[k];
      const CellText& text = row.texts[k];
      // The lines go as one string.
      pending_ += '"';
      for (size_t j = 0; j < text.lineCount(); ++j) {
        if (j > 0) pending_ += "\\n";
        characters(text.line(j));
      }
      pending_ += '"';
      // For example, colspan 3 at column 2 writes the text and then two nulls, and the loop goes
      // on at column 5.
      if (e.rowspan > 1 || e.colspan > 1) {
        joined_.push_back(e);
        for (uint32_t c = 1; c < e.colspan; ++c) pending_ += ", null";
        column += e.colspan - 1;
      }
      ++k;
    } else {
      pending_ += "null";
    }
  }
  pending_ += ']';
  return out_.flushIfFull() ? Result::kOk : Result::kWriteFailed;
}

Result JsonWriter::endTable() {
  pending_ += "],\n\"joined\": [";
  for (size_t k = 0; k < joined_.size(); ++k) {
    pending_ += k == 0 ? "\n" : ",\n";
    pending_ += "{\"row\": ";
    number(joined_[k].row);
    pending_ += ", \"column\": ";
    number(joined_[k].column);
    pending_ += ", \"rows\": ";
    number(joined_[k].rowspan);
    pending_ += ", \"columns\": ";
    number(joined_[k].colspan);
    pending_ += '}';
    if (!out_.flushIfFull()) return Result::kWriteFailed;
  }
  pending_ += "]}";
  // A full flush rather than flushIfFull, so each finished table reaches the sink.
  return out_.flush() ? Result::kOk : Result::kWriteFailed;
}

Result JsonWriter::endRun() {
  // If no table came, firstTable_ is still true and the whole output is an empty tables list.
  pending_ += firstTable_ ? "{\"tables\": []}\n" : "\n]}\n";
  return out_.flush() ? Result::kOk : Result::kWriteFailed;
}

}  // namespace boxlift
