#include "filesys.h"

#include "shell_error.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <unistd.h>

namespace boxliftpad {

namespace {

bool isBlankChar(QChar c) { return c.unicode() <= u' '; }

bool isPathSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'\\' || c == u'/' || c == u':';
#else
    return c == u'/';
#endif
}

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= u'0' && u <= u'9')
        v = u - u'0';
    else if (u >= u'a' && u <= u'f')
        v = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        v = u - u'A' + 10;
    return v < base ? v : -1;
}

} // namespace

bool fileExists(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QFileInfo info(name);
    return info.exists() && !info.isDir();
}

bool directoryExists(const QString &name)
{
    return !name.isEmpty() && QFileInfo(name).isDir();
}

QString extractFilePath(const QString &path)
{
    for (qsizetype i = path.size(); i > 0; --i)
        if (isPathSeparator(path.at(i - 1)))
            return path.left(i);
    return {};
}

QString changeFileExt(const QString &path, const QString &ext)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isPathSeparator(path.at(i)))
            break;
        if (path.at(i) == u'.')
            return path.left(i) + ext;
    }
    return path + ext;
}

bool isBlank(const QString &text)
{
    for (QChar c : text)
        if (!isBlankChar(c))
            return false;
    return true;
}

bool hasControlCharacters(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < u' ' || c.unicode() == 0x7F; });
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankChar(text.at(begin)))
        ++begin;
    while (end > begin && isBlankChar(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<int> tryStrToInt(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text.at(i) == u'0'
               && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        return std::nullopt;
    // Hexadecimal covers all 32 bits, so "$FFFFFFFF" is -1; decimal must fit
    // the signed range.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull
                                     : quint64(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text.at(i), base);
        if (d < 0)
            return std::nullopt;
        value = value * quint64(base) + quint64(d);
        if (value > limit)
            return std::nullopt;
    }
    const auto bits = static_cast<quint32>(negative ? (~value + 1) : value);
    return static_cast<int>(bits);
}

int strToInt(const QString &text)
{
    if (const auto v = tryStrToInt(text))
        return *v;
    throw ShellError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

bool isValidFileNameText(const QString &text)
{
#ifdef Q_OS_WIN
    static const QString invalid = QStringLiteral("<>\"|*?/");
#else
    // Every other character may stand in a file name here.
    static const QString invalid = QString(QChar(u'\0'));
#endif
    for (QChar c : text)
        if (invalid.contains(c))
            return false;
    return true;
}

std::optional<QString> replaceFileContents(const QString &name, const QByteArray &bytes)
{
    const QFileInfo old(name);
    QSaveFile file(name);
    // Unbuffered, so that a short write shows at once rather than being lost
    // in a final flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (old.exists() && !file.setPermissions(old.permissions())) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    // The new content must be on disk before the rename makes it the file.
    if (::fsync(file.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace boxliftpad
