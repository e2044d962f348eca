#include "inifile.h"

#include "codepage.h"
#include "filesys.h"
#include "linelist.h"
#include "shell_error.h"

#include <QFile>

namespace boxliftpad {

namespace {

// The section name of a header line, or nullopt for any other line.
std::optional<QString> headerName(const QString &line)
{
    const QString t = trimBlanks(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return trimBlanks(close < 0 ? t.mid(1) : t.mid(1, close - 1));
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isKeyLine(const QString &line, const QString &key)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq >= 0 && sameName(trimBlanks(line.left(eq)), key);
}

// Where a section stands in the lines: its header, and one past its last line.
struct SectionRange {
    qsizetype header = -1;
    qsizetype end = -1;
};

std::optional<SectionRange> findSection(const QStringList &lines, const QString &section)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = headerName(lines.at(i));
        if (!name || !sameName(*name, section))
            continue;
        qsizetype end = i + 1;
        while (end < lines.size() && !headerName(lines.at(end)))
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

} // namespace

std::optional<QStringList> IniFile::readLines() const
{
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return splitLines(decodeCp1251(file.readAll()));
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const auto lines = readLines();
    if (!lines)
        return def;
    const auto range = findSection(*lines, section);
    if (!range)
        return def;
    for (qsizetype i = range->header + 1; i < range->end; ++i) {
        const QString &line = lines->at(i);
        if (isKeyLine(line, key))
            return trimBlanks(line.mid(line.indexOf(u'=') + 1)).left(kMaxValueLength);
    }
    return def;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    return tryStrToInt(readString(section, key, QString())).value_or(def);
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    QStringList lines;
    if (QFile::exists(fileName_)) {
        auto existing = readLines();
        if (!existing)
            throw ShellError(QStringLiteral("Unable to write to %1").arg(fileName_));
        lines = std::move(*existing);
    }

    const QString keyLine = key + u'=' + value;
    if (const auto range = findSection(lines, section)) {
        qsizetype at = range->end;
        for (qsizetype i = range->header + 1; i < range->end; ++i) {
            if (isKeyLine(lines.at(i), key)) {
                at = i;
                break;
            }
        }
        if (at < range->end)
            lines[at] = keyLine;
        else
            lines.insert(at, keyLine);
    } else {
        lines.append(u'[' + section + u']');
        lines.append(keyLine);
    }

    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += encodeCp1251(line);
        bytes += "\r\n";
    }
    if (replaceFileContents(fileName_, bytes))
        throw ShellError(QStringLiteral("Unable to write to %1").arg(fileName_));
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

} // namespace boxliftpad
