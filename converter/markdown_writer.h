// The Markdown renderer: GitHub-flavoured pipe tables whose text a Markdown
// reader gives back exactly. A table a pipe table cannot hold (joined cells,
// more than one header row) is written as a plain HTML table inside the
// Markdown. A caption is a paragraph above its table; tables are separated
// by one blank line.
#pragma once

#include <cstdint>
#include <string>

#include "table_model.h"
#include "text_encoding.h"

namespace boxlift {

class MarkdownWriter final : public TableRenderer {
 public:
  // Text is written in `encoding`, a character it lacks as a character
  // reference; `pairQuotes` turns straight double quotes into guillemets;
  // `controls` says what becomes of control characters.
  MarkdownWriter(ByteSink& sink, OutputEncoding encoding, bool pairQuotes,
                 ControlCharacters controls = ControlCharacters::kKeep);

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
  OutputEncoding encoding_;
  bool pairQuotes_;
  ControlCharacters controls_;
  std::vector<ColumnAlignment> alignments_;  // of the table being written
  uint32_t quoteState_ = 0;
  bool firstTable_ = true;
  bool html_ = false;  // this table goes as HTML
  uint32_t columns_ = 0;
};

}  // namespace boxlift
