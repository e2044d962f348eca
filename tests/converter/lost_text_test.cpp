// Drawn text is never lost without a word: a table whose drawing is broken
// or cut short is read as far as it goes, and every line where text inside
// its lines did not become cell text is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "border_warnings.h"
#include "run_driver.h"
#include "test_support.h"

namespace boxlift {
namespace {

struct Converted {
  Result code;
  std::string console;
  std::string errors;
  std::string out;
};

Converted convert(const std::string& source, SourceEncoding from, bool withErrorStream,
                  Borders borders = Borders::kDefault) {
  MemorySource settings(test::settingsText("DelSpaceInCells=Y\r\n"));
  MemorySource bytes(source);
  MemorySink destination;
  StringConsole console;
  StringConsole errors;
  RunTables tables;
  OutputOptions output;
  output.format = OutputFormat::kCsv;
  const Result code = convertFiles(settings, bytes, destination, console, tables, from, false, std::nullopt,
                                   borders, output, std::nullopt, withErrorStream ? &errors : nullptr);
  return {code, console.text(), errors.text(), destination.bytes()};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The warnings a console holds, one a line.
std::vector<std::string> warnings(const std::string& console) {
  std::vector<std::string> found;
  for (size_t at = console.find("Warning: "); at != std::string::npos; at = console.find("Warning: ", at + 1)) {
    found.push_back(console.substr(at, console.find('\n', at) - at));
  }
  return found;
}

struct Damage {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> warned;
  // Read for box drawings alone (as DOS documents are), where no other
  // reader takes up what the box reader leaves: empty when the same.
  std::vector<std::string> boxWarned;
};

const std::vector<Damage>& damages() {
  static const std::vector<Damage> cases = {
      {"a stray character in a rule",
       {"┌─────┬──────┐", "│ a   │ b    │", "├─────┼──x───┤", "│ c   │ d    │", "└─────┴──────┘"},
       {"Warning: lines 2-3: table 1 leaves out text drawn outside its cells."},
       {"Warning: lines 1-5: table 1 leaves out text drawn outside its cells."}},
      {"a gap in a rule",
       {"┌─────┬──────┐", "│ a   │ b    │", "├── ──┼──────┤", "│ c   │ d    │", "└─────┴──────┘"},
       {"Warning: line 2: table 1 leaves out text drawn outside its cells.",
        "Warning: line 4: table 1 leaves out text drawn outside its cells."}},
      {"a missing right bar",
       {"┌─────┬──────┐", "│ a   │ b    │", "├─────┼──────┤", "│ c   │ d     ", "└─────┴──────┘"},
       {"Warning: line 4: table 1 leaves out text drawn outside its cells."}},
      {"no bottom line",
       {"┌─────┬──────┐", "│ a   │ b    │", "├─────┼──────┤", "│ c   │ d    │", "│ e   │ f    │"},
       {"Warning: lines 4-5: table 1 ends without its bottom border; its rows are kept."},
       {"Warning: lines 4-5: border characters that form no table.",
        "Warning: lines 4-5: table 1 leaves out text drawn outside its cells."}},
  };
  return cases;
}

TEST(LostText, CutGridsKeepTheirRows) {
  const std::vector<std::string> cut = {"+-----+------+", "| a   | b    |", "+-----+------+", "| c   | d    |",
                                        "| e   | f    |"};
  for (const char* after : {"", "\n", "\n\nprose\n"}) {
    const Converted c = convert(joined(cut) + after, SourceEncoding::kUtf8, false);
    ASSERT_EQ(c.code, Result::kOk) << c.console;
    EXPECT_EQ(c.out, "a,b\r\nc,d\r\ne,f\r\n") << after;
  }
  // A row without bars in every column is no row of the grid.
  const Converted ragged = convert(joined({"+---+---+", "| a | b |", "+---+---+", "| c   d |"}), SourceEncoding::kUtf8,
                                   false);
  EXPECT_EQ(ragged.out, "a,b\r\n");
  EXPECT_NE(ragged.console.find("Warning: line 4: table 1 leaves out text"), std::string::npos) << ragged.console;
}

TEST(LostText, ATabInACellPushesTheBarsAfterIt) {
  const Converted c = convert(joined({"+-----+------+", "| a   | b    |", "+-----+------+", "| cccc\t| d    |",
                                      "+-----+------+"}),
                              SourceEncoding::kUtf8, false);
  EXPECT_EQ(c.out, "a,b\r\ncccc,d\r\n") << c.console;
  EXPECT_EQ(warnings(c.console), std::vector<std::string>{});
}

TEST(LostText, BrokenAndCutFramesNameTheLinesTheyLeaveOut) {
  for (const Damage& d : damages()) {
    const Converted c = convert(joined(d.lines), SourceEncoding::kUtf8, false);
    ASSERT_EQ(c.code, Result::kOk) << d.name << c.console;
    EXPECT_EQ(warnings(c.console), d.warned) << d.name << "\n" << c.console << c.out;
    // Read for box drawings alone, the same.
    const Converted box = convert(joined(d.lines), SourceEncoding::kUtf8, false, Borders::kBox);
    EXPECT_EQ(warnings(box.console), d.boxWarned.empty() ? d.warned : d.boxWarned) << d.name << " (box)";
  }
}

// A character a slip put into one edge of a rule, the rule's other edges
// bare, is no name over a column: it makes no row of its own, and its line
// is named. Names in every edge stay a header (a database client prints its
// column names so).
TEST(LostText, AStrayCharacterInARuleMakesNoRow) {
  struct Case {
    std::vector<std::string> lines;
    std::string out;
    std::vector<std::string> warned;
  };
  const std::vector<Case> cases = {
      {{"+-----+--x---+", "| a   | b    |", "+-----+------+", "| c   | d    |", "+-----+------+"},
       "a,b\r\nc,d\r\n",
       {"Warning: line 1: table 1 leaves out text drawn outside its cells."}},
      {{"┏━━━━━┳━━x━━━┓", "┃ a   ┃ b    ┃", "┡━━━━━╇━━━━━━┩", "│ c   │ d    │", "└─────┴──────┘"},
       "a,b\r\nc,d\r\n",
       {"Warning: line 1: table 1 leaves out text drawn outside its cells."}},
      {{"┌─────┬──────┐", "│ a   │ b    │", "├─────┼──x───┤", "│ c   │ d    │", "└─────┴──────┘"},
       "a,\r\nc,d\r\n",
       {"Warning: lines 2-3: table 1 leaves out text drawn outside its cells."}},
      {{"┌─x─┬─y─┐", "│ 1 │ 2 │", "└───┴───┘"}, "x,y\r\n1,2\r\n", {}},
  };
  for (const Case& k : cases) {
    const Converted c = convert(joined(k.lines), SourceEncoding::kUtf8, false);
    EXPECT_EQ(c.out, k.out) << k.lines[0] << "\n" << c.console;
    EXPECT_EQ(warnings(c.console), k.warned) << k.lines[0];
  }
}

TEST(LostText, DosDocumentsWarnOnTheErrorStreamAlone) {
  for (const Damage& d : damages()) {
    const std::string source = test::document(d.lines);
    const Converted quiet = convert(source, SourceEncoding::kCp866, false);
    const Converted told = convert(source, SourceEncoding::kCp866, true);
    ASSERT_EQ(told.code, Result::kOk) << d.name;
    // The console and the output keep their bytes.
    EXPECT_EQ(told.console, quiet.console) << d.name;
    EXPECT_EQ(told.out, quiet.out) << d.name;
    EXPECT_EQ(warnings(told.console), std::vector<std::string>{}) << d.name;
    // On the error stream, where no progress line stands to be ended.
    std::string expected;
    for (const std::string& w : d.boxWarned.empty() ? d.warned : d.boxWarned) expected += w + "\n";
    EXPECT_EQ(told.errors, expected) << d.name;
  }
}

TEST(LostText, WholeDrawingsAndTextBesideThemAreNotWarnedOf) {
  const std::vector<std::vector<std::string>> whole = {
      {"┌───┬───┐", "│ a │ b │", "├───┼───┤", "│ 1 │ 2 │", "└───┴───┘"},
      {"Prose right above | with a bar", "┌───┬───┐", "│ a │ b │", "└───┴───┘", "(2 rows)"},
      {" id | name", "----+------", "  1 | Ann", "  2 | Bob", "(2 rows)"},
      {"+---+---+", "| a | b |", "+===+===+", "| 1 | 2 |", "+---+---+"},
      {"┌───┐           ┌───┐", "│ a │ far away  │ b │", "├───┤           ├───┤", "│ 1 │           │ 2 │",
       "└───┘           └───┘"},
  };
  for (const std::vector<std::string>& lines : whole) {
    const Converted c = convert(joined(lines), SourceEncoding::kUtf8, false);
    ASSERT_EQ(c.code, Result::kOk) << lines[0];
    EXPECT_EQ(warnings(c.console), std::vector<std::string>{}) << lines[0] << "\n" << c.console;
  }
}

TEST(LostText, RulesThatRunOnPastTheCornersTakeInTheTextBesideTheTable) {
  // The drawing is as wide as its top and bottom rules run: text under a
  // rule's run-on is left out, text beside a table whose rules end at its
  // corners is not. Rules of frame characters alone, box or ASCII, and
  // rules with a letter or an arrow in them, which are read column by
  // column.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> warned;
  };
  const std::string line2 = "Warning: line 2: table 1 leaves out text drawn outside its cells.";
  const Case cases[] = {
      {"box rules run on to the left", {"──┌─────┬──────┐", "y │ a   │ b    │", "──└─────┴──────┘"}, {line2}},
      {"ASCII rules run on to the left", {"--+-----+------+", "y | a   | b    |", "--+-----+------+"}, {line2}},
      {"a letter in the run-on", {"z─┌─────┬──────┐", "y │ a   │ b    │", "──└─────┴──────┘"}, {line2}},
      {"rules end at the corners, text left", {"  ┌─────┬──────┐", "y │ a   │ b    │", "  └─────┴──────┘"}, {}},
      {"rules end at the corners, text right", {"┌─────┬──────┐", "│ a   │ b    │ x", "└─────┴──────┘"}, {}},
      // A character other than a frame one among a rule's first glyphs, and
      // among its last, stops the run-on there; a frame one does not.
      {"an arrow begins the rules", {"→─┌─────┬──────┐", "y │ a   │ b    │", "→─└─────┴──────┘"}, {}},
      {"an arrow ends the top rule", {"──┌─────┬──────┐→", "  │ a   │ b    │x", "──└─────┴──────┘"}, {}},
      {"a rule ends the top rule",
       {"──┌─────┬──────┐─", "  │ a   │ b    │x", "──└─────┴──────┘"},
       {"Warning: line 1: table 1 leaves out text drawn outside its cells.", line2}},
  };
  for (const Case& c : cases) {
    const Converted got = convert(joined(c.lines), SourceEncoding::kUtf8, false);
    ASSERT_EQ(got.code, Result::kOk) << c.name;
    EXPECT_EQ(got.out, "a,b\r\n") << c.name;
    EXPECT_EQ(warnings(got.console), c.warned) << c.name << "\n" << got.console;
  }
}

TEST(LostText, TheCheckNamesACharacterExactlyWhenNoCellHoldsIt) {
  // The invariant itself, one stray letter at a time: a letter between a
  // table's edges is left out exactly when it stands inside no cell of its
  // line (strictly within the cell's borders) and in no other table's box.
  // Tall cells of random heights beside short ones and another table's box
  // over some rows make the cells of a line change at every kind of line,
  // where the spans worked out for one line stop holding for the next,
  // and cells missing here and there (broken ones) leave lines where a cell
  // ends and none begins; the same in a single-byte source.
  std::mt19937 rng(32);
  const std::vector<uint32_t> columns = {0, 6, 13, 19, 26};
  const std::vector<uint32_t> rows = {0, 2, 3, 5, 8, 9, 11};
  for (int round = 0; round < 100; ++round) {
    CellTable cells;
    for (size_t k = 0; k + 1 < columns.size(); ++k) {
      for (size_t top = 0; top + 1 < rows.size();) {
        const size_t bottom = std::min(rows.size() - 1, top + 1 + rng() % 3);
        CellRecord c;
        c.border = {columns[k], rows[top], columns[k + 1], rows[bottom]};
        // Else a hole, as a broken cell leaves; the outer columns stay
        // whole, so that the table keeps its edges.
        if (k == 0 || k + 2 == columns.size() || rng() % 4 != 0) cells.push_back(c);
        top = bottom;
      }
    }
    std::stable_sort(cells.begin(), cells.end(),
                     [](const CellRecord& a, const CellRecord& b) { return a.border.top < b.border.top; });
    std::vector<uint32_t> members(cells.size());
    for (uint32_t k = 0; k < members.size(); ++k) members[k] = k;
    const uint32_t otherTop = 1 + rng() % 8;
    const std::vector<Rect> others = {Rect{14, otherTop, 17, otherTop + static_cast<uint32_t>(rng() % 3)}};
    for (int stray = 0; stray < 12; ++stray) {
      // Half of them where the other table's box stands.
      const uint32_t x = rng() % 2 == 0 ? 13 + rng() % 7 : 1 + rng() % (columns.back() - 1);
      const uint32_t y = 1 + rng() % (rows.back() - 1);
      std::vector<std::string> lines;
      for (uint32_t line = 0; line <= rows.back(); ++line) {
        std::string text;
        for (uint32_t column = 0; column <= columns.back(); ++column) {
          const bool bar = std::find(columns.begin(), columns.end(), column) != columns.end();
          text += column == x && line == y ? "x" : bar ? "│" : " ";
        }
        lines.push_back(text);
      }
      bool held = others[0].left <= x && x <= others[0].right && others[0].top <= y && y <= others[0].bottom;
      for (const CellRecord& c : cells) {
        held = held || (c.border.left < x && x < c.border.right && c.border.top < y && y < c.border.bottom);
      }
      for (const bool utf8 : {true, false}) {
        std::string text;
        for (const std::string& line : lines) text += (utf8 ? line : test::cp866(line)) + "\r\n";
        test::IndexedSource s(text, utf8 ? Encoding::kUtf8 : Encoding::kCp866);
        ASSERT_EQ(s.result, Result::kOk);
        // The index may begin with a separator: the drawing's lines are the
        // entries from the first table line on.
        uint32_t base = 0;
        while (base < s.index.lineCount() && s.index.lines[base].width == 0) ++base;
        ASSERT_GE(s.index.lineCount(), base + lines.size());
        CellTable placed = cells;
        for (CellRecord& c : placed) c.border = {c.border.left, c.border.top + base, c.border.right, c.border.bottom + base};
        std::vector<Rect> otherPlaced = others;
        for (Rect& o : otherPlaced) o = {o.left, o.top + base, o.right, o.bottom + base};
        SourceText source(s.source, s.index);
        const std::vector<uint8_t> inTables(s.index.lineCount(), 1);
        const std::vector<SourceLines> lost = textLeftOut(source, placed, members, inTables, otherPlaced);
        std::vector<uint64_t> named;
        for (const SourceLines& l : lost) {
          for (uint64_t n = l.first; n <= l.last; ++n) named.push_back(n);
        }
        EXPECT_EQ(named, held ? std::vector<uint64_t>{} : std::vector<uint64_t>{s.index.number(y + base)})
            << "round " << round << " x " << x << " y " << y << " utf8 " << utf8;
      }
    }
  }
}

}  // namespace
}  // namespace boxlift
