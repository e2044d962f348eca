// The HTML renderer, the only code that knows HTML: one table element per
// table, one tr per output row, one th or td per element, with the cell text
// escaped and encoded for the output and the settings' attribute and tag
// texts pasted in. As a whole page, the tables stand in a small document
// that names its encoding and draws the cell borders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"
#include "table_model.h"
#include "text_encoding.h"

namespace boxlift {

class HtmlWriter final : public TableRenderer {
 public:
  // With `page`, the tables are written inside a whole document whose title
  // is `title`; without it, as bare table elements one after another.
  HtmlWriter(ByteSink& sink, const ConverterSettings& settings, OutputEncoding encoding, bool page = false,
             std::u32string title = {});

  Result beginTable(const TableStructure& structure, const std::u32string* caption, uint32_t table) override;
  Result row(const OutputRow& row) override;
  Result endTable() override;
  Result endRun() override;

  void setControlCharacters(ControlCharacters how) { controls_ = how; }

 private:
  void attributes(std::string_view attributes);
  void number(uint32_t value);
  // One character of text in its HTML form; `quoteState` pairs straight
  // double quotes into guillemets when UseLRaquo is on, and is null for the
  // caption, whose quotes always become "&quot;".
  void character(char32_t c, uint32_t* quoteState);
  // The same for every character of `text`, in order.
  void text(std::u32string_view text, uint32_t* quoteState);
  // Writes the characters from `c` on, up to `end`, that go out as they
  // are (plain ASCII, and the letters and symbols that need no care: in
  // UTF-8 output, and in a single-byte one those its code page holds) into
  // `to` while 3 bytes of room are left before `limit`, and moves `to` past
  // them. Returns the first character not written.
  const char32_t* writtenAsIs(const char32_t* c, const char32_t* end, char*& to, char* limit);
  // In a single-byte output encoding, the byte character() writes for `c`
  // alone, from U+00A0 to U+25FF (none of them a control character or a
  // noncharacter); -1 for a character it writes otherwise.
  int singleByte(char32_t c);
  bool element(const TableElement& e, const CellText& text);
  // The tags around a drawn element without spans, made once per kind and
  // column: most elements are such, and joining each one's tags from their
  // pieces cost more than writing its text. Null past kTaggedColumns.
  static constexpr size_t kShortTags = 16;
  struct Tags {
    bool made = false;
    std::string open;   // through the first tags
    std::string close;  // from the last tags
    // The same, when they take at most kShortTags bytes (size 0 otherwise),
    // padded with zeros.
    char shortOpen[kShortTags] = {};
    char shortClose[kShortTags] = {};
    uint8_t shortOpenSize = 0;
    uint8_t shortCloseSize = 0;
  };
  static constexpr uint32_t kTaggedColumns = 1024;
  const Tags* tagsFor(bool header, uint32_t column) {
    const std::vector<Tags>& tags = tags_[header ? 1 : 0];
    return column < tags.size() && tags[column].made ? &tags[column] : makeTags(header, column);
  }
  const Tags* makeTags(bool header, uint32_t column);
  // Writes a drawn element with these tags whose every character goes out
  // as it is, and which fits in kPlainElement bytes, in one go: most
  // elements are such. False, with nothing written, for any other.
  static constexpr size_t kPlainElement = 512;
  bool plainElement(const Tags& tags, const CellText& text);
  // The same into `to`, before `limit`, moving `to` past what it wrote;
  // false (whatever was written) for an element it cannot write so.
  bool writePlainElement(const Tags& tags, const CellText& text, char*& to, char* limit);
  // The bytes of a row made on the stack at most (see row()).
  static constexpr size_t kPlainRow = 4096;
  // How an element is written: its attributes text, the alignment it is
  // given (null for none) and, for an element the tags made per column
  // serve, those tags (null otherwise).
  struct ElementForm {
    std::string_view attributes;
    const char* align = nullptr;
    const Tags* tags = nullptr;
  };
  ElementForm formOf(const TableElement& e);
  void pageHead();
  Result result() const { return out_.failed() ? Result::kWriteFailed : Result::kOk; }

  // The entries of a settings list, found once: looking an entry up in the
  // pool counts its way through the entries before it, for every element.
  class ListEntries {
   public:
    ListEntries(const ConverterSettings& settings, uint32_t list);
    std::string_view operator[](uint32_t index) const {
      return entries_.empty() ? std::string_view() : entries_[index % entries_.size()];
    }
    size_t size() const { return entries_.size(); }

   private:
    std::vector<std::string_view> entries_;
  };

  RenderedBytes out_;
  std::string& pending_;
  const ConverterSettings& settings_;
  OutputEncoding encoding_;
  bool page_;
  bool asciiOnly_;
  bool headWritten_ = false;
  std::u32string title_;
  ControlCharacters controls_ = ControlCharacters::kKeep;
  ListEntries attributesTR_;
  // The opening tag of a row and its line break, by the attributes entry it
  // takes (one entry when there are none): made once, each row takes one.
  std::vector<std::string> rowOpen_;
  ListEntries attributesTH_;
  ListEntries attributesTD_;
  ListEntries firstTagsInTH_;
  ListEntries firstTagsInTD_;
  ListEntries lastTagsInTH_;
  ListEntries lastTagsInTD_;
  std::vector<Tags> tags_[2];  // td, th
  // singleByte()'s answers: 0 not yet looked up, kNeedsCare, else the byte
  // plus one. Empty for UTF-8 output and for a page in code page 437.
  static constexpr char32_t kSingleByteFirst = 0xA0;
  static constexpr char32_t kSingleByteEnd = 0x2600;
  static constexpr uint16_t kNeedsCare = 0xFFFF;
  std::vector<uint16_t> singleBytes_;
  std::vector<ColumnAlignment> alignments_;  // of the table being written
  ColumnAlignment alignment(uint32_t column) const {
    return column < alignments_.size() ? alignments_[column] : ColumnAlignment::kNone;
  }
};

// The name under which HTML and the web know `encoding`.
std::string_view charsetName(OutputEncoding encoding);

}  // namespace boxlift
