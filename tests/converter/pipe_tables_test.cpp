// Markdown pipe tables, read as a Markdown reader reads them: the cases of
// the GitHub-flavoured tables extension, the repairs our users paste, and
// the alignment carried through to every writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipe_tables.h"
#include "run_driver.h"
#include "test_support.h"

namespace boxlift {
namespace {

std::string utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) appendUtf8(c, out);
  return out;
}

// Each table as its rows, each cell its lines joined by "/"; then a line per
// left-out cell list, "dropped N: a b".
std::vector<std::string> readTables(const std::string& source) {
  MemorySource bytes(source);
  StringConsole console;
  LineIndex index;
  if (indexLines(bytes, Encoding::kUtf8, console, index, Capacities::unbounded()) != Result::kOk) return {"none"};
  SourceText text(bytes, index);
  CellTable cells;
  (void)findCells(text, console, cells, Capacities::unbounded());
  std::vector<std::string> out;
  for (const PipeTable& t : findPipeTables(text, bytes, cells)) {
    std::string align;
    for (ColumnAlignment a : t.alignments) align += "nlcr"[static_cast<int>(a)];
    out.push_back("table " + align + " lines " + std::to_string(t.firstLine) + "-" + std::to_string(t.lastLine));
    for (uint32_t y = 0; y < t.rows(); ++y) {
      std::string row;
      for (uint32_t x = 0; x < t.columns(); ++x) {
        const CellText& cell = t.cells[y * t.columns() + x];
        row += "[";
        for (size_t k = 0; k < cell.lineCount(); ++k) row += (k > 0 ? "/" : "") + utf8(cell.line(k));
        row += "]";
      }
      out.push_back(row);
    }
    for (const PipeTable::Dropped& d : t.dropped) {
      std::string row = "dropped " + std::to_string(d.line) + ":";
      for (const std::u32string& c : d.cells) row += " " + utf8(c);
      out.push_back(row);
    }
    for (uint64_t line : t.damaged) out.push_back("damaged " + std::to_string(line));
  }
  return out;
}

TEST(PipeCells, EveryCellComesBackAsItWasAdded) {
  // Cells without lines, with blank and empty lines, many lines, first
  // lines far apart, characters of every length in the store (ASCII,
  // two-byte Cyrillic and box glyphs, the last code point, values past it
  // that stand for no character), read in order, backwards and at random
  // across the noted steps.
  const std::vector<std::vector<std::u32string>> shapes = {
      {}, {U""}, {U"a"}, {U"  "}, {U"Anna", U"", U"Rome"}, {U"\u0416\u2502x", U"\U0010FFFF"},
      {std::u32string(300, U'w')}, {std::u32string{char32_t{0x7FFFFFFF}, U'\uFFFD'}}, {U"", U""}};
  std::vector<CellText> added;
  PipeCells store;
  for (uint32_t k = 0; k < 100; ++k) {
    CellText t;
    t.clear(k % 3 == 0 ? 0 : k * 100003u);
    for (const std::u32string& line : shapes[k % shapes.size()]) t.addLine(line);
    store.add(t);
    added.push_back(t);
  }
  ASSERT_EQ(store.size(), added.size());
  auto same = [](const CellText& a, const CellText& b) {
    if (a.firstLine() != b.firstLine() || a.blank() != b.blank() || a.lineCount() != b.lineCount()) return false;
    for (size_t k = 0; k < a.lineCount(); ++k) {
      if (a.line(k) != b.line(k)) return false;
    }
    return true;
  };
  CellText out;
  for (size_t k = 0; k < added.size(); ++k) {
    store.text(k, out);
    EXPECT_TRUE(same(out, added[k])) << "cell " << k;
    EXPECT_TRUE(same(store[added.size() - 1 - k], added[added.size() - 1 - k])) << "cell " << added.size() - 1 - k;
    const size_t other = (k * 37) % added.size();
    EXPECT_TRUE(same(store[other], added[other])) << "cell " << other;
  }
}

struct Case {
  const char* name;
  std::string source;
  std::vector<std::string> read;
};

TEST(PipeTables, ReadAsTheTablesExtensionReadsThem) {
  const std::vector<Case> cases = {
      {"plain", "| foo | bar |\n| --- | --- |\n| baz | bim |\n",
       {"table nn lines 1-3", "[foo][bar]", "[baz][bim]"}},
      {"alignment, unpadded delimiters", "| abc | defghi |\n:-: | -----------:\nbar | baz\n",
       {"table cr lines 1-3", "[abc][defghi]", "[bar][baz]"}},
      {"escaped pipes, in code too", "| f\\|oo  |\n| ------ |\n| b `\\|` az |\n| b **\\|** im |\n",
       {"table n lines 1-4", "[f|oo]", "[b `|` az]", "[b **|** im]"}},
      {"a blockquote ends it", "| abc | def |\n| --- | --- |\n| bar | baz |\n> bar\n",
       {"table nn lines 1-3", "[abc][def]", "[bar][baz]"}},
      {"a line without bars is a row, a blank line ends it",
       "| abc | def |\n| --- | --- |\n| bar | baz |\nbar\n\nbar\n",
       {"table nn lines 1-4", "[abc][def]", "[bar][baz]", "[bar][]"}},
      {"a header of another width is no table", "| abc | def |\n| --- |\n| bar |\n", {}},
      {"short rows padded, long rows cut with a warning",
       "| abc | def |\n| --- | --- |\n| bar |\n| bar | baz | boo | zap |\n",
       {"table nn lines 1-4", "[abc][def]", "[bar][]", "[bar][baz]", "dropped 4: boo zap"}},
      {"header only", "| abc | def |\n| --- | --- |\n", {"table nn lines 1-2", "[abc][def]"}},
      {"one column", "| hi |\n| -- |\n| one |\n", {"table n lines 1-3", "[hi]", "[one]"}},
      {"no outer pipes", "name | city\n---- | ----\nAnn | Zürich\n",
       {"table nn lines 1-3", "[name][city]", "[Ann][Zürich]"}},
      {"a row of placeholders is a row", "| a | b |\n|---|---|\n| - | - |\n| 1 | 2 |\n",
       {"table nn lines 1-4", "[a][b]", "[-][-]", "[1][2]"}},
      {"escapes undone, <br> breaks, other markup kept",
       "| a | b |\n|:--|--:|\n| \\*x\\* \\\\ y | 1<br>2 <BR/> 3 |\n| *e* &amp; [l](u) | \\<br\\> |\n",
       {"table lr lines 1-4", "[a][b]", "[*x* \\ y][1/2/3]", "[*e* &amp; [l](u)][<br>]"}},
      {"a row missing its trailing pipe", "| a | b |\n|---|---|\n| 1 | 2\n| 3 | 4 |\n",
       {"table nn lines 1-4", "[a][b]", "[1][2]", "[3][4]"}},
      {"a list, a heading and a fence end it",
       "| a |\n|---|\n| 1 |\n- item\n\n| b |\n|---|\n# head\n\n| c |\n|---|\n```\n",
       {"table n lines 1-3", "[a]", "[1]", "table n lines 6-7", "[b]", "table n lines 10-11", "[c]"}},
      {"tabs stand for spaces", "| a\t| b |\n|---|---|\n| x\ty |\tz |\n",
       {"table nn lines 1-3", "[a][b]", "[x     y][z]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(readTables(c.source), c.read) << c.name;
}

// The pasted tables that used to end at their first irregular row, lose a
// row of placeholders, or go unfound, converted whole: every row and cell.
TEST(PipeTables, IrregularRowsKeepEveryCell) {
  const std::string head = "| name | city |\n|------|------|\n| Anna | Wien |\n";
  const std::string tail = "| Emil | Rom |\n";
  const std::vector<Case> cases = {
      {"a short row", head + "| Dora |\n" + tail,
       {"table nn lines 1-5", "[name][city]", "[Anna][Wien]", "[Dora][]", "[Emil][Rom]"}},
      {"an escaped pipe", head + "| Anna | a \\| b |\n" + tail,
       {"table nn lines 1-5", "[name][city]", "[Anna][Wien]", "[Anna][a | b]", "[Emil][Rom]"}},
      // As long as the delimiter row, it lost a bar: two values in one
      // cell, named.
      {"a row missing one bar", head + "| Dora   Oslo |\n" + tail,
       {"table nn lines 1-5", "[name][city]", "[Anna][Wien]", "[Dora   Oslo][]", "[Emil][Rom]", "damaged 4"}},
      {"a row missing its trailing bar", head + "| Dora | Oslo\n" + tail,
       {"table nn lines 1-5", "[name][city]", "[Anna][Wien]", "[Dora][Oslo]", "[Emil][Rom]"}},
      {"placeholders", head + "| - | - |\n" + tail,
       {"table nn lines 1-5", "[name][city]", "[Anna][Wien]", "[-][-]", "[Emil][Rom]"}},
      {"beside a table without outer pipes", "name | city\n---- | ----\nAnna | Wien\n\n" + head,
       {"table nn lines 1-3", "[name][city]", "[Anna][Wien]", "table nn lines 5-7", "[name][city]", "[Anna][Wien]"}},
      {"beside a one-column table", "| hi |\n| -- |\n\n" + head,
       {"table n lines 1-2", "[hi]", "table nn lines 4-6", "[name][city]", "[Anna][Wien]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(readTables(c.source), c.read) << c.name;
}

// A line a slip of the hand damaged ends nothing: the rows under it stay
// the table's, the line is read by its bars and named.
TEST(PipeTables, ADamagedLineEndsNothing) {
  const std::string head = "| name | city |\n|------|------|\n| Anna | Wien |\n";
  const std::string tail = "| Emil | Rom |\n";
  const std::vector<Case> cases = {
      {"a first bar turned into a heading's mark", head + "# Dora | Oslo |\n" + tail,
       {"table nn lines 1-5", "[name][city]", "[Anna][Wien]", "[# Dora][Oslo]", "[Emil][Rom]", "damaged 4"}},
      {"a first bar turned into a list mark, last row", head + "+ Dora | Oslo |\n",
       {"table nn lines 1-4", "[name][city]", "[Anna][Wien]", "[+ Dora][Oslo]", "damaged 4"}},
      {"a heading of another count of cells still ends it", head + "# Notes\n" + tail,
       {"table nn lines 1-3", "[name][city]", "[Anna][Wien]"}},
      {"a delimiter row with a letter in it", "| name | city |\n|---x--|------|\n| Anna | Wien |\n",
       {"table nn lines 1-3", "[name][city]", "[Anna][Wien]", "damaged 2"}},
      {"a damaged delimiter row without rows under it is none", "| name | city |\n|---x--|------|\n\ntext\n", {}},
      {"an open frame's rule is no delimiter row", " a   | b\n-----+----\n 1   | 2\n", {}},
      {"rich's Markdown box rules its rows apart with the delimiter row",
       "| a | b |\n|---|---|\n| 1 | 2 |\n|---|---|\n| 3 | 4 |\n", {"table nn lines 1-5", "[a][b]", "[1][2]", "[3][4]"}},
      // ... and a copy of it a character damaged is one all the same.
      {"a damaged copy of the delimiter row", "| a | b |\n|---|---|\n| 1 | 2 |\n|---|-#-|\n| 3 | 4 |\n",
       {"table nn lines 1-5", "[a][b]", "[1][2]", "[3][4]", "damaged 4"}},
      {"a bar deleted", head + "| Dora  Oslo |\n" + tail,
       {"table nn lines 1-5", "[name][city]", "[Anna][Wien]", "[Dora  Oslo][]", "[Emil][Rom]", "damaged 4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(readTables(c.source), c.read) << c.name;
}

TEST(PipeTables, ADelimiterRowInsideABoxIsItsText) {
  const std::string source = "┌─────────┐\n│| a | b |│\n│|---|---|│\n└─────────┘\n";
  EXPECT_EQ(readTables(source), std::vector<std::string>{});
  // A grid of one column whose first row says "--": its bars are the cell's
  // borders, and the rule above it no header.
  EXPECT_EQ(readTables("+----+\n| -- |\n+----+\n| x  |\n+----+\n"), std::vector<std::string>{});
}

struct Converted {
  Result code;
  std::string console;
  std::string out;
};

Converted convert(const std::string& source, OutputFormat format, const std::string& settings = "") {
  MemorySource settingsFile(test::settingsText(settings));
  MemorySource bytes(source);
  MemorySink destination;
  StringConsole console;
  RunTables tables;
  OutputOptions output;
  output.format = format;
  const Result code = convertFiles(settingsFile, bytes, destination, console, tables, SourceEncoding::kAuto, false,
                                   std::nullopt, Borders::kDefault, output);
  return {code, console.text(), destination.bytes()};
}

TEST(PipeTables, AlignmentReachesEveryWriter) {
  const std::string source = "| a | b | c | d |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |\n";
  const Converted md = convert(source, OutputFormat::kMarkdown);
  ASSERT_EQ(md.code, Result::kOk) << md.console;
  EXPECT_EQ(md.out, "| a | b | c | d |\n| :-- | :-: | --: | --- |\n| 1 | 2 | 3 | 4 |\n");
  const Converted json = convert(source, OutputFormat::kJson);
  EXPECT_NE(json.out.find("\"header_rows\": 1, \"header_columns\": 0, \"align\": [\"left\", \"center\", "
                          "\"right\", null]"),
            std::string::npos)
      << json.out;
  const Converted html = convert(source, OutputFormat::kHtml);
  EXPECT_NE(html.out.find("<th align=\"left\">a</th>\r\n<th align=\"center\">b</th>\r\n<th align=\"right\">c</th>"
                          "\r\n<th>d</th>"),
            std::string::npos)
      << html.out;
  // The settings' own alignment of a cell wins.
  const Converted set = convert(source, OutputFormat::kHtml, "AttributesTD={align=\"justify\"}\r\n");
  EXPECT_NE(set.out.find("<td align=\"justify\">1</td>\r\n<td align=\"justify\">2</td>"), std::string::npos)
      << set.out;
  // A table drawn without alignment writes none.
  const Converted box = convert("┌─┬─┐\n│a│b│\n└─┴─┘\n", OutputFormat::kJson);
  EXPECT_EQ(box.out.find("align"), std::string::npos) << box.out;
}

TEST(PipeTables, WhatTheMarkdownWriterWritesReadsBackTheSame) {
  // Every character the writer escapes, line breaks and an empty cell.
  const std::string source =
      "┌──────────────────┬─────┐\n"
      "│ a|b \\ `c` *d* _e │ x   │\n"
      "│ [f] <g> & ~h :i: │ y   │\n"
      "├──────────────────┼─────┤\n"
      "│ snake_case       │     │\n"
      "└──────────────────┴─────┘\n";
  const Converted first = convert(source, OutputFormat::kJson, "DelSpaceInCells=Y\r\n");
  const Converted md = convert(source, OutputFormat::kMarkdown, "DelSpaceInCells=Y\r\n");
  ASSERT_EQ(md.code, Result::kOk) << md.console;
  const Converted again = convert(md.out, OutputFormat::kJson, "DelSpaceInCells=Y\r\n");
  ASSERT_EQ(again.code, Result::kOk) << again.console << md.out;
  // The same texts; the header row is the Markdown table's own.
  auto rows = [](const std::string& json) { return json.substr(json.find("\"rows\"")); };
  EXPECT_EQ(rows(again.out), rows(first.out)) << md.out;
}

TEST(PipeTables, ExcessCellsAreNamedWithTheirLine) {
  const Converted c = convert("text\n\n| a | b |\n|---|---|\n| 1 | 2 | 3 \\| x | \x1b[31m |\n", OutputFormat::kCsv);
  ASSERT_EQ(c.code, Result::kOk) << c.console;
  EXPECT_NE(c.console.find("Warning: line 5: table 1 has 2 columns, the cells past them are left out: \"3 \\| x\" "
                           "\"\"."),
            std::string::npos)
      << c.console;
  EXPECT_EQ(c.out, "a,b\r\n1,2\r\n");
}

TEST(PipeTables, StandAmongOtherTablesInLineOrder) {
  const std::string source =
      "┌─┐\n│x│\n├─┤\n│y│\n└─┘\n\n| a |\n|---|\n| 1 |\n\n+---+---+\n| p | q |\n+---+---+\n";
  const Converted c = convert(source, OutputFormat::kCsv);
  ASSERT_EQ(c.code, Result::kOk) << c.console;
  EXPECT_NE(c.console.find("found 3 tables"), std::string::npos) << c.console;
  EXPECT_EQ(c.out, "x\r\ny\r\n\r\na\r\n1\r\n\r\n p , q \r\n");
}

TEST(ExpandedRecords, AHeaderAmidProseIsFoundWhateverItsBytes) {
  // A record header on a line of prose is told from its bytes, but as it
  // reads: an escape sequence amid its "[ RECORD " and a tab that widens to
  // its one space make the same header, and prose that only looks alike
  // makes none.
  auto display = [](const std::string& header) {
    return "Some prose before it.\n" + header + "\nid   | 1\nname | Anna\n------[ RECORD 2 ]----\nid   | 2\nname | Bob\n";
  };
  const Converted plain = convert(display("------[ RECORD 1 ]----"), OutputFormat::kCsv);
  ASSERT_EQ(plain.code, Result::kOk) << plain.console;
  EXPECT_EQ(plain.out, "id,name\r\n1,Anna\r\n2,Bob\r\n");
  for (const std::string header : {"------[ REC\x1B[1mORD 1 ]----", "------[\tRECORD 1 ]----", "\x1B[2m------[ RECORD 1 ]----"}) {
    const Converted c = convert(display(header), OutputFormat::kCsv);
    EXPECT_EQ(c.code, plain.code) << header;
    EXPECT_EQ(c.out, plain.out) << header;
  }
  for (const std::string header : {"------[  RECORD 1 ]----", "------[ RECORDS 1 ]----", "-----[\tRECORD 1 ]----"}) {
    EXPECT_NE(convert(display(header), OutputFormat::kCsv).out, plain.out) << header;
  }
}

TEST(ExpandedRecords, EveryBorderAndLinestyleGivesTheSameTable) {
  // One result as psql draws it expanded: a field name of two lines (marked
  // at its end, or in the old-ascii style by "+" before its second line), a
  // value of two lines, a value holding a bar. In border 0 no bar parts a
  // name from its value: the column the values begin in does.
  const std::string expected = "id,\"first\nname\",note\r\n1,Anna,\"two\nlines\"\r\n2,Борис,x | y\r\n";
  const std::vector<std::string> drawings = {
      "-[ RECORD 1 ]-\nid    | 1\nfirst+| Anna\nname  |\nnote  | two  +\n      | lines\n"
      "-[ RECORD 2 ]-\nid    | 2\nfirst+| Борис\nname  |\nnote  | x | y\n\n",
      "-[ RECORD 1 ]-\n id    | 1\n first | Anna\n+name  ;\n note  | two\n       : lines\n"
      "-[ RECORD 2 ]-\n id    | 2\n first | Борис\n+name  ;\n note  | x | y\n\n",
      "+-[ RECORD 1 ]--+\n| id    | 1     |\n| first+| Anna  |\n| name  |       |\n| note  | two  +|\n"
      "|       | lines |\n+-[ RECORD 2 ]--+\n| id    | 2     |\n| first+| Борис |\n| name  |       |\n"
      "| note  | x | y |\n+-------+-------+\n",
      "+-[ RECORD 1 ]--+\n| id    | 1     |\n| first | Anna  |\n|+name  ;       |\n| note  | two   |\n"
      "|       : lines |\n+-[ RECORD 2 ]--+\n| id    | 2     |\n| first | Борис |\n|+name  ;       |\n"
      "| note  | x | y |\n+-------+-------+\n",
      "┌─[ RECORD 1 ]──┐\n│ id    │ 1     │\n│ first↵│ Anna  │\n│ name  │       │\n│ note  │ two  ↵│\n"
      "│       │ lines │\n╞═[ RECORD 2 ]══╡\n│ id    │ 2     │\n│ first↵│ Борис │\n│ name  │       │\n"
      "│ note  │ x | y │\n└───────┴───────┘\n",
      "─[ RECORD 1 ]─\nid    │ 1\nfirst↵│ Anna\nname  │\nnote  │ two  ↵\n      │ lines\n"
      "═[ RECORD 2 ]═\nid    │ 2\nfirst↵│ Борис\nname  │\nnote  │ x | y\n\n",
      "* Record 1\nid     1\nfirst+ Anna\nname  \nnote   two  +\n       lines\n"
      "* Record 2\nid     2\nfirst+ Борис\nname  \nnote   x | y\n\n",
      "* Record 1 \n id    1\n first Anna\n+name \n note  two\n       lines\n"
      "* Record 2 \n id    2\n first Борис\n+name \n note  x | y\n\n",
      "* Record 1\nid     1\nfirst↵ Anna\nname  \nnote   two  ↵\n       lines\n"
      "* Record 2\nid     2\nfirst↵ Борис\nname  \nnote   x | y\n\n",
      // Tuples only: no headers, a rule of one junction between records.
      "id    | 1\nfirst+| Anna\nname  |\nnote  | two  +\n      | lines\n------+------\nid    | 2\n"
      "first+| Борис\nname  |\nnote  | x | y\n\n",
      " id    | 1\n first | Anna\n+name  ;\n note  | two\n       : lines\n-------+------\n id    | 2\n"
      " first | Борис\n+name  ;\n note  | x | y\n\n",
  };
  for (const std::string& drawing : drawings) {
    for (const std::string& around : {std::string(), std::string("Prose above.\n\n")}) {
      const Converted c = convert(around + drawing + around, OutputFormat::kCsv);
      ASSERT_EQ(c.code, Result::kOk) << c.console << drawing;
      EXPECT_EQ(c.out, expected) << drawing;
      EXPECT_EQ(c.console.find("Warning"), std::string::npos) << c.console << drawing;
    }
  }
}

TEST(ExpandedRecords, BorderZeroTellsNamesFromValuesByTheirColumn) {
  // The widest name may end in "+" of its own, a name may hold a space, a
  // value may be empty, and a wrapped value goes on after a "." in the
  // column before the values'.
  const Converted c = convert(
      "Пролог.\n\n* Record 1\nc++  x\na b  \nlong wrapped value.\n    .goes on\n* Record 2\nc++  y\na b  z\nlong 1\n\n",
      OutputFormat::kCsv);
  ASSERT_EQ(c.code, Result::kOk) << c.console;
  EXPECT_EQ(c.out, "c++,a b,long\r\nx,,wrapped valuegoes on\r\ny,z,1\r\n");
}

TEST(PsqlCount, RowsThatDisagreeWithTheCountAreNamed) {
  // psql's three layouts of two records, under a count of two and of three
  // (a record lost or joined): only the wrong count is warned of.
  const std::vector<std::string> tables = {
      " id | name\n----+------\n  1 | Анна\n  2 | Bob\n",
      "+----+------+\n| id | name |\n+----+------+\n|  1 | Анна |\n|  2 | Bob  |\n+----+------+\n",
      "id name\n-- ----\n 1 Анна\n 2 Bob\n",
  };
  for (const std::string& table : tables) {
    const Converted right = convert("Prose.\n\n" + table + "(2 rows)\n\nMore prose.\n", OutputFormat::kCsv);
    ASSERT_EQ(right.code, Result::kOk) << right.console << table;
    EXPECT_EQ(right.console.find("Warning"), std::string::npos) << right.console << table;
    const Converted wrong = convert("Prose.\n\n" + table + "(3 rows)\n\nMore prose.\n", OutputFormat::kCsv);
    ASSERT_EQ(wrong.code, Result::kOk) << wrong.console << table;
    EXPECT_EQ(wrong.out, right.out) << table;
    EXPECT_NE(wrong.console.find("table 1 has 2 rows under its header where psql counts 3; check its records."),
              std::string::npos)
        << wrong.console << table;
  }
}

}  // namespace
}  // namespace boxlift
