#pragma once

#include <QString>
#include <QStringList>

namespace boxliftpad {

// Splits text into lines at CR LF, at a lone CR and at a lone LF. A line end
// at the very end starts no further line; empty text gives no lines.
QStringList splitLines(const QString &text);

// A text file as a list of lines, kept in memory as Unicode and stored on
// disk in Windows-1251 with CR LF after every line.
class LineList {
public:
    LineList() = default;
    explicit LineList(QStringList lines) : lines_(std::move(lines)) {}

    // Raises "Cannot open file \"name\". reason" when the file can't be read.
    void loadFromFile(const QString &name);
    // Raises "Cannot create file \"name\". reason" when the file can't be
    // written. The old file stays whole when that happens.
    void saveToFile(const QString &name) const;

    const QStringList &lines() const { return lines_; }
    qsizetype count() const { return lines_.size(); }

    void insertFirst(const QString &line) { lines_.prepend(line); }
    QString first() const { return lines_.value(0); }
    void deleteFirst()
    {
        if (!lines_.isEmpty())
            lines_.removeFirst();
    }

private:
    QStringList lines_;
};

// The settings file has no section header, but the INI layer finds keys only
// inside a section. While the shell works on the file it therefore carries
// the header line "[]" of the section with the empty name at its top. The
// converter rejects a file that begins with it, so it must always come off
// again.
inline const QString kHeaderLine = QStringLiteral("[]");

// Puts "[]" on top of the file, unless it already starts with it (as a file
// left behind by an interrupted access would), so that one removal always
// leaves the file clean.
void addHeaderLine(const QString &name);
// Takes the first line off the file when it is exactly "[]".
void removeHeaderLine(const QString &name);

// Runs body with the header line removed afterwards, also when body raises:
// then the original error goes on, and a failure of the removal itself is
// not allowed to hide it.
template <typename Body>
void withHeaderLineRemoved(const QString &name, Body &&body)
{
    try {
        body();
    } catch (...) {
        try {
            removeHeaderLine(name);
        } catch (...) {
        }
        throw;
    }
    removeHeaderLine(name);
}

// Adds the header line, runs body, removes the header line.
template <typename Body>
void withHeaderLine(const QString &name, Body &&body)
{
    addHeaderLine(name);
    withHeaderLineRemoved(name, std::forward<Body>(body));
}

} // namespace boxliftpad
