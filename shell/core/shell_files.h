#pragma once

#include <QString>

#include <functional>

namespace boxliftpad {

// Where the shell keeps its own configuration file and its default settings
// file.
//
// A copy that runs from a folder of its own (unpacked, portable, a build
// tree) keeps them beside its executable, as it always has: when
// boxliftpad.cfg is already there, or when that folder is writable. An
// installed copy keeps them in the user's configuration folder, because the
// program's folder is shared by all users and is no place for one user's
// files, even when the user may write there (as root may write /usr/bin).
struct ShellFiles {
    QString folder;   // with a trailing separator
    bool portable = false; // the folder is the executable's own

    QString configFile() const;          // boxliftpad.cfg
    QString defaultSettingsFile() const; // default.ini
};

// The folder of the user's files: $XDG_CONFIG_HOME/boxlift/, by default
// ~/.config/boxlift/, with a trailing separator. The converter looks there for
// a settings name in brackets, so "boxlift [default.ini]" run by hand uses the
// settings last saved in the window.
QString userConfigFolder();
// Where earlier versions kept the user's files: $XDG_CONFIG_HOME/boxliftpad/.
QString oldUserConfigFolder();

// Moves the files of the old per-user folder into the new one, once: each
// file the new folder lacks is moved; one it already has stays in the old
// folder, so nothing is lost. A configuration file moved over has its
// settings-file name, when it named a file moved with it, pointed at the new
// place. The old folder goes when it is left empty.
void moveUserFiles(const QString &oldFolder, const QString &newFolder);

// The converter settings an installation ships, <prefix>/share/boxlift/
// default.ini for a shell in <prefix>/bin; empty when there are none.
QString installedDefaultSettings(const QString &appDir);

// Chooses the folder for a shell whose executable lies in appDir (with a
// trailing separator). A shell that has installed settings beside it
// (installedDefaultSettings) counts as installed.
ShellFiles locateShellFiles(const QString &appDir, const QString &userFolder,
                            const std::function<bool(const QString &)> &isWritableFolder);
ShellFiles locateShellFiles(const QString &appDir);

// Gives the user a default settings file to start from: when default.ini is
// missing from the files' folder (the per-user one, or a portable copy's
// own), it is made as a copy of the installed settings, or from the built-in
// defaults when none are installed. Shows nothing: a folder or file that
// cannot be made (a read-only portable folder) leaves the settings field
// naming a missing file, and saving then says why.
void provideDefaultSettings(const ShellFiles &files, const QString &installedSettings);

} // namespace boxliftpad
