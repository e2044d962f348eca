#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace boxliftpad {

// Key-value access to an INI file named by a path. Every call goes to the
// file itself: reads read it afresh, writes rewrite it at once, so two
// IniFile objects on one file always agree.
//
// A section is the lines after its header line "[name]" up to the next header
// line; the section with the empty name has the header "[]". Section and key
// names match regardless of letter case. The file is Windows-1251 text;
// lines may end in CR LF, CR or LF, and every line written ends in CR LF.
class IniFile {
public:
    explicit IniFile(QString fileName) : fileName_(std::move(fileName)) {}

    const QString &fileName() const { return fileName_; }

    // The value of the key's first line in the section: the text after the
    // first "=", blanks removed at both ends, at most 2047 characters. The
    // default when the file, the section or the key is missing.
    QString readString(const QString &section, const QString &key, const QString &def) const;
    // The value as a whole number (decimal, "0x" or "$" hexadecimal); the
    // default when it is missing or not a number.
    int readInteger(const QString &section, const QString &key, int def) const;

    // Makes the section hold the line key=value: an existing line for the key
    // is replaced where it stands, a new one goes after the section's last
    // line, a missing section is appended with it, a missing file is created.
    // Raises "Unable to write to <file>" when the file can't be written.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);

    static constexpr qsizetype kMaxValueLength = 2047;

private:
    // The file's lines, or nullopt when it can't be read.
    std::optional<QStringList> readLines() const;

    QString fileName_;
};

} // namespace boxliftpad
