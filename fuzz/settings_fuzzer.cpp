// Feeds arbitrary bytes to the settings reader: it must reject or accept
// them with a message, never read out of bounds or loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "file_access.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boxlift::MemorySource file(std::string(reinterpret_cast<const char*>(data), size));
  boxlift::ConverterSettings settings;
  boxlift::SettingsError error;
  const boxlift::Result result = boxlift::readSettings(file, settings, error);
  if (result == boxlift::Result::kOk) {
    // Every list must yield its entries from inside the pool.
    for (uint32_t offset : {settings.AttributesTR, settings.AttributesTH, settings.LastTagsInTD}) {
      for (uint32_t k = 0; k < 300; k += 37) (void)settings.listEntry(offset, k);
    }
    (void)settings.text(settings.TextCaption);
  } else if (boxlift::settingsMessage(error).empty()) {
    __builtin_trap();  // a rejection always says why
  }
  return 0;
}
