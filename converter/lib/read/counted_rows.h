// A check after the records pass: a table under which psql counts its rows
// ("(3 rows)") must give that many rows under its header. A table read
// otherwise (records joined or parted otherwise than psql drew them, rows
// lost to damage) is noted, for a warning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records.h"
#include "table_model.h"

namespace boxlift {

// The N of a line that begins with psql's row count, "(N rows)" or
// "(1 row)", the rest of the line blank; 0 when it is none.
uint32_t psqlRowCount(const std::string& lineStart);

// A renderer that hands every call on to `next` and counts the rows of each
// table: where `source` shows psql's count on the line after the table's
// bottom border, or on that border line itself (a frame without a bottom
// edge), and the rows under its header row differ from it, the table is
// noted in mismatches().
class CountedRowsCheck final : public TableRenderer {
 public:
  CountedRowsCheck(TableRenderer& next, BandSource& source) : next_(next), source_(source) {}

  Result beginTable(const TableStructure& structure, const std::u32string* caption, uint32_t table) override;
  Result row(const OutputRow& row) override;
  bool needsRowTexts(uint32_t row) const override { return next_.needsRowTexts(row); }
  Result endTable() override;
  Result endRun() override { return next_.endRun(); }

  struct Mismatch {
    uint32_t table;
    uint32_t firstLine;  // line indices of the table's top and bottom borders
    uint32_t lastLine;
    uint32_t counted;    // psql's count
    uint32_t read;       // the rows under the header row
  };
  const std::vector<Mismatch>& mismatches() const { return mismatches_; }

 private:
  TableRenderer& next_;
  BandSource& source_;
  uint32_t table_ = 0;
  uint32_t firstLine_ = 0;
  uint32_t lastLine_ = 0;
  uint32_t rows_ = 0;
  std::vector<Mismatch> mismatches_;
};

}  // namespace boxlift
