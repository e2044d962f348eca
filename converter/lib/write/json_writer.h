// The JSON renderer: one UTF-8 object for the whole run,
//   {"tables": [{"caption": null, "header_rows": n,
//     "header_columns": n, "rows": [[text or null, ...], ...],
//     "joined": [{"row": r, "column": c, "rows": n, "columns": n}, ...]}]}
// Every grid row is one array with one entry per grid column; a joined
// cell's text stands at its top-left position and the positions it covers
// are null. Rows and columns count from 0; a cell's lines are joined with
// "\n". Text is as drawn and no caption is made up: "caption" stays null.
// The rows are written as they come, one per line; the joined cells are
// listed after them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table_model.h"

namespace boxlift {

class JsonWriter final : public TableRenderer {
 public:
  // `controls` says what becomes of control characters (kept, they are
  // escaped).
  explicit JsonWriter(ByteSink& sink, ControlCharacters controls = ControlCharacters::kKeep);

  Result beginTable(const TableStructure& structure, const std::u32string* caption, uint32_t table) override;
  Result row(const OutputRow& row) override;
  Result endTable() override;
  Result endRun() override;

 private:
  // Text inside a JSON string.
  void characters(std::u32string_view text);
  void number(uint32_t value);

  RenderedBytes out_;
  std::string& pending_;
  ControlCharacters controls_;
  bool firstTable_ = true;
  uint32_t columns_ = 0;
  std::vector<TableElement> joined_;
};

}  // namespace boxlift
