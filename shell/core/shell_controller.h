#pragma once

#include "conversion.h"
#include "launcher.h"
#include "settings_table.h"
#include "shell_files.h"
#include "window_ops.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTemporaryFile;

namespace boxliftpad {

class IniDocument;

// A size as the user reads it: "512 байт", "3,5 КБ", "96,2 МБ".
QString sizeInWords(qint64 bytes);

// The shell's window logic. The window (or a stand-in for it) calls it on
// its events; it reaches the window only through MainWindowOps and
// AboutViewOps, and starts the converter through a Launcher. A ShellError
// raised inside a call ends that call and goes on to the window, which shows
// its message.
class ShellController {
public:
    ShellController(MainWindowOps &window, AboutViewOps &aboutView, Launcher &launcher);
    ~ShellController();

    // The window has been created: finds the shell's files, loads the about
    // page, then the configuration and the settings it names.
    void start();
    // The window is asked to close. Settings on the pages that the settings
    // file does not hold are offered for saving first; false when the user
    // chose to stay, or saving failed. Then it remembers the file names, the
    // window's size, the skin and the converter's options.
    bool windowClosing();
    // The window is going away.
    void windowDestroyed();

    // The user's actions.
    void filesDropped(const QStringList &files); // full paths in drop order
    // The source field holds another name: the destination becomes the
    // source's name with the chosen format's extension, beside it.
    void sourceFileChanged();
    // Converts the source file into the destination: inside the window, or
    // in a terminal window when the user chose that.
    void convert();
    // Stops the conversion running inside the window.
    void cancelConversion();
    // Escape in the window: stops a running conversion, and does nothing
    // else; false when nothing ran.
    bool escapePressed();
    bool conversionRunning() const { return run_ && run_->running(); }
    // Converts the clipboard's text, or a text dropped on the window,
    // through the converter's standard input and output: nothing is written
    // to the user's files. The result goes to the result page.
    void pasteTable();
    void convertText(const QString &text);
    // Puts the result shown on the clipboard.
    void copyResult();
    // Opens the result's file in the desktop's program for it.
    void openResult();
    const ResultView &result() const { return result_; }
    // Waits for the running conversion to end, up to msecs.
    bool waitForConversion(int msecs);

    void saveSettings();
    // Asks, then puts the defaults into every control of every page.
    void restoreDefaults();
    // A setting's control or a converter option was edited: the fields the
    // settings file could not take are marked, and so are unsaved settings.
    void settingsEdited();
    // The user chose another format: the destination's name follows it, and
    // a whole page, which is HTML's alone, is no longer asked for.
    void formatChosen();
    // Whether the settings on the pages differ from the settings file's.
    bool hasUnsavedSettings() const;
    void settingsFileChanged();
    void aboutPageShown();
    // The about view has finished a navigation.
    void aboutPageLoaded();

    // The steps those are made of.
    void loadShellConfig();
    void saveShellConfig();
    // Fills the twenty controls from the settings file, when it is one that
    // saving would take; otherwise leaves them and marks the field as naming
    // a missing file. The file is only read.
    void loadSettings(const QString &fileName);
    // Checks the twenty controls and the file, then writes the file once;
    // false when it refused.
    bool saveSettingsTo(const QString &fileName);

    // Folder of the shell's executable, with a trailing separator.
    const QString &appDir() const { return appDir_; }
    // Where boxliftpad.cfg and the default settings file are kept.
    const ShellFiles &files() const { return files_; }

    // The three file names as the last action took them from their fields.
    QString sourceFile;
    QString destinationFile; // or the name made up from the source
    QString settingsFile;

    // The converter's options as the window's controls hold them.
    RunOptions runOptions() const;

private:
    void showMessage(const QString &text);
    // A message about something that stops the user's action.
    void showWarning(const QString &text);
    bool settingsFileUsable();
    // The settings file a conversion gives the converter: the user's file
    // when the pages show what it holds, else a temporary copy of it with
    // the pages' values. Empty when the conversion cannot start (said why).
    QString settingsForRun(bool inTerminal);
    // The setting whose text the file cannot take, and why; nullptr when
    // there is none.
    const SettingRow *brokenSetting(QString &why) const;
    // Why the converter cannot take the table number as it stands, naming
    // the field; empty when it can.
    QString tableNumberProblem() const;
    // Whether the converter's options can be given as the window shows
    // them; says why not.
    bool optionsFitTheConverter();
    // The controls' values in the order of the settings table, a check box
    // as "Y", "N" or "" when unset.
    QStringList shownSettings() const;
    // The settings file now holds what the pages show.
    void settingsMatchTheFile();
    void showSettingsState();
    void resetRunOptions();
    // Settles a destination whose extension names another format than the
    // one chosen, by asking which wins; false when the user cancelled.
    bool formatAgreesWithDestination();
    // Refuses a destination that is the source or the settings file, and
    // asks before overwriting a file that is not this source's last result;
    // false when the conversion must not start.
    bool destinationMayBeWritten();
    void rememberResult(const QString &source, const QString &destination);
    void startRun(const QStringList &arguments, const QByteArray *input, const QString &destination,
                  const QString &settings);
    void runFinished(const RunOutcome &outcome);
    // Puts a preview into the view: its text, and the note on what is left
    // out and where the whole result is.
    void showPreview(ResultView &view, const ResultPreview &preview) const;
    void loadRunOptions(const IniDocument &config);
    void saveRunOptions(IniDocument &config);
    void loadAboutPage();
    // Whether the controls' values can all be written; shows why not.
    bool settingsFitTheirFile();
    bool targetTakesSettings(const QString &fileName);

    MainWindowOps &window_;
    AboutViewOps &aboutView_;
    Launcher &launcher_;
    QString appDir_;
    ShellFiles files_;
    std::unique_ptr<ConverterRun> run_;
    // The run's destination file; empty when its output is the result.
    QString runDestination_;
    RunContext runContext_;
    QString runFormat_;
    QString runRecode_;
    ResultView result_;
    // Each source's last destination (full paths): the file a conversion of
    // that source may overwrite without asking.
    QHash<QString, QString> lastResults_;
    // The pages' values as last loaded from or saved to the settings file.
    QStringList savedSettings_;
    // Set while the controller itself fills the controls.
    bool filling_ = false;
    // The settings of the conversion running in the window, and those given
    // to converters in terminal windows, which may read them at any time
    // while the shell lives.
    std::unique_ptr<QTemporaryFile> runSettings_;
    std::vector<std::unique_ptr<QTemporaryFile>> terminalSettings_;
    // The whole result of a paste too large to show whole.
    std::unique_ptr<QTemporaryFile> pastedResult_;
};

} // namespace boxliftpad
