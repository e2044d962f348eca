#pragma once

#include "fakes.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Lets gtest print QStrings and QByteArrays in its failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
QT_END_NAMESPACE

namespace boxliftpad::testing {

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// A shell whose executable lives in a fresh temporary directory, with a
// stand-in window, about view and launcher.
class ShellFixture : public ::testing::Test {
protected:
    ShellFixture()
    {
        dir = tmp.path() + u'/';
        window.exePath = dir + QStringLiteral("boxliftpad");
        window.form = &form;
        window.onProcessEvents = [this] { about.finishLoading(); };
    }

    QString path(const QString &name) const { return dir + name; }
    QString iniPath() const { return path(QStringLiteral("default.ini")); }
    QString cfgPath() const { return path(QStringLiteral("boxliftpad.cfg")); }

    QString text(const char *control) const { return window.texts.value(QString::fromLatin1(control)); }
    CheckState check(const char *control) const { return window.checkState(QString::fromLatin1(control)); }
    void setText(const char *control, const QString &value) { window.texts[QString::fromLatin1(control)] = value; }

    QTemporaryDir tmp;
    QString dir;
    FakeWindow window;
    FakeAboutView about;
    FakeLauncher launcher;
    TForm1 form{window, about, launcher};
};

} // namespace boxliftpad::testing
