#pragma once

#include "fakes.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    QByteArray saved_;
    bool had_;
};

// A shell whose executable lives in a fresh temporary directory, with a
// stand-in window, about view and launcher. The user's configuration folder
// is another temporary directory.
class ShellFixture : public ::testing::Test {
protected:
    ShellFixture()
    {
        dir = tmp.path() + u'/';
        window.exePath = dir + QStringLiteral("boxliftpad");
        window.controller = &controller;
        window.onProcessEvents = [this] { about.finishLoading(); };
    }

    QString path(const QString &name) const { return dir + name; }
    QString iniPath() const { return path(QStringLiteral("default.ini")); }
    QString cfgPath() const { return path(QStringLiteral("boxliftpad.cfg")); }
    QString userFolder() const { return userConfig.path() + QStringLiteral("/boxlift/"); }

    QString text(const QString &control) const { return window.texts.value(control); }
    CheckState check(const QString &control) const { return window.checkState(control); }
    void setText(const QString &control, const QString &value) { window.texts[control] = value; }

    QTemporaryDir tmp;
    QTemporaryDir userConfig;
    ScopedEnv configHome{"XDG_CONFIG_HOME", QFile::encodeName(userConfig.path())};
    QString dir;
    FakeWindow window;
    FakeAboutView about;
    FakeLauncher launcher;
    ShellController controller{window, about, launcher};
};

// What a file looks like from outside: its bytes and when it last changed.
struct FileStamp {
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileStamp &) const = default;
};

inline FileStamp stampOf(const QString &path)
{
    return {readBytes(path), QFileInfo(path).fileTime(QFileDevice::FileModificationTime)};
}

// Sets a file's modification time well into the past, so that any write
// shows.
inline void ageFile(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-400), QFileDevice::FileModificationTime));
}

} // namespace boxliftpad::testing
