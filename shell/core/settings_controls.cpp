/*
 * Lists the twenty conversion settings as one fixed table. Each entry pairs a settings-file key
 * with the window control that edits it, the kind of value it holds and the value used when the
 * file lacks the key. The table is built on the first call and the same array is returned after
 * that.
 */
#include "settings_controls.h"

#include "codepage.h"

namespace boxliftpad {

namespace {

// "{Табл. }" as its code page 866 bytes, kept in that form because that is
// how the value stands in the settings file.
QString defaultTextCaption()
{
    // sizeof counts the literal's terminating NUL, so one is taken off to keep that NUL out of the
    // value.
    static const char bytes[] = "\x7B\x92\xA0\xA1\xAB\x2E\x20\x7D";
    return decodeCp1251(QByteArray(bytes, sizeof bytes - 1));
}

} // namespace

const std::array<SettingControl, 20> &settingControls()
{
    using K = SettingKind;
    // Number fallbacks are digits only and Flag fallbacks are "Y". The Recode fallback "1" is the
    // second entry of kCodePageNames, "WIN". Each key appears once, and each control name is used
    // by one entry only.
    static const std::array<SettingControl, 20> controls = {{
        {QStringLiteral("UpTH"), QStringLiteral("sEdit9"), K::Number, QStringLiteral("1")},
        {QStringLiteral("LeftTH"), QStringLiteral("sEdit10"), K::Number, QStringLiteral("0")},
        {QStringLiteral("AttributesTH"), QStringLiteral("sEdit11"), K::Text, QStringLiteral("{}")},
        {QStringLiteral("FirstTagsInTH"), QStringLiteral("sEdit12"), K::Text, QStringLiteral("{}")},
        {QStringLiteral("LastTagsInTH"), QStringLiteral("sEdit13"), K::Text, QStringLiteral("{}")},
        {QStringLiteral("AttributesTable"), QStringLiteral("sEdit1"), K::Text,
         QStringLiteral("{align=\"center\" border=\"1\"}")},
        {QStringLiteral("AttributesTR"), QStringLiteral("sEdit8"), K::Text,
         QStringLiteral("2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"}")},
        {QStringLiteral("AttributesTD"), QStringLiteral("sEdit14"), K::Text,
         QStringLiteral("{align=\"center\"}")},
        {QStringLiteral("FirstTagsInTD"), QStringLiteral("sEdit15"), K::Text, QStringLiteral("{}")},
        {QStringLiteral("LastTagsInTD"), QStringLiteral("sEdit16"), K::Text, QStringLiteral("{}")},
        {QStringLiteral("UseCaption"), QStringLiteral("sCheckBox2"), K::Flag, QStringLiteral("Y")},
        {QStringLiteral("FirstCaptionNum"), QStringLiteral("sEdit7"), K::Number, QStringLiteral("1")},
        {QStringLiteral("TextCaption"), QStringLiteral("sEdit6"), K::Cp866Text, defaultTextCaption()},
        {QStringLiteral("AttributesCaption"), QStringLiteral("sEdit4"), K::Text,
         QStringLiteral("{align=\"bottom\"}")},
        {QStringLiteral("FirstTagsInCaption"), QStringLiteral("sEdit3"), K::Text, QStringLiteral("{<i>}")},
        {QStringLiteral("LastTagsInCaption"), QStringLiteral("sEdit5"), K::Text, QStringLiteral("{</i>}")},
        {QStringLiteral("DelSpaceInCells"), QStringLiteral("sCheckBox3"), K::Flag, QStringLiteral("Y")},
        {QStringLiteral("UseNbspInSpaceCells"), QStringLiteral("sCheckBox4"), K::Flag, QStringLiteral("Y")},
        {QStringLiteral("UseLRaquo"), QStringLiteral("sCheckBox1"), K::Flag, QStringLiteral("Y")},
        {QStringLiteral("Recode"), QStringLiteral("sComboBox1"), K::CodePage, QStringLiteral("1")},
    }};
    // The array is a function-local static, so the reference stays valid after the call and
    // callers may keep it.
    return controls;
}

} // namespace boxliftpad
