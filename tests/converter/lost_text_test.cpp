// Drawn text is never lost without a word: a table whose drawing is broken
// or cut short is read as far as it goes, and every line where text inside
// its lines did not become cell text is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
       {"Warning: line 2: table 1 leaves out text drawn outside its cells."},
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
      {"┌───┐           ┌───┐", "│ a │ far away  │ b │", "└───┘           └───┘"},
  };
  for (const std::vector<std::string>& lines : whole) {
    const Converted c = convert(joined(lines), SourceEncoding::kUtf8, false);
    ASSERT_EQ(c.code, Result::kOk) << lines[0];
    EXPECT_EQ(warnings(c.console), std::vector<std::string>{}) << lines[0] << "\n" << c.console;
  }
}

}  // namespace
}  // namespace boxlift
