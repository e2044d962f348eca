#include "shell_controller.h"

#include "codepage.h"
#include "filesys.h"
#include "inifile.h"
#include "settings_document.h"
#include "settings_table.h"
#include "shell_error.h"
#include "texts.h"

#include <QDir>

#include <algorithm>

namespace boxliftpad {

namespace {

const QString kFolders = QStringLiteral("FOLDERS");
const QString kDimensions = QStringLiteral("DIMENSIONS");
const QString kView = QStringLiteral("VIEW");

const QString kYes = QStringLiteral("Y");
const QString kNo = QStringLiteral("N");

// The caption's value is code page 866 on disk, while the file as a whole is
// read and written as Windows-1251: in the document it stands as the
// characters its 866 bytes have in Windows-1251.
QString captionFromFile(const QString &value) { return decodeCp866(encodeCp1251(value)); }
QString captionToFile(const QString &text) { return decodeCp1251(encodeCp866(text)); }

// Puts one setting's value, as the file holds it, into its control.
void showValue(MainWindowOps &window, const SettingRow &setting, const QString &value)
{
    switch (setting.kind) {
    case SettingKind::Number:
        window.setNumber(setting.key, strToInt(value));
        break;
    case SettingKind::Text:
        window.setText(setting.key, value);
        break;
    case SettingKind::Caption:
        window.setText(setting.key, captionFromFile(value));
        break;
    case SettingKind::Flag:
        window.setChecked(setting.key, value == kYes);
        break;
    case SettingKind::Output: {
        // Numbers that name no encoding leave the drop-down as it is.
        const int choice = strToInt(value);
        if (choice >= 0 && choice < int(kOutputEncodings.size()))
            window.setText(setting.key, kOutputEncodings[size_t(choice)]);
        break;
    }
    }
}

// The value the file gets for one setting's control, or nullopt when it
// gets no line: a drop-down text that names no encoding exactly.
std::optional<QString> fileValue(const MainWindowOps &window, const SettingRow &setting)
{
    switch (setting.kind) {
    case SettingKind::Number:
    case SettingKind::Text:
        return window.text(setting.key);
    case SettingKind::Caption:
        return captionToFile(window.text(setting.key));
    case SettingKind::Flag:
        return window.checkState(setting.key) == CheckState::Checked ? kYes : kNo;
    case SettingKind::Output: {
        const auto it = std::find(kOutputEncodings.begin(), kOutputEncodings.end(), window.text(setting.key));
        if (it == kOutputEncodings.end())
            return std::nullopt;
        return QString::number(it - kOutputEncodings.begin());
    }
    }
    return std::nullopt;
}

bool isInitialised(const MainWindowOps &window, const SettingRow &setting)
{
    if (setting.kind == SettingKind::Flag)
        return window.checkState(setting.key) != CheckState::Unset;
    return !isBlank(window.text(setting.key));
}

// A label as the user reads it: without its colon, one "&" for each "&&".
QString shownLabel(const QString &label)
{
    QString shown = label;
    if (shown.endsWith(u':'))
        shown.chop(1);
    return shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

void ShellController::showMessage(const QString &text) { window_.showMessage(text, texts::kBoxCaption); }

void ShellController::loadAboutPage()
{
    aboutView_.navigate(texts::kAboutPageAddress);
    do {
        window_.processEvents();
    } while (!aboutView_.isLoaded());
}

void ShellController::start()
{
    window_.setAcceptDrops(true);
    appDir_ = extractFilePath(window_.executablePath());
    const QString skins = appDir_ + texts::kSkinsDirName;
    window_.setSkinDirectory(directoryExists(skins) ? skins : appDir_);
    loadAboutPage();
    files_ = locateShellFiles(appDir_);
    if (!files_.portable)
        moveUserFiles(oldUserConfigFolder(), files_.folder);
    provideDefaultSettings(files_, installedDefaultSettings(appDir_));
    loadShellConfig();
}

void ShellController::windowClosing() { saveShellConfig(); }

void ShellController::windowDestroyed()
{
    aboutView_.release();
    window_.setAcceptDrops(false);
}

void ShellController::filesDropped(const QStringList &files)
{
    // Only the first file of a drop is taken.
    if (!files.isEmpty())
        window_.setText(controls::kSourceFile, files.first());
}

void ShellController::restoreDefaults()
{
    for (const SettingRow &setting : conversionSettings())
        showValue(window_, setting, setting.defaultValue);
}

void ShellController::loadShellConfig()
{
    // An unreadable configuration gives the defaults, as a missing one does.
    const IniDocument config = readConfigFile(files_.configFile()).value_or(IniDocument());
    window_.setText(controls::kSourceFile, config.readString(kFolders, QStringLiteral("FileNameTable"), QString()));
    window_.setText(controls::kDestinationFile,
                    config.readString(kFolders, QStringLiteral("FileNameHtml"), QString()));
    // Changing this field's text runs settingsFileChanged, which loads the
    // settings file it names.
    window_.setText(controls::kSettingsFile, config.readString(kFolders, QStringLiteral("FileNameIni"),
                                                               files_.defaultSettingsFile()));
    const int width = config.readInteger(kDimensions, QStringLiteral("Width"), texts::kMinWidth);
    window_.setWidth(std::max(width, texts::kMinWidth));
    window_.setSkinName(config.readString(kView, QStringLiteral("SkinName"), texts::kDefaultSkinName));
    settingsFile = window_.text(controls::kSettingsFile);
}

void ShellController::saveShellConfig()
{
    const QString name = files_.configFile();
    // Lines and sections of the file that are not the shell's stay; a file
    // that cannot be read is not replaced by one that lost them.
    QString reason;
    std::optional<IniDocument> existing = readConfigFile(name, &reason);
    if (!existing)
        throw ShellError(texts::kCannotWriteFile.arg(name, reason));
    IniDocument &config = *existing;
    const struct {
        const QString &control;
        QString key;
        const QString &label;
    } fileNames[] = {
        {controls::kSourceFile, QStringLiteral("FileNameTable"), texts::kSourceFileLabel},
        {controls::kDestinationFile, QStringLiteral("FileNameHtml"), texts::kDestinationFileLabel},
        {controls::kSettingsFile, QStringLiteral("FileNameIni"), texts::kSettingsFileLabel},
    };
    for (const auto &field : fileNames) {
        const QString fileName = window_.text(field.control);
        // A line break would end the line early and the rest would read as
        // a line of its own: such a name keeps the file's previous one.
        if (hasControlCharacters(fileName))
            showMessage(texts::kFileNameNotRemembered.arg(shownLabel(field.label)));
        else
            config.writeString(kFolders, field.key, fileName);
    }
    config.writeInteger(kDimensions, QStringLiteral("Width"), window_.width());
    if (const QString skin = window_.skinName(); !hasControlCharacters(skin))
        config.writeString(kView, QStringLiteral("SkinName"), skin);
    if (!files_.portable && !directoryExists(files_.folder))
        QDir().mkpath(files_.folder);
    writeConfigFile(name, config);
}

void ShellController::loadSettings(const QString &fileName)
{
    // Only a settings text is read: a pipe or a device could keep the window
    // waiting for ever, a huge file fill the memory, and a program would only
    // fill the controls with defaults. The name is then shown as naming no
    // settings file, as while a name is being typed.
    if (!isLoadableSettingsText(fileName)) {
        window_.setSettingsFieldColor(FieldColor::MissingFile);
        return;
    }
    const SettingsDocument document = SettingsDocument::read(fileName);
    // Each control is set before the next value is taken, so a value that
    // stops the load leaves the earlier controls with their new values.
    for (const SettingRow &setting : conversionSettings())
        showValue(window_, setting, document.value(setting.key, setting.defaultValue));
    window_.setSettingsFieldColor(FieldColor::Normal);
}

bool ShellController::targetTakesSettings(const QString &fileName)
{
    QString refusal;
    switch (inspectSettingsTarget(fileName)) {
    case SettingsTarget::Missing:
    case SettingsTarget::Text:
        return true;
    case SettingsTarget::Folder:
        refusal = texts::kTargetIsFolder;
        break;
    case SettingsTarget::Executable:
        refusal = texts::kTargetIsExecutable;
        break;
    case SettingsTarget::Binary:
        refusal = texts::kTargetIsBinary;
        break;
    case SettingsTarget::Special:
        refusal = texts::kTargetIsSpecial;
        break;
    case SettingsTarget::TooLarge:
        refusal = texts::kTargetIsTooLarge;
        break;
    case SettingsTarget::OtherText:
        refusal = texts::kTargetIsOtherText;
        break;
    }
    showMessage(refusal.arg(fileName));
    return false;
}

bool ShellController::settingsFitTheirFile()
{
    for (const SettingRow &setting : conversionSettings()) {
        if (setting.kind != SettingKind::Text && setting.kind != SettingKind::Number
            && setting.kind != SettingKind::Caption)
            continue;
        const QString text = window_.text(setting.key);
        if (hasControlCharacters(text)) {
            showMessage(texts::kValueHasControlCharacters.arg(shownLabel(setting.label), setting.key));
            return false;
        }
        const bool caption = setting.kind == SettingKind::Caption;
        const QString outside = caption ? charactersOutsideCp866(text) : charactersOutsideCp1251(text);
        if (!outside.isEmpty()) {
            showMessage(texts::kValueDoesNotFit.arg(shownLabel(setting.label), setting.key,
                                                    caption ? QStringLiteral("CP866")
                                                            : QStringLiteral("Windows-1251"),
                                                    outside));
            return false;
        }
    }
    return true;
}

void ShellController::saveSettingsTo(const QString &fileName)
{
    for (const SettingRow &setting : conversionSettings()) {
        if (!isInitialised(window_, setting)) {
            showMessage(texts::kUninitialisedFields);
            return;
        }
    }
    if (!targetTakesSettings(fileName) || !settingsFitTheirFile())
        return;

    const bool exists = fileExists(fileName);
    SettingsDocument document = exists ? SettingsDocument::read(fileName) : SettingsDocument();
    for (const SettingRow &setting : conversionSettings())
        if (const auto value = fileValue(window_, setting))
            document.setValue(setting.key, *value);
    if (!exists)
        showMessage(texts::kSettingsFileWillBeCreated);
    document.write(fileName);
    if (!exists)
        window_.setSettingsFieldColor(FieldColor::Normal);
}

void ShellController::settingsFileChanged()
{
    settingsFile = window_.text(controls::kSettingsFile);
    loadSettings(settingsFile);
}

void ShellController::saveSettings() { saveSettingsTo(settingsFile); }

void ShellController::convert()
{
    sourceFile = window_.text(controls::kSourceFile);
    destinationFile = window_.text(controls::kDestinationFile);
    settingsFile = window_.text(controls::kSettingsFile);

    if (isBlank(settingsFile))
        return showMessage(texts::kNoSettingsFileName);
    if (!fileExists(settingsFile))
        return showMessage(texts::kSettingsFileMissing + settingsFile + u'"');
    if (isBlank(sourceFile))
        return showMessage(texts::kNoSourceFileName);
    if (!fileExists(sourceFile))
        return showMessage(texts::kSourceFileMissing + sourceFile + u'"');
    if (isBlank(destinationFile)) {
        destinationFile = changeFileExt(sourceFile, QStringLiteral(".html"));
        window_.setText(controls::kDestinationFile, destinationFile);
    }
    // The settings file, the source and the destination, each one argument,
    // after "--": a name that begins with "-" is a file, not an option.
    const LaunchResult result = launcher_.execute(
        {texts::kConverterFileName, {QStringLiteral("--"), settingsFile, sourceFile, destinationFile}});
    switch (result.outcome) {
    case LaunchResult::Outcome::Started:
        if (!result.terminalsSearched.isEmpty())
            showMessage(texts::kNoTerminal.arg(result.terminalsSearched.join(QStringLiteral(", ")), destinationFile));
        break;
    case LaunchResult::Outcome::NotFound:
        showMessage(texts::kConverterNotFound.arg(texts::kConverterFileName) + u'\n'
                    + result.searchedFolders.join(u'\n'));
        break;
    case LaunchResult::Outcome::Failed:
        throw ShellError(texts::kSystemError.arg(QString::number(result.errorCode), result.errorText));
    }
}

void ShellController::aboutPageShown()
{
    if (!aboutView_.isLoaded())
        loadAboutPage();
    if (aboutView_.hasDocument())
        aboutView_.activateInPlace();
}

void ShellController::aboutPageLoaded()
{
    // The page fills its tab; a border around its body would frame it twice.
    if (aboutView_.hasHtmlBody())
        aboutView_.setBodyBorderStyle(QStringLiteral("none"));
}

} // namespace boxliftpad
