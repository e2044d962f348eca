#pragma once

#include "launcher.h"
#include "shell_files.h"
#include "window_ops.h"

#include <QString>
#include <QStringList>

namespace boxliftpad {

// The shell's window logic. The window (or a stand-in for it) calls it on
// its events; it reaches the window only through MainWindowOps and
// AboutViewOps, and starts the converter through a Launcher. A ShellError
// raised inside a call ends that call and goes on to the window, which shows
// its message.
class ShellController {
public:
    ShellController(MainWindowOps &window, AboutViewOps &aboutView, Launcher &launcher)
        : window_(window), aboutView_(aboutView), launcher_(launcher) {}

    // The window has been created: finds the shell's files, loads the about
    // page, then the configuration and the settings it names.
    void start();
    // The window is closing: remembers the file names, width and skin. The
    // conversion settings are saved only by saveSettings.
    void windowClosing();
    // The window is going away.
    void windowDestroyed();

    // The user's actions.
    void filesDropped(const QStringList &files); // full paths in drop order
    void convert();
    void saveSettings();
    void restoreDefaults();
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
    // Checks the twenty controls and the file, then writes the file once.
    void saveSettingsTo(const QString &fileName);

    // Folder of the shell's executable, with a trailing separator.
    const QString &appDir() const { return appDir_; }
    // Where boxliftpad.cfg and the default settings file are kept.
    const ShellFiles &files() const { return files_; }

    // The three file names as the last action took them from their fields.
    QString sourceFile;
    QString destinationFile; // or the name made up from the source
    QString settingsFile;

private:
    void showMessage(const QString &text);
    void loadAboutPage();
    // Whether the controls' values can all be written; shows why not.
    bool settingsFitTheirFile();
    bool targetTakesSettings(const QString &fileName);

    MainWindowOps &window_;
    AboutViewOps &aboutView_;
    Launcher &launcher_;
    QString appDir_;
    ShellFiles files_;
};

} // namespace boxliftpad
