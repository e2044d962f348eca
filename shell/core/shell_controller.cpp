#include "shell_controller.h"

#include "codepage.h"
#include "filesys.h"
#include "inifile.h"
#include "settings_document.h"
#include "settings_table.h"
#include "shell_error.h"
#include "texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QTemporaryFile>

#include <algorithm>

namespace boxliftpad {

namespace {

const QString kFolders = QStringLiteral("FOLDERS");
const QString kDimensions = QStringLiteral("DIMENSIONS");
const QString kView = QStringLiteral("VIEW");
// The converter's command-line options, which the settings file cannot hold.
const QString kConversion = QStringLiteral("CONVERSION");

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
        // A number beyond what a whole-number reading takes may still be
        // one the converter reads as written.
        if (const auto number = fieldNumber(value, kMaxSettingNumber))
            window.setNumber(setting.key, *number);
        else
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
        // Leading zeros go: the file says the number as the converter reads it.
        if (const auto number = fieldNumber(window.text(setting.key), kMaxSettingNumber))
            return QString::number(*number);
        return window.text(setting.key);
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
    // A number field never starts blank: blank there is a wrong value, said
    // as such.
    if (setting.kind == SettingKind::Number)
        return true;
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

// Whether two names lead to one file: the same path once made absolute, or
// the same file found through links.
bool sameFile(const QString &a, const QString &b)
{
    if (isBlank(a) || isBlank(b))
        return false;
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.absoluteFilePath() == second.absoluteFilePath())
        return true;
    const QString canonical = first.canonicalFilePath();
    return !canonical.isEmpty() && canonical == second.canonicalFilePath();
}

// Marks the controller as the one filling the controls for a scope: the
// window reports those changes as edits, which they are not.
class FillGuard {
public:
    explicit FillGuard(bool &flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~FillGuard() { flag_ = was_; }
    FillGuard(const FillGuard &) = delete;
    FillGuard &operator=(const FillGuard &) = delete;

private:
    bool &flag_;
    bool was_;
};

} // namespace

namespace {

// The pasted page's title in the code page the output is in.
QByteArray encodedTitle(const QString &recode)
{
    const QString code = recode.trimmed();
    if (code == QStringLiteral("3"))
        return texts::kPastedPageTitle.toUtf8();
    if (code == QStringLiteral("1"))
        return encodeCp1251(texts::kPastedPageTitle);
    if (code == QStringLiteral("0"))
        return texts::kPastedPageTitle.toUtf8(); // a paste is UTF-8, kept as it is
    // KOI8-R has no encoder here: the converter's title stays.
    return QByteArray();
}

} // namespace

QString sizeInWords(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 байт").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 КБ").arg(QString::number(double(bytes) / 1024, 'f', 1).replace(u'.', u','));
    return QStringLiteral("%1 МБ").arg(QString::number(double(bytes) / (1024 * 1024), 'f', 1).replace(u'.', u','));
}

ShellController::ShellController(MainWindowOps &window, AboutViewOps &aboutView, Launcher &launcher)
    : window_(window), aboutView_(aboutView), launcher_(launcher)
{
}

ShellController::~ShellController() = default;

void ShellController::showMessage(const QString &text) { window_.showMessage(text, texts::kBoxCaption); }
void ShellController::showWarning(const QString &text) { window_.showWarning(text, texts::kBoxCaption); }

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
    // What the pages show now is what the file holds, or, with no file,
    // the untouched controls.
    settingsMatchTheFile();
}

bool ShellController::windowClosing()
{
    if (hasUnsavedSettings()) {
        const int answer = window_.ask(texts::kAskSaveOnClose.arg(settingsFile),
                                       {texts::kAnswerSave, texts::kAnswerDiscard, texts::kAnswerCancel});
        if (answer == 0) {
            // The window stays when the settings could not be saved, so
            // nothing the user typed is lost.
            try {
                if (!saveSettingsTo(settingsFile))
                    return false;
            } catch (const ShellError &error) {
                showMessage(error.message());
                return false;
            }
        } else if (answer != 1) {
            return false;
        }
    }
    saveShellConfig();
    return true;
}

void ShellController::windowDestroyed()
{
    aboutView_.release();
    window_.setAcceptDrops(false);
}

void ShellController::sourceFileChanged()
{
    if (filling_)
        return;
    // The last destination belongs to the last source: kept, the next
    // conversion would overwrite it with another file's tables.
    const QString source = window_.text(controls::kSourceFile);
    if (!isBlank(source))
        window_.setText(controls::kDestinationFile, changeFileExt(source, destinationExtension(runOptions())));
}

void ShellController::filesDropped(const QStringList &files)
{
    // Only the first file of a drop is taken.
    if (!files.isEmpty())
        window_.setText(controls::kSourceFile, files.first());
}

void ShellController::restoreDefaults()
{
    if (window_.ask(texts::kAskRestoreDefaults, {texts::kAnswerRestore, texts::kAnswerCancel}) != 0)
        return;
    {
        const FillGuard filling(filling_);
        for (const SettingRow &setting : conversionSettings())
            showValue(window_, setting, setting.defaultValue);
        resetRunOptions();
    }
    showSettingsState();
    window_.showNotice(texts::kDefaultsRestored);
}

void ShellController::resetRunOptions()
{
    window_.setText(controls::kOutputFormat, formatChoices().front().text);
    window_.setText(controls::kRowsMode, rowsChoices().front().text);
    window_.setText(controls::kBordersMode, bordersChoices().front().text);
    window_.setChecked(controls::kWholePage, false);
    window_.setChecked(controls::kInTerminal, false);
    window_.setNumber(controls::kTableNumber, 0);
}

namespace {

// The drop-down text of a format value.
QString formatText(const QString &format)
{
    for (const OptionChoice &choice : formatChoices())
        if (choice.value == format)
            return choice.text;
    return formatChoices().front().text;
}

} // namespace

void ShellController::formatChosen()
{
    if (filling_)
        return;
    const RunOptions options = runOptions();
    if (!options.format.isEmpty() && window_.checkState(controls::kWholePage) == CheckState::Checked)
        window_.setChecked(controls::kWholePage, false);
    const QString destination = window_.text(controls::kDestinationFile);
    if (!isBlank(destination)) {
        const QString renamed = changeFileExt(destination, destinationExtension(options));
        if (renamed != destination)
            window_.setText(controls::kDestinationFile, renamed);
    }
    showSettingsState();
}

void ShellController::rememberResult(const QString &source, const QString &destination)
{
    // A file holds one source's result: the one written last.
    for (auto it = lastResults_.begin(); it != lastResults_.end();)
        it = sameFile(it.value(), destination) ? lastResults_.erase(it) : std::next(it);
    lastResults_.insert(source, destination);
}

bool ShellController::destinationMayBeWritten()
{
    if (sameFile(destinationFile, sourceFile)) {
        showWarning(texts::kDestinationIsSource.arg(destinationFile));
        return false;
    }
    if (sameFile(destinationFile, settingsFile)) {
        showWarning(texts::kDestinationIsSettings.arg(destinationFile));
        return false;
    }
    if (!QFileInfo::exists(destinationFile) || sameFile(lastResults_.value(sourceFile), destinationFile))
        return true;
    return window_.ask(texts::kAskOverwrite.arg(destinationFile, sourceFile),
                       {texts::kAnswerOverwrite, texts::kAnswerCancel})
           == 0;
}

bool ShellController::formatAgreesWithDestination()
{
    const RunOptions options = runOptions();
    const std::optional<QString> named = formatOfFileName(destinationFile);
    if (!named || *named == options.format)
        return true;
    const QString chosen = formatText(options.format);
    const QString other = formatText(*named);
    const QString renamed = changeFileExt(destinationFile, destinationExtension(options));
    const int answer = window_.ask(texts::kAskWhichFormat.arg(chosen, destinationFile, other),
                                   {texts::kAnswerFormatInto.arg(chosen, QFileInfo(renamed).fileName()),
                                    texts::kAnswerFormatInto.arg(other, QFileInfo(destinationFile).fileName()),
                                    texts::kAnswerCancel});
    if (answer == 0) {
        destinationFile = renamed;
        window_.setText(controls::kDestinationFile, renamed);
        return true;
    }
    if (answer == 1) {
        // The format follows the name; a whole page goes with HTML only.
        const FillGuard filling(filling_);
        window_.setText(controls::kOutputFormat, other);
        if (!named->isEmpty())
            window_.setChecked(controls::kWholePage, false);
        showSettingsState();
        return true;
    }
    return false;
}

QStringList ShellController::shownSettings() const
{
    QStringList shown;
    for (const SettingRow &setting : conversionSettings()) {
        if (setting.kind != SettingKind::Flag) {
            shown.append(window_.text(setting.key));
            continue;
        }
        switch (window_.checkState(setting.key)) {
        case CheckState::Unset:
            shown.append(QString());
            break;
        case CheckState::Unchecked:
            shown.append(kNo);
            break;
        case CheckState::Checked:
            shown.append(kYes);
            break;
        }
    }
    return shown;
}

bool ShellController::hasUnsavedSettings() const
{
    // Before start there is no file to differ from.
    return !savedSettings_.isEmpty() && shownSettings() != savedSettings_;
}

void ShellController::settingsMatchTheFile()
{
    savedSettings_ = shownSettings();
    showSettingsState();
}

void ShellController::settingsEdited()
{
    if (!filling_)
        showSettingsState();
}

bool ShellController::optionsFitTheConverter()
{
    const QString problem = tableNumberProblem();
    if (problem.isEmpty())
        return true;
    showMessage(texts::kConvertRefusedBrokenValue.arg(problem));
    return false;
}

QString ShellController::tableNumberProblem() const
{
    // Blank, as 0, writes every table.
    const QString problem = numberProblem(window_.text(controls::kTableNumber), kMaxTableNumber, true);
    return problem.isEmpty() ? problem : texts::kValueBroken.arg(shownLabel(texts::kTableNumberLabel), problem);
}

const SettingRow *ShellController::brokenSetting(QString &why) const
{
    for (const SettingRow &setting : conversionSettings()) {
        why = settingValueProblem(setting, window_.text(setting.key));
        if (!why.isEmpty()) {
            why = texts::kValueBroken.arg(shownLabel(setting.label), why);
            return &setting;
        }
    }
    return nullptr;
}

void ShellController::showSettingsState()
{
    for (const SettingRow &setting : conversionSettings()) {
        const QString problem = settingValueProblem(setting, window_.text(setting.key));
        window_.markInvalid(setting.key,
                            problem.isEmpty() ? QString() : texts::kValueBroken.arg(shownLabel(setting.label), problem));
    }
    window_.markInvalid(controls::kTableNumber, tableNumberProblem());
    const QString chosen = runOptions().format;
    for (const SettingRow &setting : conversionSettings())
        window_.showSettingUnused(setting.key, settingUsedBy(setting, chosen)
                                                   ? QString()
                                                   : texts::kSettingUnused.arg(formatText(chosen)));
    const bool unsaved = hasUnsavedSettings();
    window_.showUnsaved(unsaved);
    const QString format = window_.text(controls::kOutputFormat);
    const QString title = format.isEmpty() || format == formatChoices().front().text
                              ? texts::kTitleHtml
                              : texts::kTitleOther.arg(format);
    window_.setTitle(unsaved ? texts::kUnsavedMark + title : title);
}

void ShellController::loadShellConfig()
{
    const FillGuard filling(filling_);
    // An unreadable configuration gives the defaults, as a missing one does.
    const IniDocument config = readConfigFile(files_.configFile()).value_or(IniDocument());
    window_.setText(controls::kSourceFile, config.readString(kFolders, QStringLiteral("FileNameTable"), QString()));
    window_.setText(controls::kDestinationFile,
                    config.readString(kFolders, QStringLiteral("FileNameHtml"), QString()));
    // The names the last session converted with: its destination is that
    // source's result.
    if (const QString source = window_.text(controls::kSourceFile); !isBlank(source))
        rememberResult(QFileInfo(source).absoluteFilePath(), window_.text(controls::kDestinationFile));
    // Changing this field's text runs settingsFileChanged, which loads the
    // settings file it names.
    window_.setText(controls::kSettingsFile, config.readString(kFolders, QStringLiteral("FileNameIni"),
                                                               files_.defaultSettingsFile()));
    if (isBlank(config.readString(kDimensions, QStringLiteral("Width"), QString()))
        && isBlank(config.readString(kDimensions, QStringLiteral("Height"), QString()))) {
        // The least size would leave the result a strip on a large screen.
        window_.useFirstStartSize();
    } else {
        const int width = config.readInteger(kDimensions, QStringLiteral("Width"), texts::kMinWidth);
        window_.setWidth(std::max(width, texts::kMinWidth));
        const int height = config.readInteger(kDimensions, QStringLiteral("Height"), texts::kMinHeight);
        window_.setHeight(std::max(height, texts::kMinHeight));
    }
    window_.setSkinName(config.readString(kView, QStringLiteral("SkinName"), texts::kDefaultSkinName));
    loadRunOptions(config);
    settingsFile = window_.text(controls::kSettingsFile);
}

void ShellController::loadRunOptions(const IniDocument &config)
{
    // A value that names no choice leaves the converter to decide.
    const auto choose = [&](const QString &control, const QString &key, const auto &choices) {
        const QString value = config.readString(kConversion, key, QString());
        QString shown = choices.front().text;
        for (const OptionChoice &choice : choices)
            if (choice.value.compare(value, Qt::CaseInsensitive) == 0)
                shown = choice.text;
        window_.setText(control, shown);
    };
    choose(controls::kOutputFormat, QStringLiteral("Format"), formatChoices());
    choose(controls::kRowsMode, QStringLiteral("Rows"), rowsChoices());
    choose(controls::kBordersMode, QStringLiteral("Borders"), bordersChoices());
    window_.setChecked(controls::kWholePage, config.readString(kConversion, QStringLiteral("WholePage"), kNo) == kYes);
    window_.setChecked(controls::kInTerminal, config.readString(kConversion, QStringLiteral("InTerminal"), kNo) == kYes);
    const int table = config.readInteger(kConversion, QStringLiteral("Table"), 0);
    window_.setNumber(controls::kTableNumber, std::max(0, table));
}

void ShellController::saveRunOptions(IniDocument &config)
{
    const RunOptions options = runOptions();
    config.writeString(kConversion, QStringLiteral("Format"), options.format);
    config.writeString(kConversion, QStringLiteral("WholePage"), options.wholePage ? kYes : kNo);
    config.writeString(kConversion, QStringLiteral("Rows"), options.rows);
    config.writeString(kConversion, QStringLiteral("Borders"), options.borders);
    config.writeInteger(kConversion, QStringLiteral("Table"), options.table);
    config.writeString(kConversion, QStringLiteral("InTerminal"), options.inTerminal ? kYes : kNo);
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
    config.writeInteger(kDimensions, QStringLiteral("Height"), window_.height());
    if (const QString skin = window_.skinName(); !hasControlCharacters(skin))
        config.writeString(kView, QStringLiteral("SkinName"), skin);
    saveRunOptions(config);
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
    {
        const FillGuard filling(filling_);
        // Each control is set before the next value is taken, so a value
        // that stops the load leaves the earlier controls with their new
        // values.
        for (const SettingRow &setting : conversionSettings())
            showValue(window_, setting, document.value(setting.key, setting.defaultValue));
    }
    window_.setSettingsFieldColor(FieldColor::Normal);
    settingsMatchTheFile();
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
        // A number field's wrong text is said by brokenSetting, in words
        // about numbers.
        if (setting.kind != SettingKind::Text && setting.kind != SettingKind::Caption)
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

bool ShellController::saveSettingsTo(const QString &fileName)
{
    for (const SettingRow &setting : conversionSettings()) {
        if (!isInitialised(window_, setting)) {
            showMessage(texts::kUninitialisedFields);
            return false;
        }
    }
    if (!targetTakesSettings(fileName) || !settingsFitTheirFile())
        return false;
    // A value the converter would stop at is not saved: the next conversion
    // would fail on it, far from where it was typed.
    if (QString why; brokenSetting(why)) {
        showMessage(texts::kSaveRefusedBrokenValue.arg(why));
        return false;
    }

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
    settingsMatchTheFile();
    window_.showNotice(texts::kSettingsSaved.arg(fileName));
    return true;
}

void ShellController::settingsFileChanged()
{
    settingsFile = window_.text(controls::kSettingsFile);
    loadSettings(settingsFile);
}

void ShellController::saveSettings() { saveSettingsTo(settingsFile); }

bool ShellController::settingsFileUsable()
{
    if (isBlank(settingsFile)) {
        showWarning(texts::kNoSettingsFileName);
        return false;
    }
    if (!fileExists(settingsFile)) {
        showWarning(texts::kSettingsFileMissing.arg(settingsFile));
        return false;
    }
    return true;
}

QString ShellController::settingsForRun(bool inTerminal)
{
    settingsFile = window_.text(controls::kSettingsFile);
    if (!hasUnsavedSettings())
        return settingsFileUsable() ? settingsFile : QString();
    if (QString why; brokenSetting(why)) {
        showMessage(texts::kConvertRefusedBrokenValue.arg(why));
        return QString();
    }
    // The user's file gives the lines the pages do not hold (comments, keys
    // of its own); a control still unset takes its value from there too.
    SettingsDocument document;
    bool hasBase = false;
    if (!isBlank(settingsFile) && isLoadableSettingsText(settingsFile)) {
        document = SettingsDocument::read(settingsFile);
        hasBase = true;
    }
    for (const SettingRow &setting : conversionSettings()) {
        if (!isInitialised(window_, setting)) {
            // Neither the pages nor a file give this value.
            if (!hasBase)
                return settingsFileUsable() ? settingsFile : QString();
            continue;
        }
        if (const auto value = fileValue(window_, setting))
            document.setValue(setting.key, *value);
    }
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/boxliftpad-XXXXXX.ini"));
    if (!file->open() || file->write(document.bytes()) < 0 || !file->flush())
        throw ShellError(texts::kCannotWriteFile.arg(file->fileName(), file->errorString()));
    file->close();
    const QString name = file->fileName();
    if (inTerminal)
        terminalSettings_.push_back(std::move(file));
    else
        runSettings_ = std::move(file);
    return name;
}

RunOptions ShellController::runOptions() const
{
    const auto valueOf = [this](const QString &control, const auto &choices) {
        const QString shown = window_.text(control);
        for (const OptionChoice &choice : choices)
            if (choice.text == shown)
                return choice.value;
        return QString();
    };
    RunOptions options;
    options.format = valueOf(controls::kOutputFormat, formatChoices());
    options.rows = valueOf(controls::kRowsMode, rowsChoices());
    options.borders = valueOf(controls::kBordersMode, bordersChoices());
    options.wholePage = window_.checkState(controls::kWholePage) == CheckState::Checked;
    options.inTerminal = window_.checkState(controls::kInTerminal) == CheckState::Checked;
    options.table = int(fieldNumber(window_.text(controls::kTableNumber), kMaxTableNumber).value_or(0));
    return options;
}

void ShellController::convert()
{
    if (conversionRunning())
        return;
    // Whatever the last run said is no longer news, even when this one does
    // not get to start.
    window_.showOutcome(QString(), QString(), OutcomeKind::Neutral);
    sourceFile = window_.text(controls::kSourceFile);
    destinationFile = window_.text(controls::kDestinationFile);
    settingsFile = window_.text(controls::kSettingsFile);
    if (!optionsFitTheConverter())
        return;

    // The settings file is looked at first, unless the pages give the
    // settings themselves.
    if (!hasUnsavedSettings() && !settingsFileUsable())
        return;
    if (isBlank(sourceFile))
        return showWarning(texts::kNoSourceFileName);
    // Messages name files by their full paths, whatever folder the shell
    // was started in.
    sourceFile = QFileInfo(sourceFile).absoluteFilePath();
    if (!fileExists(sourceFile))
        return showWarning(texts::kSourceFileMissing.arg(sourceFile));
    if (isBlank(destinationFile)) {
        destinationFile = changeFileExt(sourceFile, destinationExtension(runOptions()));
        window_.setText(controls::kDestinationFile, destinationFile);
    } else {
        // A bare name goes beside the source, not into the shell's folder.
        if (QFileInfo(destinationFile).isRelative()) {
            destinationFile = QFileInfo(sourceFile).absoluteDir().filePath(destinationFile);
            window_.setText(controls::kDestinationFile, destinationFile);
        }
        if (!formatAgreesWithDestination())
            return;
    }
    if (!destinationMayBeWritten())
        return;
    // Taken after the question above, which may change the format.
    const RunOptions options = runOptions();
    const QString settings = settingsForRun(options.inTerminal);
    if (settings.isEmpty())
        return;
    // The settings file, the source and the destination, each one argument,
    // after "--": a name that begins with "-" is a file, not an option.
    const QStringList names = {QStringLiteral("--"), settings, sourceFile, destinationFile};
    rememberResult(sourceFile, destinationFile);
    if (!options.inTerminal) {
        startRun(optionArguments(options) + names, nullptr, destinationFile, settings);
        return;
    }
    // The console is there for the user to read, so the converter must wait
    // for a key before its window closes, even when the user's environment
    // turns that wait off for runs from scripts.
    const LaunchResult result = launcher_.execute(
        {texts::kConverterFileName, optionArguments(options) + names, {QStringLiteral("BOXLIFT_NO_WAIT")}});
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

void ShellController::pasteTable()
{
    const QString text = window_.clipboardText();
    if (isBlank(text))
        return showMessage(texts::kClipboardHasNoText);
    convertText(text);
}

void ShellController::convertText(const QString &text)
{
    if (conversionRunning())
        return;
    window_.showOutcome(QString(), QString(), OutcomeKind::Neutral);
    if (!optionsFitTheConverter())
        return;
    const QString settings = settingsForRun(false);
    if (settings.isEmpty())
        return;
    RunOptions options = runOptions();
    // The text is handed over as UTF-8, whatever the clipboard had it in.
    const QByteArray input = text.toUtf8();
    startRun(optionArguments(options)
                 + QStringList{QStringLiteral("--from=utf-8"), QStringLiteral("--"), settings,
                               QStringLiteral("-"), QStringLiteral("-")},
             &input, QString(), settings);
}

void ShellController::startRun(const QStringList &arguments, const QByteArray *input, const QString &destination,
                               const QString &settings)
{
    QStringList searched;
    const QString program = launcher_.locate(texts::kConverterFileName, searched);
    if (program.isEmpty())
        return showMessage(texts::kConverterNotFound.arg(texts::kConverterFileName) + u'\n' + searched.join(u'\n'));
    runDestination_ = destination;
    runContext_ = RunContext{destination.isEmpty(), sourceFile, destination, settingsFile, settings != settingsFile};
    runFormat_ = runOptions().format;
    // Without a format chosen, the converter takes it from the
    // destination's extension; the result is read the same way.
    if (runFormat_.isEmpty() && !destination.isEmpty()) {
        const QString extension = QFileInfo(destination).suffix().toLower();
        if (extension == QStringLiteral("md") || extension == QStringLiteral("markdown"))
            runFormat_ = QStringLiteral("markdown");
        else if (extension == QStringLiteral("csv") || extension == QStringLiteral("json"))
            runFormat_ = extension;
    }
    // The output's code page is the one the settings file asks for; read
    // now, as the converter reads it at its start.
    runRecode_ = QStringLiteral("1");
    try {
        if (isLoadableSettingsText(settings))
            runRecode_ = SettingsDocument::read(settings).value(QStringLiteral("Recode"), runRecode_);
    } catch (const ShellError &) {
        // The converter will say why it cannot read the file.
    }
    if (!run_)
        run_ = std::make_unique<ConverterRun>();
    run_->onProgress = [this](int percent) { window_.showProgress(percent); };
    run_->onFinished = [this](const RunOutcome &outcome) { runFinished(outcome); };
    // The page shows nothing old while the new result is being made, and
    // the line under it no word of the last one ("Результат скопирован…").
    result_ = ResultView();
    window_.showNotice(QString());
    window_.showOutcome(texts::kConverting, QString(), OutcomeKind::Neutral);
    window_.showResult(result_);
    window_.showProgress(0);
    // The result view takes the keyboard before the buttons go grey, so the
    // focus does not fall on whatever control comes next.
    window_.focusResult();
    window_.showRunning(true);
    run_->start(program, arguments, input);
}

void ShellController::runFinished(const RunOutcome &outcome)
{
    // The converter has read its settings long ago.
    runSettings_.reset();
    window_.showRunning(false);
    const bool pasted = runDestination_.isEmpty();
    const RunReport report = reportOf(outcome, runContext_);
    QString text = report.summary;
    ResultView view;
    pastedResult_.reset();
    if (pasted) {
        if (outcome.kind == RunOutcome::Kind::Finished && outcome.exitCode == 0) {
            QByteArray output = outcome.output;
            // A whole page is titled after its source, which for a paste is
            // the converter's standard input.
            if (const QByteArray title = encodedTitle(runRecode_); runFormat_.isEmpty() && !title.isEmpty())
                output.replace("<title>standard input</title>", title);
            QBuffer buffer(&output);
            buffer.open(QIODevice::ReadOnly);
            const ResultPreview preview = previewOf(buffer, runFormat_, texts::kPreviewBytes, texts::kPreviewRows);
            if (preview.shortened) {
                // Too large to show whole: the whole result goes to a file
                // the user can open, and copying takes it from there.
                pastedResult_ = std::make_unique<QTemporaryFile>(
                    QDir::tempPath() + QStringLiteral("/boxliftpad-result-XXXXXX")
                    + destinationExtension(RunOptions{runFormat_, false, {}, {}, 0, false}));
                if (pastedResult_->open() && pastedResult_->write(output) == output.size() && pastedResult_->flush()) {
                    pastedResult_->close();
                    view.fileName = pastedResult_->fileName();
                } else {
                    pastedResult_.reset();
                }
            }
            showPreview(view, preview);
        }
    } else if (destinationWritten(outcome)) {
        view.fileName = runDestination_;
        QFile file(runDestination_);
        if (file.open(QIODevice::ReadOnly))
            showPreview(view, previewOf(file, runFormat_, texts::kPreviewBytes, texts::kPreviewRows));
        if (outcome.exitCode == 0)
            text = texts::kConvertedInto.arg(runDestination_);
    } else if (outcome.kind == RunOutcome::Kind::Cancelled) {
        text += u' ' + texts::kDestinationKept.arg(runDestination_);
    }
    view.html = runFormat_.isEmpty() && !view.text.isEmpty();
    // Whatever else the converter said on success (a warning) is shown
    // with the outcome, not only among its pass reports.
    if (outcome.kind == RunOutcome::Kind::Finished && outcome.exitCode == 0) {
        for (const QString &line : outcome.message.split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(QStringLiteral("Pass ")))
                text += u'\n' + line;
    }
    result_ = view;
    window_.showOutcome(text, report.details,
                        report.failed ? OutcomeKind::Failure
                                      : outcome.kind == RunOutcome::Kind::Cancelled ? OutcomeKind::Neutral
                                                                                    : OutcomeKind::Success);
    window_.showResult(view);
    window_.focusResult();
    if (outcome.kind == RunOutcome::Kind::Finished && outcome.exitCode == 0)
        window_.showProgress(100);
}

void ShellController::showPreview(ResultView &view, const ResultPreview &preview) const
{
    view.text = decodeResult(preview.bytes, runFormat_, runRecode_);
    view.shortened = preview.shortened;
    view.size = preview.size;
    if (preview.shortened && !view.fileName.isEmpty())
        view.note = texts::kPreviewNote.arg(preview.rowsShown).arg(preview.rowsTotal).arg(view.fileName);
}

void ShellController::cancelConversion()
{
    if (conversionRunning())
        run_->cancel();
}

bool ShellController::escapePressed()
{
    if (!conversionRunning())
        return false;
    cancelConversion();
    return true;
}

bool ShellController::waitForConversion(int msecs) { return !run_ || run_->waitForFinished(msecs); }

void ShellController::copyResult()
{
    if (result_.text.isEmpty())
        return showMessage(texts::kNothingToCopy);
    if (!result_.shortened) {
        window_.copyToClipboard(result_.html ? result_.text : QString(), result_.text);
        window_.showNotice(texts::kResultCopied.arg(sizeInWords(result_.text.toUtf8().size())));
        return;
    }
    // Only the start is shown: the whole result is copied from its file,
    // unless it is more than the clipboard holds well.
    const qint64 size = QFileInfo(result_.fileName).size();
    if (size > texts::kClipboardLimit) {
        if (window_.ask(texts::kTooLargeToCopy.arg(sizeInWords(size), result_.fileName),
                        {texts::kAnswerOpenFile, texts::kAnswerCancel})
            == 0)
            openResult();
        return;
    }
    QFile file(result_.fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ShellError(texts::kCannotReadFile.arg(result_.fileName, file.errorString()));
    const QString whole = decodeResult(file.readAll(), runFormat_, runRecode_);
    window_.copyToClipboard(result_.html ? whole : QString(), whole);
    window_.showNotice(texts::kResultCopied.arg(sizeInWords(size)));
}

void ShellController::openResult()
{
    if (result_.fileName.isEmpty())
        return showMessage(texts::kNoResultFile);
    if (!window_.openFile(result_.fileName))
        showMessage(texts::kCannotOpenResult.arg(result_.fileName));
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
