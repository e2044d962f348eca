#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace boxliftpad {

// Splits text into lines at CR LF, at a lone CR and at a lone LF. A line end
// at the very end starts no further line; empty text gives no lines.
QStringList splitLines(const QString &text);

// The lines of an INI file in memory, read and changed by section and key.
// Nothing here touches a file: callers read the file once, make every change
// and write it once.
//
// A section is the lines after its header line "[name]" up to the next header
// line; the section with the empty name has the header "[]". Section and key
// names match regardless of letter case.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(QStringList lines) : lines_(std::move(lines)) {}

    const QStringList &lines() const { return lines_; }

    // The value of the key's first line in the section: the text after the
    // first "=", blanks removed at both ends, at most 2047 characters. The
    // default when the section or the key is missing.
    QString readString(const QString &section, const QString &key, const QString &def) const;
    // The value as a whole number (decimal, "0x" or "$" hexadecimal); the
    // default when it is missing or not a number.
    int readInteger(const QString &section, const QString &key, int def) const;

    // Makes the section hold the line key=value: an existing line for the key
    // is replaced where it stands, a new one goes after the section's last
    // line, a missing section is appended with it.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);

    static constexpr qsizetype kMaxValueLength = 2047;

private:
    QStringList lines_;
};

// The shell's configuration file. It is Windows-1251 text as long as every
// character fits; a file that starts with a UTF-8 byte-order mark is UTF-8.
// A missing file reads as an empty document; nullopt when the file exists
// but cannot be read, with the system's reason in *reason when given.
std::optional<IniDocument> readConfigFile(const QString &name, QString *reason = nullptr);
// Writes the document in Windows-1251 when every character fits, otherwise
// in UTF-8 after a byte-order mark, so no name turns into "?". Each line
// ends in CR LF. Raises "Unable to write to <file>. <reason>" on failure.
void writeConfigFile(const QString &name, const IniDocument &document);

} // namespace boxliftpad
