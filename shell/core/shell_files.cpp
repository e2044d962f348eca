#include "shell_files.h"

#include "filesys.h"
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
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

QString withSeparator(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

QString ShellFiles::configFile() const { return folder + texts::kConfigFileName; }
QString ShellFiles::defaultSettingsFile() const { return folder + texts::kDefaultSettingsFileName; }

QString userConfigFolder()
{
    return withSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
           + QStringLiteral("boxliftpad/");
}

QString installedDefaultSettings(const QString &appDir)
{
    if (appDir.isEmpty())
        return {};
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
    if (QFileInfo::exists(files.defaultSettingsFile()))
        return;
    if (!QDir().mkpath(files.folder))
        return;
    QByteArray bytes = defaultSettingsFileBytes();
    QFile installed(installedSettings);
    if (!installedSettings.isEmpty() && installed.open(QIODevice::ReadOnly)) {
        const QByteArray copy = installed.readAll();
        if (installed.error() == QFileDevice::NoError)
            bytes = copy;
    }
    replaceFileContents(files.defaultSettingsFile(), bytes);
}

} // namespace boxliftpad
