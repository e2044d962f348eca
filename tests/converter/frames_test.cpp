// The readers of drawings other than closed box frames: ASCII grids, open
// frames, crooked lines and tables drawn with spaces, each giving the cells
// a closed frame would.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "border_warnings.h"
#include "open_frames.h"
#include "spaced_tables.h"
#include "table_grouping.h"
#include "test_support.h"

namespace boxlift {
namespace {

// The cells of a UTF-8 drawing as pass 2 leaves them, each as its trimmed
// text with "/" between lines, in cell order.
struct Read {
  // Joins the lines with "\n" and runs the passes in test order: index the lines, find closed
  // cells, then open frames and spaced tables, then drop lone cells and read each cell's text. An
  // indexing failure returns at once with no texts. After findCells, result is not checked again,
  // so the open-frame and spaced readers still run: texts may hold cells while result says
  // kTableNotFound.
  explicit Read(const std::vector<std::string>& lines, Borders borders = Borders::kDefault) {
    std::string source;
    for (const std::string& line : lines) source += line + "\n";
    // The source lives on the heap and is owned by the struct, so text and later callers can still
    // read it after the constructor returns; unresolvedBorders, for one, is given r.bytes.get().
    bytes = std::make_unique<MemorySource>(source);
    // Unbounded capacities keep size limits out of these tests, so only the drawings decide the
    // cells.
    result = indexLines(*bytes, Encoding::kUtf8, console, index, Capacities::unbounded(), borders);
    if (result != Result::kOk) return;
    text = std::make_unique<SourceText>(*bytes, index);
    // Closed cells are searched for only when the index saw box or ASCII border characters;
    // otherwise the result is kTableNotFound without a search.
    result = index.boxBorders || index.asciiBorders ? findCells(*text, console, cells, Capacities::unbounded())
                                                    : Result::kTableNotFound;
    // One frame counter, passed by reference, numbers frames across both readers: open frames
    // continue from 1 and spaced tables from wherever open frames stopped, so no two frames share
    // a number. Each reader runs only when the index saw its kind of drawing.
    uint32_t frame = 1;
    if (index.asciiBorders) findOpenFrames(*text, cells, frame, misfits);
    if (index.spacedBorders) findSpacedTables(*text, cells, frame, misfits);
    // Lone cells go before the texts are read, which is why a single box such as "+-----+ / | box
    // | / +-----+" yields no texts at all.
    dropLoneCells(cells);
    CellTextReader reader(*text, true);
    for (const CellRecord& c : cells) {
      std::u32string all;
      std::u32string line;
      // A cell flagged textElsewhere is read from textBorder() rather than from its own border.
      reader.start(c.textElsewhere ? c.textBorder() : c.border);
      while (reader.nextLine(line)) all += (all.empty() ? U"" : U"/") + line;
      std::string utf8;
      // The UTF-32 text is encoded back to UTF-8 so it compares directly with the UTF-8 string
      // literals in the cases.
      for (char32_t ch : all) appendUtf8(ch, utf8);
      texts.push_back(utf8);
    }
  }
  std::unique_ptr<MemorySource> bytes;
  StringConsole console;
  // Maps the lines the readers point to back to line numbers; the tests call index.number() on
  // misfit lines.
  LineIndex index;
  std::unique_ptr<SourceText> text;
  CellTable cells;
  // Lines the open-frame and spaced readers report as not fitting their columns.
  std::vector<MisfitLine> misfits;
  std::vector<std::string> texts;
  Result result = Result::kOk;
};

// One drawing and the trimmed cell texts expected from it, with "/" between the lines of a cell.
struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> texts;  // of the cells found, in order
};

// Each case is read on its own with the same Borders setting, and its name is printed on a
// mismatch. An empty expected list means no cell survives, for example a lone box.
void expectTexts(const std::vector<Case>& cases, Borders borders = Borders::kDefault) {
  for (const Case& c : cases) {
    Read r(c.lines, borders);
    EXPECT_EQ(r.texts, c.texts) << c.name;
  }
}

// ASCII grids: '+', '-', '|' and '=' inside cell text stay text unless the grid needs them as
// borders. A '+' or '|' that continues no rule or column, or that sits under a junction inside a
// joined cell, stays in the cell.
TEST(AsciiGrids, ReadsBordersOnlyWhereTheGridNeedsThem) {
  expectTexts({
      {"text holding + - | and =",
       {"+-----+-------+", "| C++ | a|b   |", "+=====+=======+", "| 1+1 | x-ray |", "+-----+-------+"},
       {"C++", "a|b", "1+1", "x-ray"}},
      {"a bar of text right under a junction stays in the joined cell",
       {"+---+---+", "| a | b |", "+---+---+", "| xx|yy |", "+-------+"},
       {"a", "b", "xx|yy"}},
      {"a '+' of text under a junction too",
       {"+---+---+", "| a | b |", "+---+---+", "| C++ x |", "| |y|   |", "+-------+"},
       {"a", "b", "C++ x/|y|"}},
      {"alignment marks on rules", {"+:---+---:+", "| a  | b  |", "+:==:+====+", "| 1  | 2  |", "+----+----+"},
       {"a", "b", "1", "2"}},
      {"joined across rows", {"+---+---+", "| a | b |", "+---+   +", "| c |   |", "+---+---+"}, {"a", "b", "c"}},
      {"inner rules ending in bars, a frame without junctions",
       {"+---------+", "| id | x  |", "|----+----|", "| 1  | y  |", "+---------+"},
       {"id", "x", "1", "y"}},
      {"a text browser's junctions drawn as rule characters, a rule beside a tall cell",
       {"+----------------------+", "|Name|  City   | Note  |", "|----+---------+-------|", "|    |Rome     |one    |",
        "|Anna|         |two    |", "|    |-----------------|", "|    |joined cell here |", "|----+-----------------|",
        "|Bob |         |x      |", "+----------------------+"},
       {"Name", "City", "Note", "Anna", "Rome", "one/two", "joined cell here", "Bob", "", "x"}},
      {"but a crooked line keeps a rule character a rule",
       {"+-------------+", "| a  |  b     |", "|----+--------|", "| 1  |2   |x  |", "|-------------|", "| 3  |    4   |",
        "+-------------+"},
       {"a", "b", "1", "2   |x", "3", "4"}},
      {"box corners and lines with '+' junctions",
       {"┌───+───┐", "│ a │ b │", "├───+───┤", "│ 1 │ 2 │", "└───+───┘"}, {"a", "b", "1", "2"}},
      {"one '+' among box junctions", {"╔═══╤═══╗", "║ a │ b ║", "╟───+───╢", "║ 1 │ 2 ║", "╚═══╧═══╝"},
       {"a", "b", "1", "2"}},
      {"a '+' of text under a box junction", {"┌───┬───┐", "│ a+│ b │", "└───┴───┘", "  + ─+─"}, {"a+", "b"}},
      {"a lone box is no table", {"+-----+", "| box |", "+-----+"}, {}},
      {"a frame without any junction, its columns parted by padded bars",
       {"+---------------+", "| 1    | Ann   |", "| 22   | Bob   |", "+---------------+"}, {"1/22", "Ann/Bob"}},
      {"a padded bar between a grid's inner rules is text",
       {"+----+", "| x  |", "+----+", "| |  |", "+----+"}, {"x", "|"}},
      {"but a bar touching text in a lone box is text",
       {"+-----------+", "| a|b  x |y |", "+-----------+"}, {}},
      {"nor two boxes side by side", {"+--+ +--+", "|a | |b |", "+--+ +--+"}, {}},
      {"two lone boxes on one line with a gap of one", {"+--+--+", "|a |b |", "+--+--+"}, {"a", "b"}},
      {"'++' is no corner", {"C++", "C++", "x++y", "x++y"}, {}},
  });
}

// The Borders setting limits which drawings are read. An ASCII grid under kBox yields no texts,
// and a box drawing under kAscii ends with kTableNotFound, because neither reader that could take
// it runs.
TEST(AsciiGrids, BordersSetChoosesTheDrawings) {
  const std::vector<std::string> ascii = {"+---+---+", "| a | b |", "+---+---+"};
  const std::vector<std::string> box = {"┌───┬───┐", "│ a │ b │", "└───┴───┘"};
  EXPECT_EQ(Read(ascii, Borders::kBox).texts, std::vector<std::string>{});
  EXPECT_EQ(Read(ascii, Borders::kAscii).texts, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Read(box, Borders::kAscii).result, Result::kTableNotFound);
  EXPECT_EQ(Read(box, Borders::kBox).texts, (std::vector<std::string>{"a", "b"}));
}

// Open frames, with no outer box: the junctions of the one rule fix the column edges, and the rows
// under it are split at those edges, for example psql's "(2 rows)" is left out. A rule alone,
// prose with bars, or text starting in the first column with no room for an edge gives no cells.
TEST(OpenFrames, ReadsTheColumnsOfTheRule) {
  expectTexts({
      {"psql, unicode", {" id │ name", "────┼──────", "  1 │ Ann", "  2 │ Bob", "(2 rows)"}, {"id", "name", "1/2", "Ann/Bob"}},
      {"psql, ASCII, no rows", {" id | name", "----+------", "(0 rows)"}, {"id", "name"}},
      {"rich, rules between rows, half lines at the ends",
       {"  id │ x  ", "╶────┼───╴", "  1  │ a  ", "╶────┼───╴", "  2  │ b  "},
       {"id", "x", "1", "a", "2", "b"}},
      {"heavy head", {" a │ b ", "━━━┿━━━", " 1 │ 2 "}, {"a", "b", "1", "2"}},
      {"Markdown, padded, a bar in a cell", {"| a | b   |", "|---|:---:|", "| 1 | x|y |"}, {"a", "b", "1", "x|y"}},
      {"Markdown typed without padding: bars read by order",
       {"| Name | Age |", "|---|---|", "| Alice | 30 |", "| Bob | 4 |"},
       {"Name", "Age", "Alice/Bob", "30/4"}},
      {"text from the first column has no room for the edge", {"id | name", "---+-----", "1  | Ann"}, {}},
      {"psql without its count, text with a bar right under it and over it",
       {"see a | b", " a | b ", "---+---", " 1 | x", " 2 | y", "see a | b below"},
       {"a", "b", "1/2", "x/y"}},
      {"a rule alone is no table", {"text", "----+----", "text"}, {}},
      {"prose with bars and dashes", {"a | b", "x-ray -- yes", "c | d"}, {}},
      {"rich without a header or rules: the half lines above and below settle the columns",
       {"    ╷       ╷       ", "  1 │ x y   │ z     ", "  2 │ alpha │ beta  ", "    ╵       ╵       "},
       {"1/2", "x y/alpha", "z/beta"}},
      {"... two such boxes one right under the other",
       {"  ╷   ", " 0│ a", "  ╵   ", "  ╷   ", " 1│ b", "  ╵   "}, {"0", "a", "1", "b"}},
      {"... but not half lines out of the bars' columns, nor bars with nothing between them",
       {"    ╷       ╷   ", "  1 │ x y    │ z", "    ╵       ╵   ", "", "  ╷ ╷", "  │ │", "  ╵ ╵"}, {}},
  });
}

// An open frame directly under a closed box keeps its own cells and groups into a second table, so
// two tables are counted, not one.
TEST(OpenFrames, StayApartFromATableRightAboveThem) {
  Read r({"┌───┬───┐", "│ a │ b │", "└───┴───┘", " c │ d", "───┼───", " 1 │ 2"});
  ASSERT_EQ(r.texts, (std::vector<std::string>{"a", "b", "c", "d", "1", "2"}));
  uint32_t tables = 0;
  EXPECT_EQ(groupTables(r.cells, r.console, tables), Result::kOk);
  EXPECT_EQ(tables, 2u);
}

// addCellsInOrder must give the same order as appending the second list to the first and
// stable-sorting by top then left: on ties, first-list cells stay ahead of second-list cells, each
// list in its own order.
TEST(OpenFrames, AddedCellsTakeTheOrderAStableSortOfTheJoinedListGives) {
  // Cells of few lines and columns, so many tie; each marked by its frame
  // number to tell them apart. Either list is in order or not, and either
  // may be empty.
  std::mt19937 rng(7);
  // The order under test: by top, then by left; no other field decides.
  const auto before = [](const CellRecord& a, const CellRecord& b) {
    return a.border.top != b.border.top ? a.border.top < b.border.top : a.border.left < b.border.left;
  };
  // Frame numbers are unique per cell here, so comparing these tuples catches any reordering among
  // cells with equal top and left.
  const auto marks = [](const CellTable& cells) {
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> out;
    for (const CellRecord& c : cells) out.emplace_back(c.border.top, c.border.left, c.frame);
    return out;
  };
  uint32_t mark = 0;
  for (int round = 0; round < 200; ++round) {
    CellTable lists[2];
    for (CellTable& list : lists) {
      // Up to 11 cells per list, zero included, so empty lists are covered.
      const uint32_t count = rng() % 12;
      for (uint32_t k = 0; k < count; ++k) {
        CellRecord c;
        c.border = {static_cast<uint32_t>(rng() % 3), static_cast<uint32_t>(rng() % 4), 5, 5};
        c.frame = ++mark;
        list.push_back(c);
      }
      // About three lists in four are sorted; the rest stay in random order to show that
      // addCellsInOrder does not assume sorted input.
      if (rng() % 4 != 0) std::stable_sort(list.begin(), list.end(), before);
    }
    CellTable expected = lists[0];
    expected.insert(expected.end(), lists[1].begin(), lists[1].end());
    // When nothing is added, the expected result is the first list untouched, even if it is
    // unsorted; otherwise the whole joined list is stable-sorted.
    if (!lists[1].empty()) std::stable_sort(expected.begin(), expected.end(), before);
    CellTable got = lists[0];
    addCellsInOrder(got, lists[1]);
    ASSERT_EQ(marks(got), marks(expected)) << "round " << round;
  }
}

// findCutRows marks the rows under a grid's last rule as cut short, whatever order the cells
// arrive in; the expected set is compared after sorting.
TEST(CutGrids, RowsBelowTheLastRuleAreFoundWhateverTheCellsOrder) {
  // Two grids cut short around a closed box, the second one's rule with a
  // cell of its own ending on it beside one starting there: the cells
  // added are those of the rows under each last rule, the same from cells
  // in corner order (as the sweep leaves them) and from cells in reverse.
  Read r({"+---+---+", "| a | b |", "+---+---+", "| 1 | 2 |", "| 3 | 4 |", "", "┌───┐", "│ x │", "└───┘",
          "+---+---+---+", "| c | d | e |", "+---+---+---+", "| 5 | 6 | 7 |", "", "tail"});
  ASSERT_EQ(r.result, Result::kOk);
  // Takes the cells by value, so each call starts from the cells as read and the earlier calls
  // leave no cutShort marks behind. The results are sorted to make the comparison independent of
  // order.
  const auto cutCells = [&](CellTable cells) {
    findCutRows(*r.text, cells);
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> out;
    for (const CellRecord& c : cells) {
      if (c.cutShort) out.emplace_back(c.border.top, c.border.left, c.border.right, c.border.bottom);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> expected{
      {3, 0, 4, 6}, {3, 4, 8, 6}, {12, 0, 4, 14}, {12, 4, 8, 14}, {12, 8, 12, 14}};
  EXPECT_EQ(cutCells(r.cells), expected);
  CellTable reversed(r.cells.rbegin(), r.cells.rend());
  EXPECT_EQ(cutCells(reversed), expected);
  // A rule where another cell begins is no table's last.
  CellTable joined = r.cells;
  CellRecord below;
  below.border = {0, 3, 4, 6};
  joined.push_back(below);
  // Only the second grid's three cut cells remain: the added cell begins on the first grid's last
  // rule, so that rule is no longer treated as last.
  EXPECT_EQ(cutCells(joined).size(), 3u);
}

// When a row's bars are pushed right by wide characters, they are matched to the columns by their
// order, not their positions: the crooked drawing gives exactly the same cell borders as the
// straight one.
TEST(CrookedLines, AreReadByTheOrderOfTheirBars) {
  // sqlite3 pads by characters: the bars after a wide character move right
  // by a column per wide character; emoji with U+FE0F are a column short.
  const std::vector<std::string> straight = {"┌───┬──────┐", "│ a │ b    │", "├───┼──────┤",
                                             "│ 1 │ xy   │", "│ 2 │ z    │", "└───┴──────┘"};
  const std::vector<std::string> crooked = {"┌───┬──────┐", "│ a │ b    │", "├───┼──────┤",
                                            "│ 1 │ 漢字   │", "│ 2 │ ❤\uFE0F    │", "└───┴──────┘"};
  Read s(straight);
  Read c(crooked);
  ASSERT_EQ(c.cells.size(), s.cells.size());
  // Cell by cell, the borders must be equal, not just the count of cells, which shows the bars
  // were assigned to the same columns.
  for (size_t k = 0; k < s.cells.size(); ++k) EXPECT_EQ(c.cells[k].border, s.cells[k].border);
  // The last cell keeps both crooked lines whole, the emoji's variation selector included.
  EXPECT_EQ(c.texts.back(), "漢字/❤\uFE0F");
  expectTexts({
      {"ASCII grid", {"+---+------+", "| a | b    |", "+---+------+", "| 1 | 漢字   |", "+---+------+"},
       {"a", "b", "1", "漢字"}},
      {"a bar too many is not read by order: the cell it breaks stays open",
       {"┌───┬──────┐", "│ a │ b    │", "├───┼──────┤", "│ 1 │ 漢 │ x │", "└───┴──────┘"},
       {"a", "b", "1"}},
  });
}

// Words set into a top border become header cells over the columns they sit on, or one cell over
// the whole box. A gap of spaces in a border breaks the border rather than forming a title.
TEST(TitlesInBorders, BecomeHeaderCellsOverTheirCells) {
  expectTexts({
      {"column names", {"┌─name─┬─value─┐", "│ a    │ 1     │", "└──────┴───────┘"}, {"name", "value", "a", "1"}},
      {"a title over the whole box", {"┌── Prices ───┐", "├─────┬───────┤", "│ tea │ 3     │", "└─────┴───────┘"},
       {"Prices", "tea", "3"}},
      {"a title only on some columns", {"┌─name─┬───────┐", "│ a    │ 1     │", "└──────┴───────┘"},
       {"name", "a", "1"}},
      {"a gap of spaces is a break, not a title", {"┌──   ──┐", "│ a     │", "└───────┘"}, {}},
      {"ASCII column names", {"+-- id --+- name -+", "| 1      | Ann    |", "+--------+--------+"},
       {"id", "name", "1", "Ann"}},
      {"an ASCII box with a title is still a lone box", {"+-- Note --+", "| text     |", "+----------+"}, {}},
      {"a title over a whole ASCII box", {"+-- Prices ---+", "+-----+-------+", "| tea | 3     |", "+-----+-------+"},
       {"Prices", "tea", "3"}},
      {"an ASCII title line alone over a rule is no table", {"+-- Note --+", "+----------+", "prose"}, {}},
      {"an ASCII title line wider than the box under it stays out",
       {"+-- Prices -----+", "+-----+-------+", "| tea | 3     |", "+-----+-------+"}, {"tea", "3"}},
  });
  // The titles' row is a header row above the drawn rows.
  Read r({"┌─name─┬─value─┐", "│ a    │ 1     │", "└──────┴───────┘"});
  // Two title cells plus two body cells; the first title cell carries headerRuleBelow, and all
  // four group into a single table.
  ASSERT_EQ(r.cells.size(), 4u);
  EXPECT_TRUE(r.cells[0].headerRuleBelow);
  uint32_t tables = 0;
  EXPECT_EQ(groupTables(r.cells, r.console, tables), Result::kOk);
  EXPECT_EQ(tables, 1u);
}

TEST(Warnings, NameTheLinesOfBordersThatFormNoTable) {
  Read r({"+---+---+", "| a | b |", "+---+---+", "prose", "+--+ art", "│ │", "┌── open"});
  const std::vector<SourceLines> lines = unresolvedBorders(*r.text, r.cells);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 5u);
  EXPECT_EQ(lines[0].last, 7u);
}

// Lines as "first-last" (or "n"), with the table they are charged to.
std::vector<std::string> shown(const std::vector<TableLines>& found) {
  std::vector<std::string> out;
  for (const TableLines& t : found) {
    out.push_back(std::to_string(t.table + 1) + ":" + std::to_string(t.lines.first) +
                  (t.lines.last == t.lines.first ? "" : "-" + std::to_string(t.lines.last)));
  }
  return out;
}

// textBesideTables names rows that run on past the right edge of their table. A note placed beside
// the frame, a second table beside the first, and bars pushed right by wide characters are not
// named.
TEST(Warnings, NameTheLinesOfARowDrawnBeyondItsFrame) {
  struct Beside {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> lost;
  };
  const std::vector<Beside> cases = {
      {"box row longer than its frame",
       {"┌───┬───┐", "│ a │ b │", "├───┼───┤", "│ 1 │ 2 │ extra │", "│ 3 │ 4 │", "└───┴───┘"}, {"1:4"}},
      {"ASCII row longer than its frame",
       {"+---+---+", "| a | b |", "+---+---+", "| 1 | 2 | x |", "| 3 | 4 | y |", "+---+---+"}, {"1:4-5"}},
      {"a note beside a table is prose", {"┌───┬───┐", "│ a │ b │  <- note", "└───┴───┘"}, {}},
      {"tables side by side", {"┌───┬───┐ ┌───┬───┐", "│ a │ b │ │ c │ d │", "└───┴───┘ └───┴───┘"}, {}},
      {"a crooked line's bars stand where its characters push them",
       {"┌───┬──────┐", "│ a │ b    │", "├───┼──────┤", "│ 1 │ 漢字   │", "└───┴──────┘"}, {}},
  };
  for (const Beside& c : cases) {
    Read r(c.lines);
    uint32_t tables = 0;
    // The tables are grouped first, since textBesideTables takes the number of tables and charges
    // each run of lines to one of them.
    ASSERT_EQ(groupTables(r.cells, r.console, tables), Result::kOk) << c.name;
    EXPECT_EQ(shown(textBesideTables(*r.text, r.cells, tables)), c.lost) << c.name;
  }
}

TEST(Warnings, NameTheTextLostWithBordersThatFormNoTable) {
  struct Stray {
    const char* name;
    std::vector<std::string> lines;
    std::vector<SourceLines> lost;
  };
  const std::vector<Stray> cases = {
      {"a row drawn without bars loses the table's bottom",
       {"┌───┬───┐", "│ a │ b │", "├───┼───┤", "  1   2", "└───┴───┘"}, {{4, 5}}},
      {"an ASCII row drawn out of place", {"+---+---+", "| a | b |", "+---+---+", "  | 1 | 2 |", "+---+---+"},
       {{4, 5}}},
      {"a box of prose around its text", {"text", "+--+ art", "| x  |", "+--+", "", "more"}, {{2, 4}}},
      {"prose apart from the stray border is not named", {"text", "", "+--+ art", "", "more"}, {{3, 3}}},
  };
  for (const Stray& c : cases) {
    Read r(c.lines);
    const std::vector<SourceLines> found = unresolvedBorders(*r.text, r.cells, r.bytes.get());
    ASSERT_EQ(found.size(), c.lost.size()) << c.name;
    for (size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].first, c.lost[k].first) << c.name;
      EXPECT_EQ(found[k].last, c.lost[k].last) << c.name;
    }
  }
}

// Spaced tables: the runs of dashes or '=' in a rule set the columns, and every character of every
// row ends up in some cell. psql's wrap marks are dropped only when a row count such as "(2 rows)"
// follows; RST and pandoc rules, and rich's box-character rules, are read too.
TEST(SpacedTables, ReadsTheColumnsOfTheRuleAndKeepsEveryCharacter) {
  expectTexts({
      {"psql border 0: text from the first column, the row count left out",
       {"id name", "-- -----", " 1 Ann", "22 Bob", "(2 rows)"}, {"id", "name", "1/22", "Ann/Bob"}},
      {"psql's marks stand on the borders",
       {"id name  note", "-- ----- -----", " 1 Ann  +ab", "   Lee   cd", " 2 Bob   x", "(2 rows)"},
       {"id", "name", "note", "1//2", "Ann/Lee/Bob", "ab/cd/x"}},
      {"without psql's row count such a character is text",
       {"id name  note", "-- ----- -----", " 1 Ann  +ab", "   Lee   cd", " 2 Bob   x"},
       {"id", "name", "note", "1//2", "Ann/Lee/Bob", "+ab/cd/x"}},
      {"a word that starts in a column and crosses the gap stays in it",
       {"  name   city", "  -----  -----", "  Annabel Rome", "  Bob    Oslo"},
       {"name", "city", "Annabel/Bob", "Rome/Oslo"}},
      {"a word one space from a column's text goes on it",
       {"    Command      Result", "    -------      ------", "  $(basename a.b)    a"},
       {"Command", "Result", "$(basename a.b)", "a"}},
      {"RST: spans in the header, rows parted by the blank first column",
       {"=====  =====  ======", "   Inputs     Output", "------------  ------", "  A      B    A or B",
        "=====  =====  ======", "False  False  False", "       and    more", "True   True   True", "=====  =====  ======"},
       {"Inputs", "Output", "A", "B", "A or B", "False//True", "False/and/True", "False/more/True"}},
      {"RST: the bottom rule joins the last row's columns",
       {"=======  =========  ========", "A table with three  columns.", "==================  ========"},
       {"A table with three", "columns."}},
      {"RST: a value past the last column's rule, no header",
       {"==============  ======", "A simple table  this text extends to the right", "cell 3          as does this",
        "==============  ======"},
       {"A simple table/cell 3", "this text extends to the right/as does this"}},
      {"RST: text in the first column only, closed by the same rule",
       {"================  ======", "A simple table", "with empty cells", "================  ======"},
       {"A simple table/with empty cells", ""}},
      {"pandoc's RST: an escaped nothing is an empty first cell", {"== =", "\\  b", "== =", "\\  2", "x  3", "== ="},
       {"", "b", "x", "2/3"}},
      {"psql: one column, its rows counted under it",
       {"SELECT count(*) FROM t;", " count ", "-------", "    23", "     7", "(2 rows)"}, {"count", "23/7"}},
      {"one column without psql's count is a heading's underline", {" count ", "-------", "    23", "     7"}, {}},
      {"pandoc's multiline table: rules of one run, rows parted by blank lines",
       {"-------------------", "Name   City", "------ -----------", "Ann    Rome,", "       Italy", "",
        "Bob    Oslo", "-------------------"},
       {"Name", "City", "Ann", "Rome,/Italy", "Bob", "Oslo"}},
      {"pandoc's simple table without a header, closed by its rule",
       {"", "-----  ----", "Ann    1", "Bob    22", "-----  ----"}, {"Ann/Bob", "1/22"}},
      {"rich SIMPLE: columns in the gaps every line shares, title and caption apart",
       {"      Prices      ", "                  ", "  Item     Price  ", " ──────────────── ", "  Tea big  1.5    ",
        "  Cake     2      ", "                  ", "     caption      "},
       {"Item", "Price", "Tea big/Cake", "1.5/2"}},
      {"rich SIMPLE, rows ruled apart by lines of spaces saved empty; a value wider than those above",
       {"", "  Item      Price", " ─────────────────", "  Tea       1.5", "", "  Cake      2", "", "  Jam tart  3", ""},
       {"Item", "Price", "Tea", "1.5", "Cake", "2", "Jam tart", "3"}},
      {"rich HORIZONTALS", {" ────────────── ", "  Item   Price  ", " ────────────── ", "  Tea    1.5    ",
                            " ────────────── ", "  Cake   2      ", " ────────────── "},
       {"Item", "Price", "Tea", "1.5", "Cake", "2"}},
  });
}

// Setext headings, signatures, rules of a single run, aligned code and comment banners give no
// cells. A sentence after an empty line under a rich table stays outside that table.
TEST(SpacedTables, ProseStaysProse) {
  expectTexts({
      {"a setext heading", {"Title", "=====", "", "Some text."}, {}},
      {"a heading underlined in two runs, no body", {"Intro  Part", "-----  ----", "", "Some text."}, {}},
      {"a spaced-out horizontal rule", {"some text", "- - -", "more text"}, {}},
      {"an e-mail signature", {"Thanks,", "-- ", "Anna Petrova", "Release team"}, {}},
      {"a rule of one run under text", {"Results", "────────", "all good", "none bad"}, {}},
      {"a line of text under the rule outside its columns",
       {"  a   b", "  --  --", "            far away"}, {}},
      {"aligned code without a rule", {"int    x = 1;", "double y = 2;"}, {}},
      {"an SQL comment banner", {"-- " + std::string(72, '-'), "-- Package: util", "-- Report helpers.",
                                 "-- " + std::string(72, '-'), "select 1;"}, {}},
      {"a sentence under a rich SIMPLE table, after an empty line",
       {"  Item     Price", " ────────────────", "  Tea      1.5", "", "  See the notes below."}, {"Item", "Price", "Tea", "1.5"}},
      {"a comment under a rule, code above it", {"select 1;", "-- --------", "-- Part two", "select 2;"}, {}},
      {"a banner boxed by rules, comment signs at both ends (ncurses' NEWS)",
       {std::string(40, '-'), "-- Copyright 2022 A. Author           --", "--" + std::string(36, ' ') + "--",
        "-- Permission is granted to copy it. --", std::string(40, '-')}, {}},
  });
  // A "--" that is a value is no comment sign: a column of them beside text.
  expectTexts({{"dashes as values", {"id  name", "--  ----", "--  Ann", "7   Bob"}, {"id", "name", "--/7", "Ann/Bob"}}});
}

// kSpaces and kAll both read the spaced table, while kBox and kAscii find nothing in it. Under
// kSpaces, a box drawing gives no texts.
TEST(SpacedTables, BordersSetChoosesTheReader) {
  const std::vector<std::string> spaced = {"name  city", "----  ----", "Ann   Rome"};
  const std::vector<std::string> box = {"┌───┬───┐", "│ a │ b │", "└───┴───┘"};
  EXPECT_EQ(Read(spaced, Borders::kSpaces).texts, (std::vector<std::string>{"name", "city", "Ann", "Rome"}));
  EXPECT_EQ(Read(spaced, Borders::kAll).texts, (std::vector<std::string>{"name", "city", "Ann", "Rome"}));
  EXPECT_EQ(Read(spaced, Borders::kBox).result, Result::kTableNotFound);
  EXPECT_EQ(Read(spaced, Borders::kAscii).result, Result::kTableNotFound);
  EXPECT_EQ(Read(box, Borders::kSpaces).texts, std::vector<std::string>{});
}

// In rich tables whose rows are separated by empty lines, a header that follows further empty
// lines begins a new table, and rows shifted by a deleted space or by a stray bar are kept but
// named as misfits.
TEST(SpacedTables, RichRowsRuledApartByEmptyLines) {
  // Two tables one under the other: the second one's header is no row of
  // the first.
  Read two({"  Item     Price", " ────────────────", "  Tea      1.5", "", "  Cake     2", "", "", "  Name     City",
            " ────────────────", "  Ann      Rome", "", "  Bob      Oslo"});
  EXPECT_EQ(two.texts, (std::vector<std::string>{"Item", "Price", "Tea", "1.5", "Cake", "2", "Name", "City", "Ann", "Rome",
                                                 "Bob", "Oslo"}));
  EXPECT_TRUE(two.misfits.empty());
  // A row a deleted space moved, and one a bar in a gap joined, stay the
  // table's, named; a last row joined so fits no column and is named
  // outside it.
  Read damaged({"  Item     Price", " ────────────────", "  Tea      1.5", "", " Cake      2", "", "  Jam  |   3", "",
                "  Pie      4", "", "  Nut  |  5"});
  EXPECT_EQ(damaged.texts,
            (std::vector<std::string>{"Item", "Price", "Tea", "1.5", "Cake", "2", "Jam", "|   3", "Pie", "4"}));
  std::vector<uint32_t> named;
  for (const MisfitLine& m : damaged.misfits) named.push_back(damaged.index.number(m.line));
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<uint32_t>{5, 7, 11}));
  // A header a character put out of the columns leaves the rows under the
  // first one out of the table: they are named.
  Read header({"  Item   # Price", " ────────────────", "  Tea      1.5", "", "  Cake     2", "", "  Jam      3"});
  named.clear();
  for (const MisfitLine& m : header.misfits) named.push_back(header.index.number(m.line));
  EXPECT_EQ(named, (std::vector<uint32_t>{5, 7}));
}

TEST(SpacedTables, TextInAGapIsKeptAndNamed) {
  Read r({"name       city", "----       ----", "Ann   odd  Rome"}, Borders::kSpaces);
  EXPECT_EQ(r.texts, (std::vector<std::string>{"name", "city", "Ann", "odd  Rome"}));
  ASSERT_EQ(r.misfits.size(), 1u);
  EXPECT_EQ(r.index.number(r.misfits[0].line), 3u);
  // Two values a deleted space joined reach into the next column's run:
  // kept in the first column, named. A word crossing the gap short of the
  // next run, and a header cell over joined columns, are not.
  Read joined({"id name   city", "-- ------ ----", " 1 Ann    Rome", " 2 BobbieOslo", " 3 Annabel Wien"},
              Borders::kSpaces);
  ASSERT_EQ(joined.misfits.size(), 1u);
  EXPECT_EQ(joined.index.number(joined.misfits[0].line), 4u);
  EXPECT_EQ(joined.misfits[0].kind, MisfitLine::kOffColumns);
  // A rule a space split: the column without text on any line is named
  // at the rule.
  Read split({"id name   city", "-- --- -- ----", " 1 Ann    Rome", " 2 Bob    Oslo"}, Borders::kSpaces);
  ASSERT_EQ(split.misfits.size(), 1u);
  EXPECT_EQ(split.index.number(split.misfits[0].line), 2u);
  Read spans({"=====  =====  ======", "   Inputs     Output", "------------  ------", "  A      B    A or B",
              "=====  =====  ======", "False  False  False", "=====  =====  ======"});
  // A header cell spanning joined columns, as in RST, is no misfit.
  EXPECT_TRUE(spans.misfits.empty());
  // Under a rule of box characters "." is a decimal point, not psql's
  // ASCII wrap mark: a number across a gap a damaged rule put there stays
  // whole, and its line is named.
  Read point({"  q768     sigma97    ёлка57", " ─────────── ──────────────────", "  Oslo43   3.141      Москва52",
              "  q738     Москва34   Wien37"},
             Borders::kSpaces);
  EXPECT_NE(std::find(point.texts.begin(), point.texts.end(), "Oslo43   3.141/q738     Москва34"), point.texts.end())
      << ::testing::PrintToString(point.texts);
  EXPECT_TRUE(std::any_of(point.misfits.begin(), point.misfits.end(),
                          [&](const MisfitLine& m) { return point.index.number(m.line) == 3u; }));
}

}  // namespace
}  // namespace boxlift
