#pragma once

// The converter's own settings reader, behind a header that shares no names
// with the shell's, so a test can ask how the converter reads a file the
// shell wrote.

#include <cstdint>
#include <map>
#include <string>

namespace boxliftpad::testing {

// The number settings the converter reads from a settings file's bytes, by
// key; empty when it rejects the file.
std::map<std::string, uint32_t> converterNumbers(const std::string &bytes);

} // namespace boxliftpad::testing
