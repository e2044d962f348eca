/*
 * Reads and writes a text file as a list of lines: loading decodes Windows-1251 bytes and splits
 * them at any line end, and saving encodes each line back and ends it with CR LF. The header
 * functions load the file, change its first line and save it again. Both of them rewrite the file
 * even when the first line stays, so its line ends become CR LF either way.
 */
#include "linelist.h"

#include "codepage.h"
#include "filesys.h"
#include "shell_error.h"

#include <QFile>

namespace boxliftpad {

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // A CR directly followed by LF is one line end, so the LF is skipped: "a\r\nb" gives
            // "a" and "b", with no empty line between them.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // When the text ends in a line end, start already equals the size and no empty last line is
    // added, so "a\n" gives one line.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

void LineList::loadFromFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw ShellError(QStringLiteral("Cannot open file \"%1\". %2").arg(name, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ShellError(QStringLiteral("Cannot open file \"%1\". %2").arg(name, file.errorString()));
    lines_ = splitLines(decodeCp1251(bytes));
}

void LineList::saveToFile(const QString &name) const
{
    QByteArray bytes;
    for (const QString &line : lines_) {
        bytes += encodeCp1251(line);
        bytes += "\r\n";
    }
    if (const auto reason = replaceFileContents(name, bytes))
        throw ShellError(QStringLiteral("Cannot create file \"%1\". %2").arg(name, *reason));
}

void addHeaderLine(const QString &name)
{
    LineList list;
    list.loadFromFile(name);
    if (list.count() > 0 && list.first() == kHeaderLine)
        return list.saveToFile(name); // still rewritten, as every access does
    list.insertFirst(kHeaderLine);
    list.saveToFile(name);
}

void removeHeaderLine(const QString &name)
{
    LineList list;
    list.loadFromFile(name);
    if (list.count() > 0 && list.first() == kHeaderLine)
        list.deleteFirst();
    list.saveToFile(name);
}

} // namespace boxliftpad
