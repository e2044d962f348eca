// The converter's command line: options first, then the file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"
#include "conversion.h"

namespace boxlift {

// The file name that stands for standard input (as the source) or standard
// output (as the destination).
inline constexpr std::string_view kStandardStream = "-";

struct CommandLine {
  enum Action { kConvert, kHelp, kVersion, kUsageError };
  Action action = kConvert;
  SourceEncoding from = SourceEncoding::kAuto;
  // --rows=; without it the run chooses by the source's encoding.
  std::optional<RowsMode> rows;
  Borders borders = Borders::kDefault;
  bool noLimits = false;  // --no-limits: no fixed capacities for CP866 and CP437 either
  // --no-wait: an error stop ends without waiting for a key.
  bool noWait = false;
  // -q, --quiet: warnings and errors alone, on the error stream; no key wait.
  bool quiet = false;
  // --controls=: unset leaves it to the source's encoding.
  std::optional<ControlCharacters> controls;
  // The output: format (from --to, else the destination's extension),
  // --page, --table and --spans.
  OutputOptions output;
  std::vector<std::string> files;  // what follows the options
  std::string error;               // kUsageError: what was wrong
};

// Splits the arguments after the program name. Options are recognised up to
// the first argument that is not one, or up to "--"; "-" alone is a file
// name. --help wins over --version, and both over converting; an unknown
// option or value, and an option the output format has no use for, are
// usage errors.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The format a destination's name asks for: .md and .markdown Markdown,
// .csv CSV, .json JSON (in any case), anything else HTML.
OutputFormat formatForName(std::string_view name);

// The text --help prints.
std::string_view helpText();

// The text --version prints.
std::string_view versionText();

}  // namespace boxlift
