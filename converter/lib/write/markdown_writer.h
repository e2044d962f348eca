// The Markdown renderer: GitHub-flavoured pipe tables whose text a Markdown
// reader gives back exactly. A table a pipe table cannot hold (joined cells,
// more than one header row) is written as a plain HTML table inside the
// Markdown. Text is UTF-8 as drawn, and no caption is written: a Markdown
// table is data, read back as such. Tables are separated by one blank line.
#pragma once

#include <cstdint>
#include <string>

#include "table_model.h"
#include "text_encoding.h"

namespace boxlift {

class MarkdownWriter final : public TableRenderer {
 public:
  // `controls` says what becomes of control characters.
  explicit MarkdownWriter(ByteSink& sink, ControlCharacters controls = ControlCharacters::kKeep);

  Result beginTable(const TableStructure& structure, const std::u32string* caption, uint32_t table) override;
  Result row(const OutputRow& row) override;
  Result endTable() override;
  Result endRun() override;

 private:
  enum class Escape { kCell, kHtml };
  void character(char32_t c, Escape escape);
  void text(const CellText& text, Escape escape);
  void pipeRow(const OutputRow& row);
  void htmlRow(const OutputRow& row);

  RenderedBytes out_;
  std::string& pending_;
  ControlCharacters controls_;
  std::vector<ColumnAlignment> alignments_;  // of the table being written
  bool firstTable_ = true;
  bool html_ = false;  // this table goes as HTML
  uint32_t columns_ = 0;
};

}  // namespace boxlift
