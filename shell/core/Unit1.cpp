/*
 * The main window of a shell around the converter program. It keeps the three file fields, the
 * width and the skin in a config file in the executable's folder. Through the table that
 * settingControls() returns, it loads the settings file's keys into controls and writes them back.
 * It then starts the converter on the settings, source and destination files. FormCreate sets
 * AppDir and then runs LoadConfig. Setting the settings field there can load the settings file
 * through sFilenameEdit3Change, and LoadConfig then loads that file itself as well. FormClose
 * saves the config.
 */
#include "Unit1.h"

#include "codepage.h"
#include "filesys.h"
#include "inifile.h"
#include "linelist.h"
#include "settings_controls.h"
#include "shell_error.h"
#include "texts.h"

#include <algorithm>

namespace boxliftpad {

namespace {

// The three file fields, by control name; every read and write of a path goes through window_ with
// these.
const QString kSourceField = QStringLiteral("sFilenameEdit1");
const QString kDestinationField = QStringLiteral("sFilenameEdit2");
const QString kSettingsField = QStringLiteral("sFilenameEdit3");

// Sections of the program's own config file; LoadConfig and SaveConfig use the same keys under
// them.
const QString kFolders = QStringLiteral("FOLDERS");
const QString kDimensions = QStringLiteral("DIMENSIONS");
const QString kView = QStringLiteral("VIEW");

// The settings file's keys all belong to the section with the empty name,
// whose header line the wrapper puts on top of the file.
const QString kSettingsSection;

// A Flag is written as one of these. On reading, only an exact "Y" checks the box, so "y" or any
// other value leaves it unchecked.
const QString kYes = QStringLiteral("Y");
const QString kNo = QStringLiteral("N");

// The page that holds the about view; sPageControl1Change ignores every other page.
constexpr int kAboutPageIndex = 4;

// The caption value passes through the INI layer as Windows-1251 text but is
// code page 866 on disk: it is carried as the characters its 866 bytes have
// in Windows-1251.
QString captionFromFile(const QString &value) { return decodeCp866(encodeCp1251(value)); }
// The inverse of captionFromFile: the text becomes 866 bytes, carried as their Windows-1251
// characters, so the INI layer writes those bytes to disk.
QString captionToFile(const QString &text) { return decodeCp1251(encodeCp866(text)); }

// Puts one setting's value, as the file holds it, into its control.
void applySetting(MainWindowOps &window, const SettingControl &setting, const QString &value)
{
    // The kind picks how file text becomes control state; a Cp866Text value is recoded so the
    // control shows the caption's own characters.
    switch (setting.kind) {
    case SettingKind::Number:
        window.setNumber(setting.control, strToInt(value));
        break;
    case SettingKind::Text:
        window.setText(setting.control, value);
        break;
    case SettingKind::Cp866Text:
        window.setText(setting.control, captionFromFile(value));
        break;
    case SettingKind::Flag:
        window.setChecked(setting.control, value == kYes);
        break;
    case SettingKind::CodePage: {
        // Numbers that name no code page leave the drop-down as it is.
        const int choice = strToInt(value);
        // A value below 0, or at or above kCodePageNames.size(), is ignored. Any other value shows
        // the name at that index, which WriteInConfig maps back to the same number.
        if (choice >= 0 && choice < int(kCodePageNames.size()))
            window.setText(setting.control, kCodePageNames[size_t(choice)]);
        break;
    }
    }
}

bool isInitialised(const MainWindowOps &window, const SettingControl &setting)
{
    // A check box counts as set once it has any state, unchecked included; any other control needs
    // non-blank text.
    if (setting.kind == SettingKind::Flag)
        return window.checkState(setting.control) != CheckState::Unset;
    return !isBlank(window.text(setting.control));
}

} // namespace

// AppDir is filled in FormCreate, so this path is only right after that has run.
QString TForm1::configFileName() const { return AppDir + texts::kConfigFileName; }

void TForm1::showMessage(const QString &text) { window_.ShowBoxMessage(text, texts::kBoxCaption); }

void TForm1::loadAboutPage()
{
    aboutView_.navigate(texts::kAboutPageAddress);
    // Runs the event loop until the view reports at least loaded; the ready state is the loop's
    // only exit.
    do {
        window_.processEvents();
    } while (aboutView_.readyState() < kReadyStateLoaded);
}

void TForm1::FormCreate()
{
    window_.setAcceptDrops(true);
    // AppDir must come first: the skins folder, the config path and the default settings path all
    // build on it.
    AppDir = extractFilePath(window_.executablePath());
    const QString skins = AppDir + texts::kSkinsDirName;
    // With no skins folder, the executable's own folder is used.
    window_.setSkinDirectory(directoryExists(skins) ? skins : AppDir);
    loadAboutPage();
    LoadConfig();
}

void TForm1::FormClose() { SaveConfig(); }

void TForm1::FormDestroy()
{
    aboutView_.release();
    window_.setAcceptDrops(false);
}

void TForm1::WMDropFiles(const QStringList &files)
{
    // Only the first file of a drop is taken.
    if (!files.isEmpty())
        window_.setText(kSourceField, files.first());
}

void TForm1::sButton3Click()
{
    // Puts every control back to the fallback that LoadConfigDefaultIni also uses for a missing
    // key; no file is read or written.
    for (const SettingControl &setting : settingControls())
        applySetting(window_, setting, setting.fallback);
}

void TForm1::LoadConfig()
{
    const IniFile config(configFileName());
    window_.setText(kSourceField, config.readString(kFolders, QStringLiteral("FileNameTable"), QString()));
    window_.setText(kDestinationField, config.readString(kFolders, QStringLiteral("FileNameHtml"), QString()));
    // Changing this field's text runs sFilenameEdit3Change, which loads the
    // settings file it names.
    window_.setText(kSettingsField, config.readString(kFolders, QStringLiteral("FileNameIni"),
                                                      AppDir + texts::kDefaultSettingsFileName));
    const int width = config.readInteger(kDimensions, QStringLiteral("Width"), texts::kMinWidth);
    // A stored width below the minimum, or a missing one, gives texts::kMinWidth.
    window_.setWidth(std::max(width, texts::kMinWidth));
    window_.setSkinName(config.readString(kView, QStringLiteral("SkinName"), texts::kDefaultSkinName));
    // Taken back from the field, so FileNameIni holds exactly what the field now shows.
    FileNameIni = window_.text(kSettingsField);
    if (fileExists(FileNameIni))
        LoadConfigDefaultIni(FileNameIni);
}

void TForm1::SaveConfig()
{
    IniFile config(configFileName());
    config.writeString(kFolders, QStringLiteral("FileNameTable"), window_.text(kSourceField));
    config.writeString(kFolders, QStringLiteral("FileNameHtml"), window_.text(kDestinationField));
    config.writeString(kFolders, QStringLiteral("FileNameIni"), window_.text(kSettingsField));
    config.writeInteger(kDimensions, QStringLiteral("Width"), window_.width());
    config.writeString(kView, QStringLiteral("SkinName"), window_.skinName());
}

void TForm1::LoadConfigDefaultIni(const QString &FNini)
{
    if (!fileExists(FNini))
        return;
    withHeaderLine(FNini, [&] {
        const IniFile ini(FNini);
        // Each control is set before the next key is read, so a value that
        // stops the load leaves the earlier controls with their new values.
        for (const SettingControl &setting : settingControls())
            applySetting(window_, setting, ini.readString(kSettingsSection, setting.key, setting.fallback));
    });
    // Clears the missing-file colour that sFilenameEdit3Change may have set.
    window_.setSettingsFieldColor(FieldColor::Normal);
}

void TForm1::SaveConfigDefaultIni(const QString &FNini)
{
    for (const SettingControl &setting : settingControls()) {
        // Nothing is written while any control is unfilled, so a saved file never lacks a key from
        // the table.
        if (!isInitialised(window_, setting)) {
            showMessage(texts::kUninitialisedFields);
            return;
        }
    }
    // An existing file is written in place, keeping its header line, and there is no notice or
    // colour change.
    if (fileExists(FNini)) {
        withHeaderLine(FNini, [&] { WriteInConfig(FNini); });
        return;
    }
    showMessage(texts::kSettingsFileWillBeCreated);
    // Writing into a missing file creates it with the header line on top.
    withHeaderLineRemoved(FNini, [&] { WriteInConfig(FNini); });
    // Only here, once the file has been made, does the field return to its normal colour.
    window_.setSettingsFieldColor(FieldColor::Normal);
}

void TForm1::WriteInConfig(const QString &FNini)
{
    IniFile ini(FNini);
    for (const SettingControl &setting : settingControls()) {
        switch (setting.kind) {
        case SettingKind::Number:
        case SettingKind::Text:
            // Number and Text controls are stored as their text, unchanged.
            ini.writeString(kSettingsSection, setting.key, window_.text(setting.control));
            break;
        case SettingKind::Cp866Text:
            ini.writeString(kSettingsSection, setting.key, captionToFile(window_.text(setting.control)));
            break;
        case SettingKind::Flag:
            ini.writeString(kSettingsSection, setting.key,
                            window_.checkState(setting.control) == CheckState::Checked ? kYes : kNo);
            break;
        case SettingKind::CodePage: {
            // A text that names no code page exactly writes no line at all.
            const auto it = std::find(kCodePageNames.begin(), kCodePageNames.end(),
                                      window_.text(setting.control));
            if (it != kCodePageNames.end())
                ini.writeString(kSettingsSection, setting.key,
                                QString::number(it - kCodePageNames.begin()));
            break;
        }
        }
    }
}

void TForm1::sFilenameEdit3Change()
{
    // Follows the field on every change, so sButton2Click saves to the file the field names now.
    FileNameIni = window_.text(kSettingsField);
    if (fileExists(FileNameIni))
        LoadConfigDefaultIni(FileNameIni);
    else
        window_.setSettingsFieldColor(FieldColor::MissingFile);
}

void TForm1::sButton2Click() { SaveConfigDefaultIni(FileNameIni); }

void TForm1::sButton1Click()
{
    FileNameTable = window_.text(kSourceField);
    FileNameHtml = window_.text(kDestinationField);
    FileNameIni = window_.text(kSettingsField);

    // Checks run in order: settings name, settings file, source name, source file. The first
    // failure shows its message and stops, and only the destination may be left blank.
    if (isBlank(FileNameIni))
        return showMessage(texts::kNoSettingsFileName);
    if (!fileExists(FileNameIni))
        return showMessage(texts::kSettingsFileMissing + FileNameIni + u'"');
    if (isBlank(FileNameTable))
        return showMessage(texts::kNoSourceFileName);
    if (!fileExists(FileNameTable))
        return showMessage(texts::kSourceFileMissing + FileNameTable + u'"');
    if (isBlank(FileNameHtml)) {
        // A blank destination takes the source's name with ".html" (report.txt gives report.html).
        // It is put back in the field, so SaveConfig stores it.
        FileNameHtml = changeFileExt(FileNameTable, QStringLiteral(".html"));
        window_.setText(kDestinationField, FileNameHtml);
    }
    // The settings file, the source and the destination, each one argument.
    ShellExecuteMy(0, QString(), texts::kConverterFileName, {FileNameIni, FileNameTable, FileNameHtml},
                   QString(), 1);
}

void TForm1::ShellExecuteMy(quintptr AWnd, const QString &AOperation, const QString &AFileName,
                            const QStringList &AParameters, const QString &ADirectory, int AShowCmd)
{
    const LaunchResult result =
        launcher_.execute({AWnd, AOperation, AFileName, AParameters, ADirectory, AShowCmd});
    // A failed launch throws ShellError with the system's code and text and starts nothing.
    if (!result.ok())
        throw ShellError(QStringLiteral("System Error.  Code: %1.\r\n%2%3")
                             .arg(QString::number(result.errorCode), result.errorText, QString()));
}

void TForm1::sPageControl1Change()
{
    if (window_.activePageIndex() != kAboutPageIndex)
        return;
    // The page is loaded again only if it has not reached the loaded state yet.
    if (aboutView_.readyState() < kReadyStateLoaded)
        loadAboutPage();
    if (aboutView_.hasDocument())
        aboutView_.activateInPlace();
}

// Each completed navigation hides the body's border.
void TForm1::sWebBrowser1NavigateComplete2() { SetBrowserBorder(false); }

void TForm1::SetBrowserBorder(bool Show)
{
    // Does nothing until the document has a body; with Show false the style becomes "none".
    if (aboutView_.hasHtmlBody())
        aboutView_.setBodyBorderStyle(Show ? QString() : QStringLiteral("none"));
}

} // namespace boxliftpad
