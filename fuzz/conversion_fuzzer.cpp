// Runs the whole conversion on arbitrary bytes. The first byte chooses what
// the rest is: bit 0 clear, the source text under fixed valid settings; set,
// the settings file for a fixed source. Bits 1 and 2 choose how the source
// is read (detected, CP866, CP437, UTF-8) and bit 3 UTF-8 output. The second
// byte limits how much the destination accepts, so write failures are
// exercised too. With bit 4 set, a third byte makes the varied file fail to
// read from that fraction of its length on: the run must then never succeed
// or blame the bytes it did read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console.h"
#include "file_access.h"
#include "conversion.h"

namespace {

const char kSettings[] =
    "UpTH=1\r\nLeftTH=1\r\nAttributesTH=2 {a} {b}\r\nFirstTagsInTH={<b>}\r\nLastTagsInTH={</b>}\r\n"
    "AttributesTable={border=\"1\"}\r\nAttributesTR=2 {x} {y}\r\nAttributesTD={align=\"center\"}\r\n"
    "FirstTagsInTD={}\r\nLastTagsInTD={}\r\nUseCaption=Y\r\nFirstCaptionNum=1\r\nTextCaption={\x92\xA0\xA1\xAB. \"q\" }\r\n"
    "AttributesCaption={}\r\nFirstTagsInCaption={<i>}\r\nLastTagsInCaption={</i>}\r\nDelSpaceInCells=Y\r\n"
    "UseNbspInSpaceCells=Y\r\nUseLRaquo=Y\r\nRecode=2\r\n";

const char kSource[] =
    "\xDA\xC4\xC4\xC2\xC4\xC4\xBF\r\n\xB3\xA0\"\xB3<&\xB3\r\n\xC3\xC4\xC4\xC5\xC4\xC4\xB4\r\n"
    "\xB3\t\xB3  \xB3\r\n\xC0\xC4\xC4\xC1\xC4\xC4\xD9\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool settingsMode = (data[0] & 1) != 0;
  const auto from = static_cast<boxlift::SourceEncoding>((data[0] >> 1) & 3);
  const uint64_t capacity = data[1] == 255 ? UINT64_MAX : uint64_t{data[1]} * 64;
  const bool readFails = (data[0] & 16) != 0;
  const size_t skip = readFails ? 3 : 2;
  if (size < skip) return 0;
  std::string payload(reinterpret_cast<const char*>(data + skip), size - skip);
  const uint64_t failAt = readFails ? payload.size() * uint64_t{data[2]} / 255 : UINT64_MAX;

  std::string fixedSettings(kSettings, sizeof kSettings - 1);
  if ((data[0] & 8) != 0) fixedSettings += "Recode=3\r\n";
  boxlift::MemorySource settings(settingsMode ? payload : fixedSettings, settingsMode ? failAt : UINT64_MAX);
  boxlift::MemorySource source(settingsMode ? std::string(kSource, sizeof kSource - 1) : payload,
                               settingsMode ? UINT64_MAX : failAt);
  boxlift::MemorySink destination(capacity);
  boxlift::StringConsole console;
  boxlift::RunTables tables;
  const boxlift::Result code = boxlift::convertFiles(settings, source, destination, console, tables, from);
  if (boxlift::exitCode(code) < 0 || code > boxlift::Result::kReadFailed) __builtin_trap();
  if (failAt < payload.size()) {
    // Only a stop before the failing read was reached may name another cause.
    using boxlift::Result;
    const bool allowed = code == Result::kReadFailed ||
                         (settingsMode ? code == Result::kSettingsRejected
                                       : code == Result::kStringTooLong || code == Result::kTooManyStrings);
    if (!allowed) __builtin_trap();
  }
  return 0;
}
