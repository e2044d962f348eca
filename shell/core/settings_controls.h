#pragma once

#include <QString>

#include <array>

namespace boxliftpad {

// How a conversion setting is shown in the window and written to the file.
enum class SettingKind {
    Number,    // number field: the field's text; read back as a whole number
    Text,      // text field: its text as it stands
    Cp866Text, // text field whose value is stored as code page 866 bytes
    Flag,      // check box: "Y" when checked, "N" otherwise
    CodePage,  // drop-down "ALT"/"WIN"/"KOI": "0"/"1"/"2"
};

struct SettingControl {
    QString key;      // settings-file key
    QString control;  // the window's control that edits it
    SettingKind kind;
    // The value used when the file lacks the key, as the INI layer would
    // read it; restoring the defaults puts the same values in.
    QString fallback;
};

// The twenty conversion settings in the order they are written, read,
// checked before saving and restored.
const std::array<SettingControl, 20> &settingControls();

// Drop-down texts for the code page choices 0, 1 and 2.
inline const std::array<QString, 3> kCodePageNames = {
    QStringLiteral("ALT"), QStringLiteral("WIN"), QStringLiteral("KOI")};

} // namespace boxliftpad
