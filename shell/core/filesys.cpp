/*
 * Holds helpers for paths, blank text, whole numbers and replacing a file's content, none of which
 * keeps state between calls. The path functions look only at the text; fileExists and
 * directoryExists are the ones that ask the file system. tryStrToInt does the parsing, and
 * strToInt turns its nullopt into a ShellError. replaceFileContents writes through QSaveFile and
 * gives back a failure as a Russian reason from systemReason, which the shell shows as it stands.
 */
#include "filesys.h"

#include "shell_error.h"
#include "texts.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <unistd.h>

namespace boxliftpad {

namespace {

// Any code unit up to U+0020 counts, so spaces, tabs, line breaks and the other C0 controls are
// blanks, but DEL and the non-breaking space are not.
bool isBlankChar(QChar c) { return c.unicode() <= u' '; }

bool isPathSeparator(QChar c)
{
#ifdef Q_OS_WIN
    // The colon counts so that a drive prefix such as "C:name" splits after it.
    return c == u'\\' || c == u'/' || c == u':';
#else
    return c == u'/';
#endif
}

// Gives -1 for a character that is no digit or is too big for the base: 'a' in base 10 gives 10,
// which is not below 10.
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
    // Scans from the end, so the last separator wins: "/a/b/c.txt" gives "/a/b/", and "c.txt"
    // gives an empty string.
    for (qsizetype i = path.size(); i > 0; --i)
        if (isPathSeparator(path.at(i - 1)))
            return path.left(i);
    return {};
}

QString changeFileExt(const QString &path, const QString &ext)
{
    // A separator met before any dot stops the search, so "dir.v/name" with ".csv" becomes
    // "dir.v/name.csv", not "dir.csv"; "a.tar.gz" becomes "a.tar.csv".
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
    // The check after each digit keeps the value at or under 0xFFFFFFFF before the next step, so
    // the 64-bit value cannot overflow, however long the text is.
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text.at(i), base);
        if (d < 0)
            return std::nullopt;
        value = value * quint64(base) + quint64(d);
        if (value > limit)
            return std::nullopt;
    }
    // The negation is done in unsigned arithmetic and cut to 32 bits. "-2147483648" reaches
    // 2147483648, the limit for a negative number, and becomes 0x80000000, the smallest int.
    const auto bits = static_cast<quint32>(negative ? (~value + 1) : value);
    return static_cast<int>(bits);
}

int strToInt(const QString &text)
{
    if (const auto v = tryStrToInt(text))
        return *v;
    throw ShellError(texts::kNotAnInteger.arg(text));
}

bool isValidFileNameText(const QString &text)
{
#ifdef Q_OS_WIN
    // Backslash and colon are not in the list, so a whole path with a drive letter passes.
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

QString systemReason(int code)
{
    // The system's own texts follow the locale and are English in most
    // sessions; the window speaks Russian whatever the locale.
    switch (code) {
    // Errno 0 comes from a step that failed without setting errno, since replaceFileContents and
    // readConfigFile clear it before they start.
    case 0:
        return QStringLiteral("причина неизвестна");
    case ENOENT:
        return QStringLiteral("нет такого файла или папки");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case EROFS:
        return QStringLiteral("файловая система доступна только для чтения");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("на диске нет места");
    case EISDIR:
        return QStringLiteral("это папка");
    case ENOTDIR:
        return QStringLiteral("часть пути — не папка");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case ELOOP:
        return QStringLiteral("слишком много символических ссылок");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case ETXTBSY:
    case EBUSY:
        return QStringLiteral("файл занят");
    case ENOEXEC:
        return QStringLiteral("файл не является программой");
    default:
        return QStringLiteral("системная ошибка %1").arg(code);
    }
}

std::optional<QString> replaceFileContents(const QString &name, const QByteArray &bytes)
{
    // Taken before QSaveFile writes anything, so these are the permissions of the file being
    // replaced.
    const QFileInfo old(name);
    QSaveFile file(name);
    // The errno of the step that failed, taken before anything else runs.
    const auto failed = [&file] {
        const int code = errno;
        file.cancelWriting();
        return systemReason(code);
    };
    // Cleared so that a Qt step failing without a system error gives "причина неизвестна" and not
    // an earlier, unrelated code.
    errno = 0;
    // Unbuffered, so that a short write shows at once rather than being lost
    // in a final flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed();
    // Only a file that already existed has its permissions copied; a new file keeps those
    // QSaveFile gives it.
    if (old.exists() && !file.setPermissions(old.permissions()))
        return failed();
    if (file.write(bytes) != bytes.size())
        return failed();
    // The new content must be on disk before the rename makes it the file.
    if (::fsync(file.handle()) != 0)
        return failed();
    if (!file.commit())
        return systemReason(errno);
    return std::nullopt;
}

} // namespace boxliftpad
