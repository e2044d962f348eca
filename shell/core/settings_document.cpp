#include "settings_document.h"

#include "codepage.h"
#include "filesys.h"
#include "shell_error.h"

#include <QFile>
#include <QFileInfo>

namespace boxliftpad {

namespace {

const QString kHeaderLine = QStringLiteral("[]");
// The keys belong to the section with the empty name.
const QString kKeysSection;

} // namespace

SettingsDocument::SettingsDocument() : ini_(QStringList{kHeaderLine}) {}

SettingsDocument SettingsDocument::fromBytes(const QByteArray &bytes)
{
    QStringList lines = splitLines(decodeCp1251(bytes));
    if (!lines.isEmpty() && lines.first() == kHeaderLine)
        lines.removeFirst();
    lines.prepend(kHeaderLine);
    SettingsDocument document;
    document.ini_ = IniDocument(std::move(lines));
    return document;
}

SettingsDocument SettingsDocument::read(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw ShellError(QStringLiteral("Cannot open file \"%1\". %2").arg(name, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ShellError(QStringLiteral("Cannot open file \"%1\". %2").arg(name, file.errorString()));
    return fromBytes(bytes);
}

QString SettingsDocument::value(const QString &key, const QString &fallback) const
{
    return ini_.readString(kKeysSection, key, fallback);
}

void SettingsDocument::setValue(const QString &key, const QString &value)
{
    ini_.writeString(kKeysSection, key, value);
}

QByteArray SettingsDocument::bytes() const
{
    QByteArray bytes;
    const QStringList &lines = ini_.lines();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        bytes += encodeCp1251(lines.at(i));
        bytes += "\r\n";
    }
    return bytes;
}

void SettingsDocument::write(const QString &name) const
{
    if (const auto reason = replaceFileContents(name, bytes()))
        throw ShellError(QStringLiteral("Cannot create file \"%1\". %2").arg(name, *reason));
}

namespace {

// The size and content checks of a regular file.
SettingsTarget inspectContents(const QFileInfo &info)
{
    if (info.size() > kMaxSettingsFileSize)
        return SettingsTarget::TooLarge;
    QFile file(info.filePath());
    if (file.open(QIODevice::ReadOnly) && file.read(kMaxSettingsFileSize).contains('\0'))
        return SettingsTarget::Binary;
    return SettingsTarget::Text;
}

} // namespace

SettingsTarget inspectSettingsTarget(const QString &name)
{
    const QFileInfo info(name);
    if (name.isEmpty() || !info.exists())
        return SettingsTarget::Missing;
    if (info.isDir())
        return SettingsTarget::Folder;
    if (!info.isFile())
        return SettingsTarget::Special;
    if (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return SettingsTarget::Executable;
    return inspectContents(info);
}

bool isLoadableSettingsText(const QString &name)
{
    const SettingsTarget target = inspectSettingsTarget(name);
    if (target == SettingsTarget::Executable)
        return inspectContents(QFileInfo(name)) == SettingsTarget::Text;
    return target == SettingsTarget::Text;
}

} // namespace boxliftpad
