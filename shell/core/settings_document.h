#pragma once

#include "inifile.h"

#include <QByteArray>
#include <QString>

namespace boxliftpad {

// The converter's settings file as the shell edits it: its lines in memory,
// in Windows-1251, with the keys at the top level of the file.
//
// The file has no section header. Its keys are those above its first line
// that looks like a header ("[" after blanks); keys below such a line are
// neither read nor replaced, and new keys go just above it. Every other line
// (comments, empty lines, unknown keys, the keys' order) stays as it is.
class SettingsDocument {
public:
    // An empty document: a settings file yet to be created.
    SettingsDocument();
    // The document of a file's bytes. A first line that is exactly "[]", left
    // behind by an older editor, counts as no line, since the converter
    // refuses a file that starts with it.
    static SettingsDocument fromBytes(const QByteArray &bytes);
    // Reads the file; reading never changes it. Raises
    // "Cannot open file \"<name>\". <reason>" when it cannot be read.
    static SettingsDocument read(const QString &name);

    // The key's value as the file holds it, blanks removed at both ends; the
    // fallback when the key is missing.
    QString value(const QString &key, const QString &fallback) const;
    // Replaces the key's line where it stands, or adds the line after the
    // last line that holds keys.
    void setValue(const QString &key, const QString &value);

    // The file's new content: every line in Windows-1251 and ended by CR LF.
    QByteArray bytes() const;
    // Replaces the file with bytes() in one step: the text goes to a
    // temporary file beside it, which is synced and renamed over it, keeping
    // its permissions. Raises "Cannot create file \"<name>\". <reason>".
    void write(const QString &name) const;

private:
    // The lines under the header "[]" of the section with the empty name,
    // which holds the keys; the header itself is never written.
    IniDocument ini_;
};

// Why a file cannot take the settings, if it cannot: the shell writes
// settings only over a text file, or where no file is yet.
enum class SettingsTarget {
    Missing,    // no file yet: saving creates it
    Text,       // a settings text
    Folder,     // a folder
    Executable, // a file with an execute bit: a program or script
    Binary,     // a file holding NUL bytes
    Special,    // a device, a pipe or a socket
    TooLarge,   // larger than kMaxSettingsFileSize
    OtherText,  // a text that is no settings file: a script, a document
};

// A settings file is about a kilobyte; a file larger than this is no
// settings text, and is neither read whole nor replaced.
inline constexpr qint64 kMaxSettingsFileSize = 1024 * 1024;

// True when the bytes read as a settings file: every line is empty, a
// comment, a section header or "name=value", and some name is one of the
// twenty keys (a file of nothing but empty lines and comments counts too).
bool looksLikeSettingsText(const QByteArray &bytes);

// Looks at the file without changing it, reading at most
// kMaxSettingsFileSize bytes of it. A file that cannot be read counts as text
// here; reading it then reports why it cannot be read.
SettingsTarget inspectSettingsTarget(const QString &name);

// True when loading may read the file: what saving would take, and also a
// text file with an execute bit. File systems such as FAT and NTFS mark every
// file executable, and reading cannot harm a file; a program is still left
// alone, by its NUL bytes.
bool isLoadableSettingsText(const QString &name);

} // namespace boxliftpad
