#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace boxliftpad {

// True when a file (not a directory) of that name exists. The name is taken
// exactly as given; an empty name names no file.
bool fileExists(const QString &name);
bool directoryExists(const QString &name);

// The directory part of a path, with its trailing separator; empty when the
// path has none.
QString extractFilePath(const QString &path);

// The path with the extension of its last component replaced by ext. The
// extension runs from the last "." of the last component; a component
// without one gets ext appended.
QString changeFileExt(const QString &path, const QString &ext);

// True when the text holds nothing but blanks: spaces and control characters.
bool isBlank(const QString &text);

// True when the text holds a line break or another control character (the
// C0 controls and DEL): no line of a settings or configuration file can
// carry one and read back the same.
bool hasControlCharacters(const QString &text);

// Text with spaces and control characters removed at both ends.
QString trimBlanks(const QString &text);

// A whole number in decimal, or in hexadecimal after "0x" or "$", with an
// optional sign; nullopt for anything else, an empty text included.
std::optional<int> tryStrToInt(const QString &text);
// As tryStrToInt, but raises "'%s' is not a valid integer value".
int strToInt(const QString &text);

// Whether a file-name field accepts the text when the program sets it.
bool isValidFileNameText(const QString &text);

// The reason for a failed file operation, in Russian, from its errno.
QString systemReason(int code);

// Replaces the file's content with bytes. The bytes go to a temporary file
// beside it, which is then renamed over the old one, so a failed write (a
// full disk, a crash) leaves the old file whole. An existing file keeps its
// permissions. Returns the reason (systemReason) on failure.
std::optional<QString> replaceFileContents(const QString &name, const QByteArray &bytes);

} // namespace boxliftpad
