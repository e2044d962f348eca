/*
 * Turns the program's argument list into a CommandLine. Options come first and are read one by one
 * until a word that is not an option, or a "--"; every remaining word is a file name. Option
 * values are matched against lowercase name tables regardless of case. A bad value ends the parse
 * at once with kUsageError and an error text, and the fields set so far are kept. After the loop
 * the output format may come from the destination's extension, and the options that need a
 * particular format are checked against the final one; helpText and versionText give the fixed
 * texts for --help and --version.
 */
#include "command_line.h"

namespace boxlift {
namespace {

// Options with a value are matched by prefix, and the value is everything after the '='. "--to="
// alone gives an empty value, which every check below refuses as a usage error.
constexpr std::string_view kFromOption = "--from=";
constexpr std::string_view kRowsOption = "--rows=";
constexpr std::string_view kBordersOption = "--borders=";
constexpr std::string_view kControlsOption = "--controls=";
constexpr std::string_view kToOption = "--to=";
constexpr std::string_view kTableOption = "--table=";
constexpr std::string_view kSpansOption = "--spans=";
constexpr std::string_view kCsvFormulasOption = "--csv-formulas=";

struct FormatName {
  std::string_view name;
  OutputFormat format;
};

// Names for --to, all lowercase as sameName requires; "md" and "markdown" both mean Markdown.
constexpr FormatName kFormatNames[] = {
    {"html", OutputFormat::kHtml},
    {"markdown", OutputFormat::kMarkdown},
    {"md", OutputFormat::kMarkdown},
    {"csv", OutputFormat::kCsv},
    {"json", OutputFormat::kJson},
};

// Destination extensions. HTML has no entry because formatForName returns it when none matches.
constexpr FormatName kExtensions[] = {
    {".md", OutputFormat::kMarkdown},
    {".markdown", OutputFormat::kMarkdown},
    {".csv", OutputFormat::kCsv},
    {".json", OutputFormat::kJson},
};

struct EncodingName {
  std::string_view name;
  SourceEncoding encoding;
};

// Names for --from. The loop over them does not stop at a match; each name appears once, so at
// most one entry matches.
constexpr EncodingName kEncodingNames[] = {
    {"auto", SourceEncoding::kAuto},
    {"cp866", SourceEncoding::kCp866},
    {"cp437", SourceEncoding::kCp437},
    {"utf-8", SourceEncoding::kUtf8},
    {"utf8", SourceEncoding::kUtf8},
};

// Encoding names are written in either case (iconv and locales spell them
// "UTF-8", "CP866").
bool sameName(std::string_view typed, std::string_view name) {
  // Only the typed side is folded to lowercase, so every name it is compared with must already be
  // lowercase: "UTF-8" matches "utf-8", but a table name written with capitals would match
  // nothing.
  if (typed.size() != name.size()) return false;
  for (size_t i = 0; i < typed.size(); ++i) {
    char c = typed[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWithName(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && sameName(text.substr(text.size() - suffix.size()), suffix);
}

// A table number: decimal digits, 1 or more, within 32 bits.
bool tableNumber(std::string_view text, uint32_t& n) {
  // At most nine digits, so the largest value, 999999999, stays below 2^32 and cannot overflow.
  // "0" is refused by the final test, and leading zeros are accepted: "007" gives 7.
  if (text.empty() || text.size() > 9) return false;
  n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n > 0;
}

// Returns the line as parsed so far with the action and message set, so fields read before the bad
// option stay filled in.
CommandLine usageError(CommandLine line, std::string message) {
  line.action = CommandLine::kUsageError;
  line.error = std::move(message);
  return line;
}

}  // namespace

// Tests the end of the whole name with case folded, so "out.MD" gives Markdown, while "-" and
// "out.txt" fall through to HTML.
OutputFormat formatForName(std::string_view name) {
  for (const FormatName& e : kExtensions) {
    if (endsWithName(name, e.name)) return e.format;
  }
  return OutputFormat::kHtml;
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  // Defaults come from CommandLine itself. The flags below record which options were named,
  // because the checks after the loop depend on whether a choice was made, not on its value.
  CommandLine line;
  bool formatNamed = false;
  bool spansNamed = false;
  bool csvNamed = false;  // --bom or --csv-formulas
  size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // "--" is consumed and ends the options, so every word after it, even one starting with '-',
    // is a file name.
    if (a == "--") {
      ++i;
      break;
    }
    // Parsing stops at the first word that is not an option. Later words that look like options
    // become file names too, since they follow it.
    if (a.size() < 2 || a[0] != '-') break;  // a file name, "-" included
    // --help is set whatever came before, and --version sets kVersion only when no --help has been
    // seen, so --help wins in either order.
    if (a == "--help" || a == "-h") {
      line.action = CommandLine::kHelp;
    } else if (a == "--no-wait") {
      line.noWait = true;
    } else if (a == "-q" || a == "--quiet") {
      line.quiet = true;
    } else if (a == "--bom") {
      // --bom and --csv-formulas mark csvNamed even when they ask for the default, so
      // --csv-formulas=keep with non-CSV output is refused after the loop too.
      line.output.byteOrderMark = true;
      csvNamed = true;
    } else if (startsWith(a, kCsvFormulasOption)) {
      const std::string_view value = std::string_view(a).substr(kCsvFormulasOption.size());
      if (sameName(value, "quote")) {
        line.output.quoteFormulas = true;
      } else if (sameName(value, "keep")) {
        line.output.quoteFormulas = false;
      } else {
        return usageError(line, "Error: unknown choice for CSV formulas: " + std::string(value) + " (keep or quote)");
      }
      csvNamed = true;
    } else if (a.compare(0, kControlsOption.size(), kControlsOption) == 0) {
      // The same prefix test as startsWith; a value other than show, drop or keep ends the parse
      // with a usage error.
      const std::string_view value = std::string_view(a).substr(kControlsOption.size());
      if (sameName(value, "show")) {
        line.controls = ControlCharacters::kShow;
      } else if (sameName(value, "drop")) {
        line.controls = ControlCharacters::kDrop;
      } else if (sameName(value, "keep")) {
        line.controls = ControlCharacters::kKeep;
      } else {
        line.action = CommandLine::kUsageError;
        line.error = "Error: unknown choice for control characters: " + std::string(value) + " (show, drop or keep)";
        return line;
      }
    } else if (a == "--version") {
      if (line.action != CommandLine::kHelp) line.action = CommandLine::kVersion;
    } else if (a == "--no-limits") {
      line.noLimits = true;
    } else if (a.compare(0, kFromOption.size(), kFromOption) == 0) {
      const std::string_view value = std::string_view(a).substr(kFromOption.size());
      bool known = false;
      // Each entry is compared, so "utf8", "UTF8" and "Utf-8" all select kUtf8.
      for (const EncodingName& e : kEncodingNames) {
        if (sameName(value, e.name)) {
          line.from = e.encoding;
          known = true;
        }
      }
      if (!known) {
        line.action = CommandLine::kUsageError;
        line.error = "Error: unknown source encoding: " + std::string(value) + " (auto, cp866, cp437 or utf-8)";
        return line;
      }
    } else if (a.compare(0, kRowsOption.size(), kRowsOption) == 0) {
      const std::string_view value = std::string_view(a).substr(kRowsOption.size());
      if (sameName(value, "auto")) {
        line.rows = RowsMode::kAuto;
      } else if (sameName(value, "drawn")) {
        line.rows = RowsMode::kDrawn;
      } else if (sameName(value, "lines")) {
        line.rows = RowsMode::kLines;
      } else {
        return usageError(line, "Error: unknown rows mode: " + std::string(value) + " (auto, drawn or lines)");
      }
    } else if (startsWith(a, kToOption)) {
      const std::string_view value = std::string_view(a).substr(kToOption.size());
      // formatNamed is reset for each --to, so with several the last one decides. An unknown name
      // returns at once, so formatNamed is true whenever a --to was read.
      formatNamed = false;
      for (const FormatName& f : kFormatNames) {
        if (sameName(value, f.name)) {
          line.output.format = f.format;
          formatNamed = true;
        }
      }
      if (!formatNamed) {
        return usageError(line, "Error: unknown output format: " + std::string(value) + " (html, markdown, csv or json)");
      }
    } else if (a == "--page") {
      line.output.page = true;
    } else if (startsWith(a, kTableOption)) {
      const std::string_view value = std::string_view(a).substr(kTableOption.size());
      // tableNumber writes into line.output.table directly. A refused value ends the parse, so the
      // partial number is returned only in an error line.
      if (!tableNumber(value, line.output.table)) {
        return usageError(line, "Error: not a table number: " + std::string(value) + " (1 for the first table)");
      }
    } else if (startsWith(a, kSpansOption)) {
      const std::string_view value = std::string_view(a).substr(kSpansOption.size());
      // spansNamed is set for either value, so --spans=empty with non-CSV output is refused as
      // well.
      if (sameName(value, "repeat")) {
        line.output.repeatSpans = true;
      } else if (sameName(value, "empty")) {
        line.output.repeatSpans = false;
      } else {
        return usageError(line, "Error: unknown spans value: " + std::string(value) + " (empty or repeat)");
      }
      spansNamed = true;
    } else if (a.compare(0, kBordersOption.size(), kBordersOption) == 0) {
      const std::string_view value = std::string_view(a).substr(kBordersOption.size());
      if (sameName(value, "box")) {
        line.borders = Borders::kBox;
      } else if (sameName(value, "ascii")) {
        line.borders = Borders::kAscii;
      } else if (sameName(value, "all")) {
        line.borders = Borders::kAll;
      } else if (sameName(value, "spaces")) {
        line.borders = Borders::kSpaces;
      } else {
        line.action = CommandLine::kUsageError;
        line.error = "Error: unknown kind of borders: " + std::string(value) + " (box, ascii, spaces or all)";
        return line;
      }
    } else {
      return usageError(line, "Error: unknown option: " + a);
    }
  }
  // i points past the last option, or past "--", so the rest of the arguments are the file names
  // in their order.
  line.files.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  // The destination is the last of two or three names; standard output and
  // any other name without a known extension get HTML.
  if (!formatNamed && (line.files.size() == 2 || line.files.size() == 3)) {
    // Reached only without --to. For example "in.txt out.csv" gives CSV and "set.ini in.txt
    // out.json" gives JSON, while one name or four names leave the format at its default.
    line.output.format = formatForName(line.files.back());
  }
  // These checks run only for a conversion, so "--help --page --to=csv" gives help instead of an
  // error. The format checked is the final one, whether it came from --to or from the extension.
  if (line.action == CommandLine::kConvert) {
    if (line.output.page && line.output.format != OutputFormat::kHtml) {
      return usageError(line, "Error: --page writes HTML only");
    }
    if (spansNamed && line.output.format != OutputFormat::kCsv) {
      return usageError(line, "Error: --spans is for CSV output");
    }
    if (csvNamed && line.output.format != OutputFormat::kCsv) {
      return usageError(line, "Error: --bom and --csv-formulas are for CSV output");
    }
  }
  return line;
}

// A fixed literal, so the returned view stays valid for the whole run. Its drawn examples hold
// single bytes above 0x7F, so the text is not UTF-8 as it stands.
std::string_view helpText() {
  // The example table is drawn in CP866, as the banner is; it is printed
  // in the charset of the user's locale.
  return "Usage: boxlift [options] [ini-file] source-file destiny-file\n"
         "\n"
         "Converts the tables drawn with box-drawing characters in a text file into\n"
         "HTML tables (or Markdown, CSV, JSON): every closed rectangle becomes a cell,\n"
         "joined cells keep their colspan and rowspan.\n"
         "\n"
         "  ini-file      the settings file; without it, [utf-8.ini] for a source\n"
         "                read as UTF-8 or plain ASCII (plain data: a header row,\n"
         "                no caption, quotes as typed; built in when the file is\n"
         "                found nowhere) and [default.ini] for CP866 and CP437\n"
         "                (DOS documents). Quote a name in brackets in the shell:\n"
         "                '[utf-8.ini]'. It is looked for in this order:\n"
         "                1. beside the program;\n"
         "                2. in $XDG_CONFIG_HOME/boxlift/ (by default ~/.config/boxlift/);\n"
         "                3. in ../share/boxlift/ from the program's folder\n"
         "                   (/usr/share/boxlift/ for /usr/bin/boxlift)\n"
         "  source-file   the text to convert; - reads standard input\n"
         "  destiny-file  where the tables go; - writes standard output, and the\n"
         "                banner, progress and messages then go to standard error\n"
         "\n"
         "Options (before the file names; their values in any case):\n"
         "  --from=ENC    read the source as ENC: auto (the default: UTF-8 when the\n"
         "                whole file is valid UTF-8 and holds a character beyond\n"
         "                ASCII, or is plain ASCII and draws with ASCII grids such\n"
         "                as +--+, a Markdown rule row | --- | or a rule parted by\n"
         "                spaces such as ---- ----, else CP866), cp866, cp437 or\n"
         "                utf-8 (utf8; any case)\n"
         "  --borders=SET which drawings are tables: box (box-drawing characters\n"
         "                alone, as DOS documents are read), ascii (ASCII grids, open\n"
         "                frames, crooked lines), spaces (columns shown by the gaps\n"
         "                of a rule: psql border 0, RST and pandoc simple tables) or\n"
         "                all; by default all for a UTF-8 source, box for CP866 and\n"
         "                CP437\n"
         "  --rows=MODE   how table rows are found: drawn (one row per band between\n"
         "                rules, as drawn), lines (one row per text line), auto (one\n"
         "                row per record, for bodies drawn without rules between\n"
         "                records). Default: auto for UTF-8 sources, drawn for CP866\n"
         "                and CP437\n"
         "  --no-limits   lift the fixed capacities of CP866 and CP437 sources (15000\n"
         "                lines and cells, 255 tables, 1000 filler cells per table,\n"
         "                65535 columns); UTF-8 sources never have them\n"
         "  --to=FORMAT   write html, markdown (md), csv or json; without it the\n"
         "                destination's extension chooses: .md and .markdown Markdown,\n"
         "                .csv CSV, .json JSON, anything else (and -) HTML\n"
         "  --page        HTML as a whole page: its encoding named, a title, borders\n"
         "  --table=N     write only the N-th table (1 for the first)\n"
         "  --spans=repeat  CSV: a joined cell's text in every position it covers\n"
         "                (--spans=empty, the default, leaves them empty)\n"
         "  --csv-formulas=quote  CSV: a ' before a cell that begins with =, +, -\n"
         "                or @, so that a spreadsheet shows it instead of running\n"
         "                it as a formula (--csv-formulas=keep, the default,\n"
         "                writes cells as drawn)\n"
         "  --bom         CSV: begin with a UTF-8 byte-order mark, for spreadsheets\n"
         "  --controls=C  control characters in cell text (NUL, ESC, DEL...): show\n"
         "                them as symbols (U+2400..U+2421, else U+FFFD), drop them,\n"
         "                or keep them as they are; show for UTF-8 sources, keep\n"
         "                for CP866 and CP437 ones\n"
         "  --no-wait     end an error stop without waiting for a key (so does\n"
         "                the environment variable BOXLIFT_NO_WAIT=1)\n"
         "  -q, --quiet   show only warnings and errors, on standard error; no\n"
         "                banner, no progress, no key wait\n"
         "  -h, --help    show this text and exit\n"
         "  --version     show the version and exit\n"
         "  --            end of the options; a file name may then begin with -\n"
         "\n"
         "Lines end at CR LF, CR or LF, in the source and in the settings file.\n"
         "The settings' Recode chooses the HTML's encoding: 0 the source's,\n"
         "1 Windows-1251, 2 KOI8-R, 3 UTF-8.\n"
         "\n"
         "Besides box-drawn tables, a UTF-8 source may hold (each read into the\n"
         "same cells):\n"
         "  an ASCII grid        an open frame     a crooked line: sqlite3 -box\n"
         "  +------+-------+      name | city      \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xBF  after wide\n"
         "  | name | city  |     ------+------     \xB3 name \xB3 city \xB3  characters,\n"
         "  +======+=======+      Anna | Rome      \xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xB4  read by the\n"
         "  | Anna | C++   |     (1 row)           \xB3 Anna \xB3 \x90\xA8\xAC    \xB3 order of\n"
         "  +------+-------+                       \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xD9  its bars\n"
         "A lone ASCII box is no table. Border characters that form no table, and\n"
         "text a table leaves out, are named in warnings; the exit code stays 0.\n"
         "One table in the four formats (UpTH=1, DelSpaceInCells=Y, no caption,\n"
         "empty attribute texts; HTML and CSV end their lines with CR LF):\n"
         "\n"
         "  \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xBF   html:  <table>\n"
         "  \xB3 Item \xB3 Qty \xB3          <tr>\n"
         "  \xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xB4          <th>Item</th>\n"
         "  \xB3 a, b \xB3  12 \xB3          <th>Qty</th>\n"
         "  \xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xB4          </tr>\n"
         "  \xB3 c|d  \xB3     \xB3          <tr>\n"
         "  \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xD9          <td>a, b</td>\n"
         "                          <td>12</td>\n"
         "                          </tr>\n"
         "                          <tr>\n"
         "                          <td>c|d</td>\n"
         "                          <td></td>\n"
         "                          </tr>\n"
         "                          </table>\n"
         "  markdown:  | Item | Qty |\n"
         "             | --- | --- |\n"
         "             | a, b | 12 |\n"
         "             | c\\|d |  |\n"
         "  csv:       Item,Qty\n"
         "             \"a, b\",12\n"
         "             c|d,\n"
         "  json:      {\"tables\": [\n"
         "             {\"caption\": null, \"header_rows\": 1, \"header_columns\": 0,\n"
         "             \"rows\": [\n"
         "             [\"Item\", \"Qty\"],\n"
         "             [\"a, b\", \"12\"],\n"
         "             [\"c|d\", \"\"]],\n"
         "             \"joined\": []}\n"
         "             ]}\n"
         "\n"
         "A cell's lines are joined by <br> in Markdown, by a line break inside the\n"
         "quotes in CSV and by \\n in JSON. A joined cell has its text at its top-left\n"
         "position; JSON puts null in the positions it covers and lists it in\n"
         "\"joined\" as {\"row\", \"column\", \"rows\", \"columns\"} (counted from 0);\n"
         "Markdown writes such a table as HTML. Markdown, CSV and JSON are always\n"
         "UTF-8 and hold the text as drawn: Recode, UseLRaquo, UseNbspInSpaceCells\n"
         "and the caption settings are for HTML alone.\n"
         "\n"
         "Exit codes: 0 done; 1 usage; 2, 3, 4 the source, destination or settings\n"
         "file cannot be opened; 5 settings rejected; 6 line too long; 7 too many\n"
         "lines; 8 no table; 9 too many cells; 10 too many tables; 11 too many filler\n"
         "cells; 12 write failed; 13, 14 closing failed; 15 out of memory; 16 source\n"
         "and destination are one file; 17 the source or settings file cannot be read,\n"
         "or the source got shorter during the run; 18 the source is no text (a PDF,\n"
         "an archive, a program or an image).\n";
}

// A literal ending in a newline, as helpText does, so it can be written out as it is.
std::string_view versionText() { return "boxlift 1.2\n"; }

}  // namespace boxlift
