#include "counted_rows.h"

namespace boxlift {

uint32_t psqlRowCount(const std::string& lineStart) {
  const std::string line = lineStart.substr(0, lineStart.find_first_of("\r\n"));
  if (line.size() < 7 || line[0] != '(') return 0;
  uint64_t n = 0;
  size_t k = 1;
  while (k < line.size() && k < 12 && line[k] >= '0' && line[k] <= '9') n = n * 10 + static_cast<uint64_t>(line[k++] - '0');
  if (k == 1 || n == 0 || n > UINT32_MAX) return 0;
  const std::string rest = line.substr(k);
  const size_t end = rest.find_last_not_of(' ');
  const std::string word = end == std::string::npos ? rest : rest.substr(0, end + 1);
  return word == " rows)" || (n == 1 && word == " row)") ? static_cast<uint32_t>(n) : 0;
}

Result CountedRowsCheck::beginTable(const TableStructure& structure, const std::u32string* caption, uint32_t table) {
  table_ = table;
  firstLine_ = structure.firstLine;
  lastLine_ = structure.lastLine;
  rows_ = 0;
  return next_.beginTable(structure, caption, table);
}

Result CountedRowsCheck::row(const OutputRow& row) {
  ++rows_;
  return next_.row(row);
}

Result CountedRowsCheck::endTable() {
  // psql writes its count right under the table; a frame without a bottom
  // edge has that line for its bottom border.
  uint32_t counted = psqlRowCount(source_.lineAfter(lastLine_));
  if (counted == 0 && lastLine_ > 0) counted = psqlRowCount(source_.lineAfter(lastLine_ - 1));
  // psql's header is one row, which its count leaves out; a drawing of one
  // row is no result psql counted rows of (text beside it that looks alike).
  if (counted != 0 && rows_ >= 2 && rows_ - 1 != counted) {
    mismatches_.push_back({table_, firstLine_, lastLine_, counted, rows_ - 1});
  }
  return next_.endTable();
}

}  // namespace boxlift
