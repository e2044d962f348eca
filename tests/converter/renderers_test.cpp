// The Markdown, CSV and JSON renderers: their bytes for small tables that
// hold what each format must escape, and their stop at a failing write.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "csv_writer.h"
#include "html_writer.h"
#include "json_writer.h"
#include "markdown_writer.h"
#include "run_driver.h"
#include "source_text.h"
#include "table_grouping.h"
#include "test_support.h"

namespace boxlift {
namespace {

using Factory = std::function<std::unique_ptr<TableRenderer>(ByteSink&, const ConverterSettings&, Encoding)>;

// The data formats take nothing from the settings: only HTML does.
Factory markdown() {
  return [](ByteSink& sink, const ConverterSettings&, Encoding) { return std::make_unique<MarkdownWriter>(sink); };
}
Factory csv(CsvOptions options = {}) {
  return [options](ByteSink& sink, const ConverterSettings&, Encoding) {
    return std::make_unique<CsvWriter>(sink, options);
  };
}
Factory json() {
  return [](ByteSink& sink, const ConverterSettings&, Encoding) { return std::make_unique<JsonWriter>(sink); };
}

// Passes 1 to 4 over a UTF-8 drawing into a sink through one renderer.
struct Rendered {
  Rendered(const std::string& source, const std::string& settingsLines, const Factory& make,
           uint64_t capacity = UINT64_MAX, Encoding encoding = Encoding::kUtf8,
           Capacities capacities = Capacities::fixed())
      : indexed(source, encoding), settings(test::parseSettings(test::settingsText(settingsLines))), sink(capacity) {
    SourceText text(indexed.source, indexed.index);
    StringConsole console;
    CellTable cells;
    uint32_t tables = 0;
    EXPECT_EQ(findCells(text, console, cells), Result::kOk);
    EXPECT_EQ(groupTables(cells, console, tables), Result::kOk);
    std::unique_ptr<TableRenderer> renderer = make(sink, settings, encoding);
    CellTextReader texts(text, settings.DelSpaceInCells == 1);
    result = convertTables(cells, tables, settings, captionText(settings.text(settings.TextCaption), encoding),
                           *renderer, texts, console, capacities);
  }
  test::IndexedSource indexed;
  ConverterSettings settings;
  MemorySink sink;
  Result result = Result::kOk;
};

// A header row, quotes, a comma, a bar and a line break in one cell, a cell
// joined over two columns, an empty cell beside a filler; and a second
// table of one cell.
const std::string kJoined =
    "┌──────────┬──────┐\n"
    "│ Имя      │ 数量 │\n"
    "├──────────┼──────┤\n"
    "│ \"a\", b   │ 1|2  │\n"
    "│ line 2   │      │\n"
    "├──────────┴──────┤\n"
    "│ 中文 joined     │\n"
    "├──────────┬──────┘\n"
    "│          │\n"
    "└──────────┘\n"
    "\n"
    "┌───┐\n"
    "│ x │\n"
    "└───┘\n";

const std::string kJoinedSettings =
    "UseCaption=Y\r\nTextCaption={T }\r\nUpTH=1\r\nDelSpaceInCells=Y\r\nUseLRaquo=Y\r\nUseNbspInSpaceCells=Y\r\n"
    "Recode=1\r\n";

// Everything inline Markdown reads, in a table a pipe table can hold.
const std::string kMarkup =
    "┌─────────────┬──────────────┐\n"
    "│ *a* _b_ c_d │ `x` [l](u)   │\n"
    "├─────────────┼──────────────┤\n"
    "│ \\|<i>&amp;  │ ~s~ :ok: 9:30│\n"
    "└─────────────┴──────────────┘\n";

// Settings that decorate the HTML in every way they can; the data formats
// carry the text as drawn all the same.
TEST(Renderers, WriteTheJoinedTableInEachFormat) {
  struct Case {
    const char* name;
    Factory make;
    std::string expected;
  };
  const Case cases[] = {
      {"markdown", markdown(),
       "<table>\n<tr>\n<th>Имя</th>\n<th>数量</th>\n</tr>\n"
       "<tr>\n<td>\"a\", b<br>line 2</td>\n<td>1|2</td>\n</tr>\n"
       "<tr>\n<td colspan=\"2\">中文 joined</td>\n</tr>\n"
       "<tr>\n<td></td>\n<td></td>\n</tr>\n</table>\n"
       "\n| x |\n| --- |\n"},
      {"csv", csv(),
       "Имя,数量\r\n\"\"\"a\"\", b\nline 2\",1|2\r\n中文 joined,\r\n,\r\n"
       "\r\nx\r\n"},
      {"csv repeating spans", csv({.repeatSpans = true}),
       "Имя,数量\r\n\"\"\"a\"\", b\nline 2\",1|2\r\n中文 joined,中文 joined\r\n,\r\n"
       "\r\nx\r\n"},
      {"json", json(),
       "{\"tables\": [\n"
       "{\"caption\": null, \"header_rows\": 1, \"header_columns\": 0,\n"
       "\"rows\": [\n[\"Имя\", \"数量\"],\n[\"\\\"a\\\", b\\nline 2\", \"1|2\"],\n[\"中文 joined\", null],\n[\"\", \"\"]],\n"
       "\"joined\": [\n{\"row\": 2, \"column\": 0, \"rows\": 1, \"columns\": 2}]},\n"
       "{\"caption\": null, \"header_rows\": 1, \"header_columns\": 0,\n"
       "\"rows\": [\n[\"x\"]],\n\"joined\": []}\n]}\n"},
  };
  for (const Case& c : cases) {
    Rendered r(kJoined, kJoinedSettings, c.make);
    EXPECT_EQ(r.result, Result::kOk) << c.name;
    EXPECT_EQ(r.sink.bytes(), c.expected) << c.name;
  }
}

TEST(Renderers, MarkdownEscapesWhatItsReaderWouldTakeAsMarkup) {
  Rendered r(kMarkup, "DelSpaceInCells=Y\r\n", markdown());
  EXPECT_EQ(r.sink.bytes(),
            "| \\*a\\* \\_b\\_ c_d | \\`x\\` \\[l\\](u) |\n| --- | --- |\n"
            "| \\\\\\|\\<i\\>\\&amp; | \\~s\\~ \\:ok: 9:30 |\n");
}

TEST(Renderers, ACharacterAmongPlainOnesIsWrittenAsItIsAloneInEveryDataFormat) {
  // Plain text goes out in runs: what a character needs must not depend on
  // where in a run it falls, nor on how long the run is. Beside what each
  // format escapes, their plain neighbours and the ends of printable ASCII.
  auto cell = [](const std::string& text, const Factory& make, const std::string& open, const std::string& close) {
    std::string rule;
    for (size_t k = 0; k < text.size() + 2; ++k) rule += "─";
    Rendered r("┌" + rule + "┐\n│ " + text + " │\n└" + rule + "┘\n", "DelSpaceInCells=Y\r\n", make);
    const std::string& bytes = r.sink.bytes();
    const size_t from = bytes.find(open) + open.size();
    return bytes.substr(from, bytes.find(close, from) - from);
  };
  const std::string odd[] = {"\"", "\\", "|", "*", "_", ":", "&", "<", ">", "~", "`", "[", "]",
                             "!", "/", "'", "=", "?", "@", "^", "{", "}", " ", "\x7F", "\u0436"};
  // What the formats make of some of them alone.
  const std::map<std::string, std::string> markdownEscapes = {
      {"\"", "\""}, {"\\", "\\\\"}, {"|", "\\|"}, {"*", "\\*"}, {"_", "_"}, {":", ":"}, {"&", "\\&"},
      {"<", "\\<"}, {"~", "\\~"}, {"!", "!"}, {"\x7F", "\x7F"}};
  const std::map<std::string, std::string> jsonEscapes = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"|", "|"}, {"/", "/"}, {"\x7F", "\x7F"}, {"\u0436", "\u0436"}};
  const std::tuple<const char*, Factory, std::string, std::string, const std::map<std::string, std::string>*>
      formats[] = {
          {"markdown", markdown(), "| ", " |", &markdownEscapes},
          {"json", json(), "[\"", "\"]", &jsonEscapes},
      };
  for (const auto& [name, make, open, close, escapes] : formats) {
    for (const std::string& c : odd) {
      const std::string alone = cell("a" + c + "a", make, open, close);
      const std::string escaped = alone.substr(1, alone.size() - 2);
      if (escapes->count(c) != 0) EXPECT_EQ(escaped, escapes->at(c)) << name << ": " << c;
      for (size_t before : {1, 2, 7, 8, 9, 16, 17}) {
        for (size_t after : {1, 2, 9}) {
          const std::string prefix(before, 'b');
          const std::string suffix(after, 'z');
          EXPECT_EQ(cell(prefix + c + suffix, make, open, close), prefix + escaped + suffix)
              << name << ": " << c << " after " << before;
        }
      }
    }
  }
}

TEST(Renderers, CsvQuotesOnlyWhatNeedsItAndWritesAnEmptyRecordAsQuotes) {
  // One column: an empty cell would make an empty line, which separates tables.
  const std::string source =
      "┌──────┐\n│ a\"b  │\n├──────┤\n│      │\n├──────┤\n│ c d  │\n└──────┘\n";
  Rendered r(source, "DelSpaceInCells=Y\r\n", csv());
  EXPECT_EQ(r.sink.bytes(), "\"a\"\"b\"\r\n\"\"\r\nc d\r\n");
}

TEST(Renderers, CsvQuotesFormulasAndWritesAByteOrderMarkOnlyWhenAsked) {
  const std::string source =
      "┌──────┬────┬────┬─────┬─────┐\n│ =1+2 │ -3 │ @a │ +b, │ x=1 │\n└──────┴────┴────┴─────┴─────┘\n";
  const std::pair<CsvOptions, std::string> cases[] = {
      {{}, "=1+2,-3,@a,\"+b,\",x=1\r\n"},
      {{.quoteFormulas = true}, "'=1+2,'-3,'@a,\"'+b,\",x=1\r\n"},
      {{.byteOrderMark = true}, "\xEF\xBB\xBF=1+2,-3,@a,\"+b,\",x=1\r\n"},
  };
  for (const auto& [options, expected] : cases) {
    // The mark stands once, before the first table only.
    Rendered r(source + "\n" + source, "DelSpaceInCells=Y\r\n", csv(options));
    EXPECT_EQ(r.sink.bytes(), expected + "\r\n" + expected.substr(options.byteOrderMark ? 3 : 0));
  }
}

TEST(Renderers, ControlCharactersAreShownOrDroppedAlikeInEveryFormat) {
  const std::string source = "┌────┐\n│ a\x01 │\n└────┘\n";
  for (ControlCharacters how : {ControlCharacters::kShow, ControlCharacters::kDrop}) {
    const std::string a = how == ControlCharacters::kShow ? "a\u2401" : "a";
    const std::pair<Factory, std::string> cases[] = {
        {[how](ByteSink& sink, const ConverterSettings&, Encoding) {
           return std::make_unique<MarkdownWriter>(sink, how);
         },
         "| " + a + " |\n"},
        {[how](ByteSink& sink, const ConverterSettings&, Encoding) {
           return std::make_unique<CsvWriter>(sink, CsvOptions{}, how);
         },
         a + "\r\n"},
        {[how](ByteSink& sink, const ConverterSettings&, Encoding) {
           return std::make_unique<JsonWriter>(sink, how);
         },
         "[\"" + a + "\"]"},
    };
    for (const auto& [make, expected] : cases) {
      Rendered r(source, "DelSpaceInCells=Y\r\nRecode=3\r\n", make);
      EXPECT_NE(r.sink.bytes().find(expected), std::string::npos) << r.sink.bytes();
    }
  }
}

TEST(Renderers, APageHoldsTheTablesWithItsCharsetTitleAndVisibleControls) {
  // A CP866 table whose cell holds the arrow byte 0x1A, kept as it was in
  // bare tables but shown as DOS showed it on a page.
  const std::string source = test::document({"┌───┐", "│ a │", "└───┘"});
  std::string withArrow = source;
  withArrow[withArrow.find('a')] = '\x1A';
  const Factory page = [](ByteSink& sink, const ConverterSettings& s, Encoding e) {
    return std::make_unique<HtmlWriter>(sink, s, outputEncoding(s.Recode, e), true, U"<a&b>.txt");
  };
  const Factory bare = [](ByteSink& sink, const ConverterSettings& s, Encoding e) {
    return std::make_unique<HtmlWriter>(sink, s, outputEncoding(s.Recode, e));
  };
  Rendered p(withArrow, "Recode=3\r\n", page, UINT64_MAX, Encoding::kCp866);
  Rendered b(withArrow, "Recode=3\r\n", bare, UINT64_MAX, Encoding::kCp866);
  EXPECT_EQ(b.sink.bytes(), "<table>\r\n<tr>\r\n<td> \x1A </td>\r\n</tr>\r\n</table>\r\n\r\n");
  const std::string head =
      "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>&lt;a&amp;b&gt;.txt</title>\r\n";
  const std::string body = "</head>\r\n<body>\r\n<table>\r\n<tr>\r\n<td> \u2192 </td>\r\n</tr>\r\n</table>\r\n\r\n"
                           "</body>\r\n</html>\r\n";
  ASSERT_EQ(p.sink.bytes().substr(0, head.size()), head);
  EXPECT_EQ(p.sink.bytes().substr(p.sink.bytes().size() - body.size()), body);
  // The charset is the code page Recode writes.
  Rendered koi(withArrow, "Recode=2\r\n", page, UINT64_MAX, Encoding::kCp866);
  EXPECT_NE(koi.sink.bytes().find("<meta charset=\"koi8-r\">"), std::string::npos);
  // Code page 437, which browsers cannot decode: the page holds ASCII alone.
  std::string cp437 = source;
  cp437[cp437.find('a')] = '\x82';  // e acute
  Rendered dos(cp437, "Recode=0\r\n", page, UINT64_MAX, Encoding::kCp437);
  EXPECT_NE(dos.sink.bytes().find("<meta charset=\"ibm437\">"), std::string::npos);
  EXPECT_NE(dos.sink.bytes().find("<td> &#233; </td>"), std::string::npos);
}

TEST(Renderers, AStopForFillerCellsClosesTheDocumentAroundTheTablesWritten) {
  // The second table needs a filler cell, one more than allowed here.
  Capacities noFillers;
  noFillers.spaceCells = 0;
  Rendered r("┌───┐\n│ x │\n└───┘\n\n" + kJoined.substr(0, kJoined.find("\n\n")), "", json(), UINT64_MAX,
             Encoding::kUtf8, noFillers);
  EXPECT_EQ(r.result, Result::kTooManySpaceCells);
  EXPECT_EQ(r.sink.bytes(),
            "{\"tables\": [\n{\"caption\": null, \"header_rows\": 0, \"header_columns\": 0,\n"
            "\"rows\": [\n[\" x \"]],\n\"joined\": []}\n]}\n");
}

TEST(Renderers, StopAtTheFirstFailingWriteWithoutWritingMore) {
  for (const Factory& make : {markdown(), csv(), json()}) {
    const std::string full = Rendered(kJoined, kJoinedSettings, make).sink.bytes();
    for (size_t capacity = 0; capacity < full.size(); capacity += 7) {
      Rendered r(kJoined, kJoinedSettings, make, capacity);
      ASSERT_EQ(r.result, Result::kWriteFailed) << capacity;
      ASSERT_LE(r.sink.bytes().size(), capacity);
      ASSERT_EQ(full.compare(0, r.sink.bytes().size(), r.sink.bytes()), 0) << capacity;
    }
  }
}

}  // namespace
}  // namespace boxlift
