/*
 * Decides which folder holds the shell's configuration and default settings files, moves a user's
 * files from an old folder, and prepares the default settings file. locateShellFiles picks the
 * executable's folder when a configuration file is already there, or when no installed default
 * settings exist and that folder is writable; otherwise it picks the user's configuration folder.
 * moveUserFiles carries files from the old user folder to the new one. If the configuration file
 * moved, it repoints the configuration's settings-file name when that name pointed at a moved
 * file. provideDefaultSettings writes the default settings file only when it is absent.
 */
#include "shell_files.h"

#include "filesys.h"
#include "inifile.h"
#include "shell_error.h"
#include "settings_table.h"
#include "texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace boxliftpad {

namespace {

bool isWritableFolder(const QString &folder)
{
    // Uses the process's real user and group IDs; an empty name counts as not writable.
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

QString withSeparator(const QString &folder)
{
    // Lets the folder names below be joined by plain concatenation, e.g. "/home/u/.config" becomes
    // "/home/u/.config/".
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

QString ShellFiles::configFile() const { return folder + texts::kConfigFileName; }
QString ShellFiles::defaultSettingsFile() const { return folder + texts::kDefaultSettingsFileName; }

QString userConfigFolder()
{
    return withSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
           + QStringLiteral("boxlift/");
}

QString oldUserConfigFolder()
{
    return withSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
           + QStringLiteral("boxliftpad/");
}

namespace {

// Moves one file, across file systems too; false leaves the source in place.
bool moveFile(const QString &from, const QString &to)
{
    // When rename fails, as it can across file systems, the bytes are copied and the permissions
    // carried over, and only then is the source removed.
    if (QFile::rename(from, to))
        return true;
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError || replaceFileContents(to, bytes))
        return false;
    QFile::setPermissions(to, source.permissions());
    return QFile::remove(from);
}

// Points the configuration's settings-file name at the file's new place,
// when it named one of the moved files.
void repointSettingsName(const QString &configFile, const QString &oldFolder, const QString &newFolder,
                         const QStringList &moved)
{
    const QString folders = QStringLiteral("FOLDERS");
    const QString key = QStringLiteral("FileNameIni");
    std::optional<IniDocument> config = readConfigFile(configFile);
    if (!config)
        return;
    const QString name = config->readString(folders, key, QString());
    const QFileInfo info(name);
    // Rewrites only a name whose folder is the old folder and whose file was moved; e.g.
    // "/old/x.ini" with x.ini moved becomes newFolder + "x.ini".
    if (name.isEmpty() || QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(oldFolder)
        || !moved.contains(info.fileName()))
        return;
    config->writeString(folders, key, newFolder + info.fileName());
    try {
        writeConfigFile(configFile, *config);
    } catch (const ShellError &) {
        // The old name then names a missing file, which the window shows.
    }
}

} // namespace

void moveUserFiles(const QString &oldFolder, const QString &newFolder)
{
    const QDir old(oldFolder);
    // cleanPath makes "a/" and "a" compare equal, so a folder is never moved onto itself.
    if (oldFolder.isEmpty() || !old.exists() || QDir::cleanPath(oldFolder) == QDir::cleanPath(newFolder))
        return;
    const QStringList names = old.entryList(QDir::Files | QDir::Hidden | QDir::System);
    // The new folder is created only when there is something to move; if it cannot be made,
    // nothing moves.
    if (!names.isEmpty() && !QDir().mkpath(newFolder))
        return;
    QStringList moved;
    for (const QString &name : names) {
        const QString target = withSeparator(newFolder) + name;
        // A target that exists, or is a symbolic link even to nothing, is never overwritten; that
        // file stays in the old folder.
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink() && moveFile(old.filePath(name), target))
            moved.append(name);
    }
    // The configuration is read in its new place, so it is repointed only when it moved too.
    if (moved.contains(texts::kConfigFileName))
        repointSettingsName(withSeparator(newFolder) + texts::kConfigFileName, oldFolder, withSeparator(newFolder),
                            moved);
    // Only an empty folder goes: anything left in it is the user's.
    QDir().rmdir(oldFolder);
}

QString installedDefaultSettings(const QString &appDir)
{
    if (appDir.isEmpty())
        return {};
    // appDir ends with a separator, so "/usr/bin/" gives "/usr/share/boxlift/" plus the default
    // settings name.
    const QString name = QDir::cleanPath(appDir + QStringLiteral("../share/boxlift/")
                                         + texts::kDefaultSettingsFileName);
    return QFileInfo(name).isFile() ? name : QString();
}

ShellFiles locateShellFiles(const QString &appDir, const QString &userFolder,
                            const std::function<bool(const QString &)> &isWritable)
{
    const ShellFiles beside{appDir, true};
    if (fileExists(beside.configFile()))
        return beside;
    // An installed copy with shared default settings keeps its files in the user's folder even
    // when its own folder is writable.
    if (installedDefaultSettings(appDir).isEmpty() && isWritable(appDir))
        return beside;
    return ShellFiles{userFolder, false};
}

ShellFiles locateShellFiles(const QString &appDir)
{
    return locateShellFiles(appDir, userConfigFolder(), isWritableFolder);
}

void provideDefaultSettings(const ShellFiles &files, const QString &installedSettings)
{
    // An existing default settings file is left as it is, even if it differs from the installed
    // one.
    if (QFileInfo::exists(files.defaultSettingsFile()))
        return;
    if (!QDir().mkpath(files.folder))
        return;
    QByteArray bytes = defaultSettingsFileBytes();
    QFile installed(installedSettings);
    // An installed file that cannot be opened or read whole leaves the bytes
    // defaultSettingsFileBytes gave.
    if (!installedSettings.isEmpty() && installed.open(QIODevice::ReadOnly)) {
        const QByteArray copy = installed.readAll();
        if (installed.error() == QFileDevice::NoError)
            bytes = copy;
    }
    replaceFileContents(files.defaultSettingsFile(), bytes);
}

} // namespace boxliftpad
