/*
 * Converts text to and from code pages 1251 and 866 through a 256-entry table per code page, built
 * from iconv on first use and kept for the process. Decoding maps each byte through the table;
 * encoding and the fit check look characters up in its reverse. The two tables are inverse, so any
 * bytes decoded and encoded again come back unchanged. A code page missing from iconv, or one that
 * would give two bytes the same character, stops the process through qFatal.
 */
#include "codepage.h"

#include <QHash>
#include <QtGlobal>

#include <iconv.h>

#include <array>

namespace boxliftpad {

namespace {

// A code page as a byte-to-character table and its reverse, built once from
// the C library's converter so that no code page table is kept in our source.
class CodePage {
public:
    explicit CodePage(const char *name)
    {
        iconv_t cd = iconv_open("UTF-16LE", name);
        if (cd == reinterpret_cast<iconv_t>(-1))
            qFatal("code page %s is not available from the C library", name);
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            unsigned char out[8] = {};
            char *inPtr = &in;
            char *outPtr = reinterpret_cast<char *>(out);
            size_t inLeft = 1;
            size_t outLeft = sizeof out;
            // Resets the converter's shift state so each byte is converted on its own, free of the
            // byte before it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            char16_t ch = static_cast<char16_t>(b);
            // Only a full conversion giving exactly one UTF-16 unit is taken; the unit is built
            // low byte first, as UTF-16LE stores it. Any other result keeps char16_t(b).
            if (rc != static_cast<size_t>(-1) && inLeft == 0 && sizeof out - outLeft == 2)
                ch = static_cast<char16_t>(out[0] | (out[1] << 8));
            // An undefined byte keeps its own number as a C1 control, unless
            // that character already belongs to another byte.
            if (reverse_.contains(ch))
                qFatal("code page %s does not decode one to one", name);
            toUnicode_[static_cast<size_t>(b)] = ch;
            reverse_.insert(ch, static_cast<char>(b));
        }
        iconv_close(cd);
    }

    // Gives exactly one QChar per byte, so the text's length equals the byte count.
    QString decode(const QByteArray &bytes) const
    {
        QString text(bytes.size(), Qt::Uninitialized);
        QChar *out = text.data();
        for (char c : bytes)
            *out++ = QChar(toUnicode_[static_cast<unsigned char>(c)]);
        return text;
    }

    QByteArray encode(const QString &text) const
    {
        QByteArray bytes;
        bytes.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t ch = text.at(i).unicode();
            if (QChar::isHighSurrogate(ch) && i + 1 < text.size()
                && QChar::isLowSurrogate(text.at(i + 1).unicode()))
                ++i; // one replacement for the whole character
            const auto it = reverse_.constFind(ch);
            bytes.append(it == reverse_.constEnd() ? '?' : *it);
        }
        return bytes;
    }

    QString charactersOutside(const QString &text) const
    {
        QString outside;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t ch = text.at(i).unicode();
            qsizetype length = 1;
            if (QChar::isHighSurrogate(ch) && i + 1 < text.size()
                && QChar::isLowSurrogate(text.at(i + 1).unicode()))
                length = 2;
            const QString character = text.mid(i, length);
            // A surrogate pair is always outside, as the table holds single units only; a repeated
            // character is added once.
            if ((length == 2 || !reverse_.contains(ch)) && !outside.contains(character))
                outside += character;
            i += length - 1;
        }
        return outside;
    }

private:
    std::array<char16_t, 256> toUnicode_{};
    QHash<char16_t, char> reverse_;
};

const CodePage &cp1251()
{
    // Built once, on the first call, by a function-local static.
    static const CodePage page("CP1251");
    return page;
}

const CodePage &cp866()
{
    static const CodePage page("CP866");
    return page;
}

} // namespace

QString decodeCp1251(const QByteArray &bytes) { return cp1251().decode(bytes); }
QByteArray encodeCp1251(const QString &text) { return cp1251().encode(text); }
QString decodeCp866(const QByteArray &bytes) { return cp866().decode(bytes); }
QByteArray encodeCp866(const QString &text) { return cp866().encode(text); }
QString charactersOutsideCp1251(const QString &text) { return cp1251().charactersOutside(text); }
QString charactersOutsideCp866(const QString &text) { return cp866().charactersOutside(text); }

} // namespace boxliftpad
