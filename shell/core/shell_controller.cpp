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

bool ShellController::settingsFileUsable()
{
    if (isBlank(settingsFile)) {
        showMessage(texts::kNoSettingsFileName);
        return false;
    }
    if (!fileExists(settingsFile)) {
        showMessage(texts::kSettingsFileMissing + settingsFile + u'"');
        return false;
    }
    return true;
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
    options.table = std::max(0, tryStrToInt(window_.text(controls::kTableNumber)).value_or(0));
    return options;
}

void ShellController::convert()
{
    if (conversionRunning())
        return;
    sourceFile = window_.text(controls::kSourceFile);
    destinationFile = window_.text(controls::kDestinationFile);
    settingsFile = window_.text(controls::kSettingsFile);

    if (!settingsFileUsable())
        return;
    if (isBlank(sourceFile))
        return showMessage(texts::kNoSourceFileName);
    if (!fileExists(sourceFile))
        return showMessage(texts::kSourceFileMissing + sourceFile + u'"');
    const RunOptions options = runOptions();
    if (isBlank(destinationFile)) {
        destinationFile = changeFileExt(sourceFile, destinationExtension(options));
        window_.setText(controls::kDestinationFile, destinationFile);
    }
    // The settings file, the source and the destination, each one argument,
    // after "--": a name that begins with "-" is a file, not an option.
    const QStringList names = {QStringLiteral("--"), settingsFile, sourceFile, destinationFile};
    if (!options.inTerminal) {
        startRun(optionArguments(options) + names, nullptr, destinationFile);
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
    settingsFile = window_.text(controls::kSettingsFile);
    if (!settingsFileUsable())
        return;
    RunOptions options = runOptions();
    // The text is handed over as UTF-8, whatever the clipboard had it in.
    const QByteArray input = text.toUtf8();
    startRun(optionArguments(options)
                 + QStringList{QStringLiteral("--from=utf-8"), QStringLiteral("--"), settingsFile,
                               QStringLiteral("-"), QStringLiteral("-")},
             &input, QString());
}

void ShellController::startRun(const QStringList &arguments, const QByteArray *input, const QString &destination)
{
    QStringList searched;
    const QString program = launcher_.locate(texts::kConverterFileName, searched);
    if (program.isEmpty())
        return showMessage(texts::kConverterNotFound.arg(texts::kConverterFileName) + u'\n' + searched.join(u'\n'));
    runDestination_ = destination;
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
        if (isLoadableSettingsText(settingsFile))
            runRecode_ = SettingsDocument::read(settingsFile).value(QStringLiteral("Recode"), runRecode_);
    } catch (const ShellError &) {
        // The converter will say why it cannot read the file.
    }
    if (!run_)
        run_ = std::make_unique<ConverterRun>();
    run_->onProgress = [this](int percent) { window_.showProgress(percent); };
    run_->onFinished = [this](const RunOutcome &outcome) { runFinished(outcome); };
    // The page shows nothing old while the new result is being made.
    result_ = ResultView();
    window_.showOutcome(texts::kConverting, QString());
    window_.showResult(result_);
    window_.showProgress(0);
    window_.showRunning(true);
    run_->start(program, arguments, input);
}

void ShellController::runFinished(const RunOutcome &outcome)
{
    window_.showRunning(false);
    const bool pasted = runDestination_.isEmpty();
    QString text = outcomeText(outcome);
    ResultView view;
    if (pasted) {
        if (outcome.kind == RunOutcome::Kind::Finished && outcome.exitCode == 0)
            view.text = decodeResult(outcome.output, runFormat_, runRecode_);
    } else if (destinationWritten(outcome)) {
        view.fileName = runDestination_;
        QFile file(runDestination_);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(texts::kResultShownBytes);
            view.shortened = !file.atEnd();
            view.text = decodeResult(bytes, runFormat_, runRecode_);
        }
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
    // A stopped run's last progress line says nothing worth showing.
    const bool cancelled = outcome.kind == RunOutcome::Kind::Cancelled;
    window_.showOutcome(text, cancelled ? QString() : outcome.message);
    window_.showResult(view);
    if (outcome.kind == RunOutcome::Kind::Finished && outcome.exitCode == 0)
        window_.showProgress(100);
}

void ShellController::cancelConversion()
{
    if (conversionRunning())
        run_->cancel();
}

bool ShellController::waitForConversion(int msecs) { return !run_ || run_->waitForFinished(msecs); }

void ShellController::copyResult()
{
    if (result_.text.isEmpty())
        return showMessage(texts::kNothingToCopy);
    window_.copyToClipboard(result_.html ? result_.text : QString(), result_.text);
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
