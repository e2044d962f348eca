/*
 * Keeps an INI file as a list of lines and scans that list for the section and key on every call,
 * so reads and writes leave all other lines, comments and blank lines as they were. readConfigFile
 * and writeConfigFile are the only functions here that touch the disk. They choose between
 * Windows-1251 and UTF-8 after a byte-order mark, and IniDocument works on the lines in between.
 */
#include "inifile.h"

#include "codepage.h"
#include "filesys.h"
#include "shell_error.h"
#include "texts.h"

#include <cerrno>

#include <QFile>

namespace boxliftpad {

namespace {

// sizeof counts the terminating NUL, so the mark is sizeof kUtf8Bom - 1 bytes long where it is cut
// off.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The section name of a header line, or nullopt for any other line.
std::optional<QString> headerName(const QString &line)
{
    // Blanks around the brackets and the name are ignored: "  [ Main ] ; x" gives "Main", and
    // "[Main" with no closing bracket gives "Main" too.
    const QString t = trimBlanks(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return trimBlanks(close < 0 ? t.mid(1) : t.mid(1, close - 1));
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool isKeyLine(const QString &line, const QString &key)
{
    const qsizetype eq = line.indexOf(u'=');
    // Only the text before the first "=" is the key, trimmed and compared without case, so "
    // Recode = 0" matches "recode"; a line with no "=" is never a key line.
    return eq >= 0 && sameName(trimBlanks(line.left(eq)), key);
}

// Where a section stands in the lines: its header, and one past its last line.
struct SectionRange {
    qsizetype header = -1;
    qsizetype end = -1;
};

std::optional<SectionRange> findSection(const QStringList &lines, const QString &section)
{
    // Only the first header with the name counts, so a later section with the same name is never
    // read or written.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = headerName(lines.at(i));
        if (!name || !sameName(*name, section))
            continue;
        qsizetype end = i + 1;
        // Lines before the first header belong to no section, and a header followed at once by
        // another header gives end = header + 1.
        while (end < lines.size() && !headerName(lines.at(end)))
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

} // namespace

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF counts as one line end: "a\r\n\nb" gives "a", "" and "b".
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QString IniDocument::readString(const QString &section, const QString &key, const QString &def) const
{
    const auto range = findSection(lines_, section);
    if (!range)
        return def;
    for (qsizetype i = range->header + 1; i < range->end; ++i) {
        const QString &line = lines_.at(i);
        if (isKeyLine(line, key))
            return trimBlanks(line.mid(line.indexOf(u'=') + 1)).left(kMaxValueLength);
    }
    return def;
}

int IniDocument::readInteger(const QString &section, const QString &key, int def) const
{
    // A missing key reads as empty text, which tryStrToInt rejects, so a missing key and a
    // non-number both give def.
    return tryStrToInt(readString(section, key, QString())).value_or(def);
}

void IniDocument::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString keyLine = key + u'=' + value;
    const auto range = findSection(lines_, section);
    if (!range) {
        lines_.append(u'[' + section + u']');
        lines_.append(keyLine);
        return;
    }
    for (qsizetype i = range->header + 1; i < range->end; ++i) {
        if (isKeyLine(lines_.at(i), key)) {
            lines_[i] = keyLine;
            return;
        }
    }
    // The new line goes at end, just before the next header, so any blank lines at the end of the
    // section stay above it.
    lines_.insert(range->end, keyLine);
}

void IniDocument::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

std::optional<IniDocument> readConfigFile(const QString &name, QString *reason)
{
    if (!QFile::exists(name))
        return IniDocument();
    QFile file(name);
    QByteArray bytes;
    // Cleared so that a failure with no system error is reported as "причина неизвестна" and not
    // with an earlier code.
    errno = 0;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // error() covers both a failed open and a failed read.
    if (file.error() != QFileDevice::NoError) {
        if (reason)
            *reason = systemReason(errno);
        return std::nullopt;
    }
    if (bytes.startsWith(kUtf8Bom))
        return IniDocument(splitLines(QString::fromUtf8(bytes.mid(sizeof kUtf8Bom - 1))));
    return IniDocument(splitLines(decodeCp1251(bytes)));
}

void writeConfigFile(const QString &name, const IniDocument &document)
{
    // Every line ends in CR LF, the last one too, and an empty document writes an empty file.
    const QString text = document.lines().join(QStringLiteral("\r\n"))
                         + (document.lines().isEmpty() ? QString() : QStringLiteral("\r\n"));
    const QByteArray bytes =
        fitsCp1251(text) ? encodeCp1251(text) : QByteArray(kUtf8Bom) + text.toUtf8();
    if (const auto reason = replaceFileContents(name, bytes))
        throw ShellError(texts::kCannotWriteFile.arg(name, *reason));
}

} // namespace boxliftpad
