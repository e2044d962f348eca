// The converter's run: command line, files, settings and the four passes,
// with every failure turned into its message and exit code.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "border_warnings.h"
#include "console.h"
#include "conversion.h"
#include "cell_finder.h"
#include "cell_text.h"
#include "file_access.h"
#include "html_writer.h"
#include "line_index.h"
#include "pipe_tables.h"
#include "records.h"
#include "spaced_tables.h"
#include "result.h"
#include "settings.h"
#include "settings_lookup.h"
#include "table_model.h"
#include "text_encoding.h"

namespace boxlift {

// What a run needs from the process it runs in.
struct RunEnvironment {
  // Where the banner, progress and messages go: standard output, or
  // standardError when the HTML itself goes to standard output.
  Console& console;
  // Full path of the running executable; empty when it cannot be had.
  std::string executablePath;
  // Called once before an error stop ends the run.
  void (*waitForKey)() = nullptr;
  Console* standardError = nullptr;
  // The user's configuration folder; empty when there is none.
  std::string configHome;
  // Error stops end without the key wait (BOXLIFT_NO_WAIT, like --no-wait).
  bool noWait = false;
};

// Runs one conversion for the arguments after the program name and returns
// the exit code. Error stops have printed their message and waited for a key.
int runConverter(const std::vector<std::string>& arguments, RunEnvironment& environment);

// A file name as messages show it: control characters (which could drive
// the terminal) written as \xHH.
std::string shownName(std::string_view name);

// True when the environment variable BOXLIFT_NO_WAIT asks error stops not
// to wait for a key: set, not empty and not "0".
bool noWaitRequested(const char* value);

// The full path of this process's executable, as the platform reports it.
std::string currentExecutablePath();

// Prints the out-of-memory message, keeps or drops the destination's output
// as an error stop in the middle of the run would, waits for a key and ends
// the process with exit code 15, all without allocating. Installed as the
// allocation failure handler.
[[noreturn]] void outOfMemoryStop();

}  // namespace boxlift
