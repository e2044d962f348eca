#pragma once

#include <QString>

#include <array>
#include <optional>

namespace boxliftpad {

// How a conversion setting is shown in the window and kept in the file.
enum class SettingKind {
    Number,  // number field with arrows; the field's text, read back as a whole number
    Text,    // text field; its text as it stands, in Windows-1251
    Caption, // text field whose value the file holds in code page 866
    Flag,    // check box; "Y" when checked, "N" otherwise
    Output,  // drop-down of the output encodings; the encoding's number
};

// One conversion setting: everything the window, the settings file and the
// tests need to know about it. The control that edits it is named by its key.
struct SettingRow {
    QString key;      // settings-file key, also the control's object name
    int page;         // 1 to 4: the tabbed page it stands on
    QString label;    // label before the control; a check box's own caption
    SettingKind kind;
    QString defaultValue; // as the file holds it; used for a missing key and by "restore defaults"
    QString hint;         // pop-up hint, in the hint markup
};

// The twenty settings in the one order in which they stand on their pages,
// are read, checked before saving, written and restored.
const std::array<SettingRow, 20> &conversionSettings();

// Why the settings file cannot take a setting's text as it stands, in words
// that end the sentence "Поле «...» заполнено неверно: "; empty when it can.
// A blank text field is no fault here (saving refuses it on its own), and
// neither is a drop-down text that names no encoding (it writes no line); a
// blank number field is, since it never starts blank.
QString settingValueProblem(const SettingRow &setting, const QString &text);

// The largest number a number setting holds: the converter reads every
// number up to it as written, while the next one up means "not given".
inline constexpr qint64 kMaxSettingNumber = 4294967294;
// The largest table number the converter's --table option takes (nine
// digits).
inline constexpr qint64 kMaxTableNumber = 999999999;

// A number field's text as a number: digits only, at most max; nullopt for
// any other text, a blank one included.
std::optional<qint64> fieldNumber(const QString &text, qint64 max);
// Why a number field's text is not a number the converter reads as it
// stands, in words that end the sentence "Поле «...» заполнено неверно: ";
// empty when it is. A blank text is wrong unless blankAllowed.
QString numberProblem(const QString &text, qint64 max, bool blankAllowed);

// Whether the converter uses a setting when it writes the format (a
// formatChoices() value, "" for HTML). Markdown, CSV and JSON carry the
// cells' text as drawn, in UTF-8: they take the header rows and columns and
// the trimming of cells, and leave the rest, which dresses HTML.
bool settingUsedBy(const SettingRow &setting, const QString &format);

// Captions of the four settings pages.
const std::array<QString, 4> &settingsPageCaptions();

// Drop-down texts of the output encodings, indexed by the number the file
// holds for them.
inline const std::array<QString, 4> kOutputEncodings = {
    QStringLiteral("ALT"), QStringLiteral("WIN"), QStringLiteral("KOI"), QStringLiteral("UTF-8")};

// The settings file that the defaults make: the twenty lines, CR LF after
// each, the caption in code page 866.
QByteArray defaultSettingsFileBytes();

} // namespace boxliftpad
