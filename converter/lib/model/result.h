// The outcome of the converter's run and of each of its passes. The values
// are the process exit codes, so a pass's failure is handed up unchanged and
// only the run driver turns it into a message.
#pragma once

namespace boxlift {

enum class Result : int {
  kOk = 0,
  kSyntax = 1,
  kSourceOpen = 2,
  kDestinationOpen = 3,
  kSettingsOpen = 4,
  kSettingsRejected = 5,
  kStringTooLong = 6,
  kTooManyStrings = 7,
  kTableNotFound = 8,
  kTooManyCells = 9,
  kTooManyTables = 10,
  kTooManySpaceCells = 11,
  kWriteFailed = 12,
  kSourceClose = 13,
  kDestinationClose = 14,
  kOutOfMemory = 15,
  kSameFile = 16,
  kReadFailed = 17,
  kNotText = 18,
};

inline int exitCode(Result r) { return static_cast<int>(r); }

}  // namespace boxlift
