// The C++ API as a program outside the project uses it: this file includes
// <boxlift/boxlift.h> alone and is built both in the tree and against an
// installed copy (install_test.sh). Exits non-zero on the first failure.
#include <boxlift/boxlift.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Count of failed checks across all three test groups; main turns any non-zero count into exit
// status 1.
int failures = 0;

// Reports a failed expectation on stderr and counts it, but does not stop, so every later check
// still runs and one run lists all failures.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// Two columns, a header row, "x" joined across both columns in the last row.
const char kTable[] =
    "Before the table\n"
    "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xAC\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90\n"
    "\xE2\x94\x82 a \xE2\x94\x82 b \xE2\x94\x82\n"
    "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xA4\n"
    "\xE2\x94\x82 1 \xE2\x94\x82 \xC3\xA9 \xE2\x94\x82\n"
    "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xB4\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xA4\n"
    "\xE2\x94\x82 x     \xE2\x94\x82\n"
    "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x98\n";

// Keeps what it is given, as text, to compare with what is expected.
class Recorder final : public boxlift::Renderer {
 public:
  // Logs one line per table, leaving out a null caption. The expected log "table 1 of 2 columns"
  // shows that number counts tables from 1. Returning true lets the conversion go on.
  bool beginTable(uint32_t number, uint32_t columns, const std::string* caption) override {
    log += "table " + std::to_string(number) + " of " + std::to_string(columns) + " columns" +
           (caption != nullptr ? ", caption " + *caption : "") + "\n";
    return true;
  }
  // Logs each cell's text, position, span and first source line, adding "th" for header cells. The
  // return value tells the conversion whether to go on: with refuseRow 2, row 0 gives 1 < 2, true,
  // and row 1 gives 2 < 2, false, so the second row is the first refused. With refuseRow 0 it
  // never refuses.
  bool row(uint32_t index, std::span<const boxlift::Cell> cells) override {
    log += "row " + std::to_string(index) + ":";
    for (const boxlift::Cell& c : cells) {
      log += " [" + c.text + " @" + std::to_string(c.row) + "," + std::to_string(c.column) + " " +
             std::to_string(c.rowSpan) + "x" + std::to_string(c.columnSpan) + (c.header ? " th" : "") + " line " +
             std::to_string(c.firstLine) + "]";
    }
    log += "\n";
    return index + 1 < refuseRow || refuseRow == 0;
  }
  bool endTable() override {
    log += "end\n";
    return true;
  }
  bool endRun() override {
    log += "run\n";
    return true;
  }
  std::string log;
  uint32_t refuseRow = 0;  // refuses row() from this row (from 1) on
};

class Collector final : public boxlift::Diagnostics {
 public:
  // Only validates. Any percent outside 0..100 or pass outside 1..4 sets badProgress for good,
  // while lastPass keeps whichever pass came last, which convertsToJson expects to be 4.
  void progress(int pass, long percent) override {
    if (percent < 0 || percent > 100 || pass < 1 || pass > 4) badProgress = true;
    lastPass = pass;
  }
  // Appends "pass:found " with a trailing space, so passes 2 and 3 reporting 5 and 1 give "2:5 3:1
  // ".
  void passDone(int pass, uint32_t found) override {
    passes += std::to_string(pass) + ":" + std::to_string(found) + " ";
  }
  void warning(const boxlift::Warning& w) override { warnings.push_back(w); }
  // Stores the status as its integer value, a space, then the message, which is why the tests
  // compare strings such as "8 Error: table not found!".
  void error(boxlift::Status status, std::string_view message) override {
    errors.push_back(std::to_string(static_cast<int>(status)) + " " + std::string(message));
  }
  bool badProgress = false;
  int lastPass = 0;
  std::string passes;
  std::vector<boxlift::Warning> warnings;
  std::vector<std::string> errors;
};

void convertsToJson() {
  const std::optional<boxlift::Options> options = boxlift::Options::parse("--to=json --rows=drawn");
  check(options.has_value() && options->format == boxlift::Format::kJson && options->rows == boxlift::Rows::kDrawn,
        "option words become typed options");
  std::string json;
  Collector diagnostics;
  const boxlift::Status status = boxlift::convert(kTable, *options, json, &diagnostics);
  check(status == boxlift::Status::kOk, "a drawn table converts");
  // The last row holds "x" then null: the covered cell is not repeated, and the span is listed
  // separately under "joined" as row 2, column 0, one row by two columns.
  check(json ==
            "{\"tables\": [\n"
            "{\"caption\": null, \"header_rows\": 1, \"header_columns\": 0,\n"
            "\"rows\": [\n"
            "[\"a\", \"b\"],\n"
            "[\"1\", \"\xC3\xA9\"],\n"
            "[\"x\", null]],\n"
            "\"joined\": [\n"
            "{\"row\": 2, \"column\": 0, \"rows\": 1, \"columns\": 2}]}\n"
            "]}\n",
        "the JSON is the program's");
  check(!diagnostics.badProgress && diagnostics.lastPass == 4 && diagnostics.errors.empty(),
        "progress through four passes, no error");
  // Only passes 2 and 3 report counts: five cells, as many as the Recorder log shows, and one
  // table.
  check(diagnostics.passes == "2:5 3:1 ", "the cells and the tables found");
}

void rendersIntoCallersRenderer() {
  Recorder recorder;
  const boxlift::Status status = boxlift::convert(kTable, boxlift::Options{}, recorder);
  check(status == boxlift::Status::kOk, "a renderer of the caller's gets the table");
  check(recorder.log ==
            "table 1 of 2 columns\n"
            "row 0: [a @0,0 1x1 th line 3] [b @0,1 1x1 th line 3]\n"
            "row 1: [1 @1,0 1x1 line 5] [\xC3\xA9 @1,1 1x1 line 5]\n"
            "row 2: [x @2,0 1x2 line 7]\n"
            "end\nrun\n",
        "cells with their spans, header flags, source lines and UTF-8 text");

  Recorder refusing;
  refusing.refuseRow = 2;
  std::string json;
  Collector diagnostics;
  // The same table with a renderer that refuses its second row: the conversion ends with
  // kWriteFailed instead of going on.
  check(boxlift::convert(kTable, boxlift::Options{}, refusing, &diagnostics) == boxlift::Status::kWriteFailed,
        "a renderer's refusal stops the conversion");
  check(diagnostics.errors.size() == 1 && diagnostics.errors[0] == "12 Error: can't write destiny file!",
        "the refusal is reported once with the program's message");
}

void reportsWarningsAndErrors() {
  // Text both beside the frame and in a filler cell: two passes find it,
  // and it is reported once, with its line.
  const char lost[] =
      "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xAC\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90\n"
      "\xE2\x94\x82 a \xE2\x94\x82 b \xE2\x94\x82\n"
      "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xA4\n"
      "\xE2\x94\x82 1 \xE2\x94\x82 2 \xE2\x94\x82\n"
      "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x98\n"
      "\xE2\x94\x82 3 \xE2\x94\x82 4  x \xE2\x94\x82\n"
      "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x98\n";
  std::string out;
  Collector diagnostics;
  // The lost text does not fail the conversion; it shows up as a warning whose first and last line
  // are both 6.
  check(boxlift::convert(lost, boxlift::Options{}, out, &diagnostics) == boxlift::Status::kOk, "a lossy table converts");
  check(diagnostics.warnings.size() == 1 && diagnostics.warnings[0].firstLine == 6 &&
            diagnostics.warnings[0].lastLine == 6 &&
            diagnostics.warnings[0].text == "table 1 leaves out text drawn outside its cells",
        "the warning names its line and its reason");

  Collector none;
  check(boxlift::convert("no table here\n", boxlift::Options{}, out, &none) == boxlift::Status::kTableNotFound,
        "text without a table");
  check(none.errors.size() == 1 && none.errors[0] == "8 Error: table not found!", "the error as the program says it");

  Collector refused;
  // The length is given explicitly, so all eight bytes reach convert.
  check(boxlift::convert(std::string_view("\x89PNG\r\n\x1A\n", 8), boxlift::Options{}, out, &refused) ==
            boxlift::Status::kNotText,
        "an image is no text");
  // rfind from position 0 can only match at the start, so == 0 tests that the message begins with
  // this prefix; find then looks for the kind anywhere in it.
  check(refused.errors.size() == 1 && refused.errors[0].rfind("18 Error: source is not text!", 0) == 0 &&
            refused.errors[0].find("(PNG image)") != std::string::npos,
        "and the message says what it is");

  Collector rejected;
  // The fifth argument supplies settings as bytes. These must be refused with kSettingsRejected,
  // and only the error's leading status is compared.
  check(boxlift::convert(kTable, boxlift::Options{}, out, &rejected, std::string_view("UpTH=x\r\n")) ==
            boxlift::Status::kSettingsRejected,
        "settings given as bytes are read, and refused when wrong");
  check(rejected.errors.size() == 1 && rejected.errors[0].rfind("5 Error", 0) == 0, "with their message");

  std::string error;
  check(!boxlift::Options::parse("--to=xml", &error) && error.find("xml") != std::string::npos,
        "an unknown format is refused, naming it");
  check(!boxlift::Options::parse("--to=json source.txt", &error), "a file name is no option");
}

}  // namespace

// Runs the groups in turn and prints the all-passed line only when no check failed; the exit code
// is 0 or 1.
int main() {
  convertsToJson();
  rendersIntoCallersRenderer();
  reportsWarningsAndErrors();
  if (failures == 0) std::printf("api_test: all passed\n");
  return failures == 0 ? 0 : 1;
}
