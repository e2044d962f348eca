/*
 * Parses settings bytes with the converter's own reader and returns its UpTH, LeftTH and
 * FirstCaptionNum by key, or an empty map when readSettings returns anything but kOk.
 */
#include "converter_reading.h"

#include "file_access.h"
#include "settings.h"

#include <memory>

namespace boxliftpad::testing {

std::map<std::string, uint32_t> converterNumbers(const std::string &bytes)
{
    boxlift::MemorySource source(bytes);
    auto settings = std::make_unique<boxlift::ConverterSettings>();
    boxlift::SettingsError error;
    if (boxlift::readSettings(source, *settings, error) != boxlift::Result::kOk)
        return {};
    return {{"UpTH", settings->UpTH},
            {"LeftTH", settings->LeftTH},
            {"FirstCaptionNum", settings->FirstCaptionNum}};
}

} // namespace boxliftpad::testing
