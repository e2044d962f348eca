#pragma once

#include <QByteArray>
#include <QString>

namespace boxliftpad {

// The two single-byte code pages the shell's files are kept in.
//
// Decoding is total: every byte has a character, so text read from a file and
// written back unchanged gives back the same bytes. This matters for the
// settings file, whose caption value holds code page 866 bytes that pass
// through the Windows-1251 reading and writing of the whole file. A byte that
// the code page leaves undefined decodes to the C1 control of the same number
// and encodes back to that byte.
//
// Characters a code page cannot hold are written as "?"; callers that must
// not lose a character ask first which characters do not fit.
QString decodeCp1251(const QByteArray &bytes);
QByteArray encodeCp1251(const QString &text);
QString decodeCp866(const QByteArray &bytes);
QByteArray encodeCp866(const QString &text);

// The characters of the text that the code page cannot hold, each once, in
// the order they first occur; empty when everything fits.
QString charactersOutsideCp1251(const QString &text);
QString charactersOutsideCp866(const QString &text);
inline bool fitsCp1251(const QString &text) { return charactersOutsideCp1251(text).isEmpty(); }

} // namespace boxliftpad
