/*
 * Keeps the converter's settings file in memory as INI lines headed by "[]", the header of the
 * empty-named section in which the INI layer looks for keys. The header is added on reading and
 * left out of bytes(), so it never reaches the disk. read decodes the file through fromBytes,
 * value and setValue go through that section, and write replaces the file with bytes(). The
 * inspection functions judge a file by its existence, type, execute bits, size, NUL bytes and the
 * look of its lines, and never change it.
 */
#include "settings_document.h"

#include "codepage.h"
#include "filesys.h"
#include "settings_table.h"
#include "shell_error.h"
#include "texts.h"

#include <cctype>
#include <cerrno>

#include <QFile>
#include <QFileInfo>

namespace boxliftpad {

namespace {

const QString kHeaderLine = QStringLiteral("[]");
// The keys belong to the section with the empty name.
const QString kKeysSection;

} // namespace

// Even an empty document starts with the header line, so bytes() can skip its first line without
// dropping a real one.
SettingsDocument::SettingsDocument() : ini_(QStringList{kHeaderLine}) {}

SettingsDocument SettingsDocument::fromBytes(const QByteArray &bytes)
{
    QStringList lines = splitLines(decodeCp1251(bytes));
    // A header left in the file is dropped before one is put on, so there is exactly one:
    // "[]\nUpTH=1" gives the lines "[]" and "UpTH=1".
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
    // errno is cleared first, so that only a value set by the failed open or read is handed to
    // systemReason.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw ShellError(texts::kCannotReadFile.arg(name, systemReason(errno)));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ShellError(texts::kCannotReadFile.arg(name, systemReason(errno)));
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
        throw ShellError(texts::kCannotWriteFile.arg(name, *reason));
}

namespace {

// The size and content checks of a regular file.
SettingsTarget inspectContents(const QFileInfo &info)
{
    if (info.size() > kMaxSettingsFileSize)
        return SettingsTarget::TooLarge;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return SettingsTarget::Text;
    // No more than the size limit is read, even if the file has grown since its size was checked.
    const QByteArray bytes = file.read(kMaxSettingsFileSize);
    if (bytes.contains('\0'))
        return SettingsTarget::Binary;
    // Rewriting any other text would append twenty keys to it and change
    // its line ends: a script or a document named by mistake is kept.
    return looksLikeSettingsText(bytes) ? SettingsTarget::Text : SettingsTarget::OtherText;
}

} // namespace

bool looksLikeSettingsText(const QByteArray &bytes)
{
    QByteArray text = bytes;
    // A UTF-8 byte order mark is dropped, so that it does not become part of the first key name.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // CR LF is replaced first and lone CRs after, so every line end becomes one LF and no empty
    // line appears between a CR and its LF.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    bool anyKeyLine = false;
    bool knownKey = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('['))
            continue;
        const qsizetype equals = line.indexOf('=');
        const QByteArray name = line.left(equals).trimmed();
        // "=5" has an empty name and is refused. A line with no "=" is refused by equals < 0,
        // whatever left(-1) returns.
        if (equals < 0 || name.isEmpty())
            return false;
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                return false;
        anyKeyLine = true;
        for (const SettingRow &setting : conversionSettings())
            if (setting.key.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0)
                knownKey = true;
    }
    // Blanks, comments and headers alone pass. Once there are key lines, at least one of them must
    // be a known key, compared without case, so "upth=1" counts.
    return !anyKeyLine || knownKey;
}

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
    // An executable file is judged by its contents alone, so a settings text with an execute bit
    // is loadable while a binary one is not.
    if (target == SettingsTarget::Executable)
        return inspectContents(QFileInfo(name)) == SettingsTarget::Text;
    return target == SettingsTarget::Text;
}

} // namespace boxliftpad
