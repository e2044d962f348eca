// The converter's run: command line, files, settings and the four passes,
// with every failure turned into its message and exit code.
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "cell_finder.h"
#include "file_access.h"
#include "line_index.h"

namespace boxlift {

// Exit codes of a run.
enum ExitCode : int {
  kExitOk = 0,
  kExitSyntax = 1,
  kExitSourceOpen = 2,
  kExitDestinationOpen = 3,
  kExitSettingsOpen = 4,
  kExitSettingsRejected = 5,
  kExitStringTooLong = 6,
  kExitTooManyStrings = 7,
  kExitTableNotFound = 8,
  kExitTooManyCells = 9,
  kExitTooManyTables = 10,
  kExitTooManySpaceCells = 11,
  kExitWriteFailed = 12,
  kExitSourceClose = 13,
  kExitDestinationClose = 14,
  kExitOutOfMemory = 15,
  kExitSameFile = 16,
  kExitReadFailed = 17,
};

// What a run needs from the process it runs in.
struct RunEnvironment {
  Console& console;
  // Full path of the running executable; empty when it cannot be had.
  std::string executablePath;
  // Called once before an error stop ends the run.
  void (*waitForKey)() = nullptr;
};

// The settings name a bracketed "[name]" stands for: `name` in the directory
// of `executablePath`. Returns false when the result would not fit in 255
// characters; names without brackets come back unchanged.
bool resolveSettingsName(const std::string& name, const std::string& executablePath, std::string& resolved);

// The line index and the cell table of a run, reserved at their full
// capacity when made.
struct RunTables {
  RunTables();
  LineIndex index;
  CellTable cells;
};

// Reads the settings and runs the four passes from `source` into
// `destination`. Returns kExitOk, or the exit code of the first failure
// after printing its message (without the key prompt; the settings reader's
// messages carry their own). A read that fails in the settings file or the
// source gives kExitReadFailed with no message, since only the caller knows
// the files' names; after a pass its label has been printed again.
int convertFiles(ByteSource& settingsFile, ByteSource& source, ByteSink& destination, Console& console,
                 RunTables& tables);

// Runs one conversion for the arguments after the program name and returns
// the exit code. Error stops have printed their message and waited for a key.
int runConverter(const std::vector<std::string>& arguments, RunEnvironment& environment);

// The full path of this process's executable, as the platform reports it.
std::string currentExecutablePath();

// Prints the out-of-memory message, keeps or drops the destination's output
// as an error stop in the middle of the run would, waits for a key and ends
// the process with exit code 15, all without allocating. Installed as the
// allocation failure handler.
[[noreturn]] void outOfMemoryStop();

}  // namespace boxlift
