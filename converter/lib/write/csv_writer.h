// The CSV renderer (RFC 4180): one record per grid row with one field per
// grid column, CR LF between records, a field quoted when it holds a quote,
// a comma or a line break. A joined cell's text stands in its top-left
// position and the others it covers are empty, or repeat it when asked.
// Tables are separated by one empty line, and an empty line means nothing
// else: a record that would be empty is written as "".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table_model.h"
#include "text_encoding.h"

namespace boxlift {

struct CsvOptions {
  // A joined cell's text in every position it covers.
  bool repeatSpans = false;
  // A field that begins with "=", "+", "-" or "@" gets a "'" before it, so
  // that a spreadsheet shows it as text instead of running it as a formula.
  bool quoteFormulas = false;
  // The UTF-8 byte-order mark first: spreadsheets then read the file as UTF-8.
  bool byteOrderMark = false;
};

class CsvWriter final : public TableRenderer {
 public:
  // Text is written in UTF-8 as drawn; `controls` says what becomes of
  // control characters.
  explicit CsvWriter(ByteSink& sink, CsvOptions options = {}, ControlCharacters controls = ControlCharacters::kKeep);

  Result beginTable(const TableStructure& structure, const std::u32string* caption, uint32_t table) override;
  Result row(const OutputRow& row) override;
  Result endTable() override;
  Result endRun() override;

 private:
  // A joined cell reaching into later rows, for the positions it covers there.
  struct Span {
    uint32_t lastRow = 0;  // the last row it covers
    uint32_t colspan = 0;
    std::string field;  // its field, ready to write (repeated spans only)
  };
  void field(const CellText& text);

  RenderedBytes out_;
  std::string& pending_;
  bool repeatSpans_;
  bool quoteFormulas_;
  bool byteOrderMark_;
  ControlCharacters controls_;
  bool firstTable_ = true;
  uint32_t columns_ = 0;
  std::vector<Span> spans_;     // per column: the span that starts there, if any
  std::vector<bool> spanning_;  // per column: spans_ holds one
  std::string field_;
};

}  // namespace boxlift
