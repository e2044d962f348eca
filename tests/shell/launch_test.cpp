// Starting the converter: the checks of the convert button, the names it
// passes, and the desktop launcher that runs it in a terminal emulator.

#include "codepage.h"
#include "launcher.h"
#include "support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

namespace boxliftpad::testing {
namespace {

using Convert = ShellFixture;

TEST_F(Convert, ChecksTheNamesThenStartsTheConverterWithThem)
{
    writeBytes(iniPath(), "UpTH=1\r\n");
    for (const char *name : {"report.txt", "noext", "page.html"})
        writeBytes(path(QString::fromLatin1(name)), "x");
    const QString ini = iniPath();
    const QString report = path(QStringLiteral("report.txt"));

    const struct {
        QString ini, source, destination;
        QString message;     // empty: the converter starts
        QString startedWith; // the destination it gets
    } cases[] = {
        {QStringLiteral(" \t"), report, {}, QStringLiteral("Файл настроек утилиты не указан"), {}},
        {path(QStringLiteral("none.ini")), report, {},
         QStringLiteral("Отсутствует указанный файл настроек утилиты: \"") + path(QStringLiteral("none.ini")) + u'"', {}},
        {ini, QStringLiteral("  "), {}, QStringLiteral("Исходный файл не указан"), {}},
        {ini, path(QStringLiteral("none.txt")), {},
         QStringLiteral("Отсутствует указанный исходный файл: \"") + path(QStringLiteral("none.txt")) + u'"', {}},
        {ini, report, {}, {}, path(QStringLiteral("report.html"))},
        {ini, report, QStringLiteral("   "), {}, path(QStringLiteral("report.html"))},
        {ini, path(QStringLiteral("noext")), {}, {}, path(QStringLiteral("noext.html"))},
        {ini, path(QStringLiteral("page.html")), {}, {}, path(QStringLiteral("page.html"))},
        {ini, report, QStringLiteral("out.htm"), {}, QStringLiteral("out.htm")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.message.isEmpty() ? c.startedWith : c.message).toStdString());
        window.messages.clear();
        launcher.requests.clear();
        window.texts[QStringLiteral("sFilenameEdit3")] = c.ini;
        window.texts[QStringLiteral("sFilenameEdit1")] = c.source;
        window.texts[QStringLiteral("sFilenameEdit2")] = c.destination;

        form.sButton1Click();

        if (!c.message.isEmpty()) {
            ASSERT_EQ(window.messages.size(), 1u);
            EXPECT_EQ(window.messages[0].first, c.message);
            EXPECT_EQ(window.messages[0].second, QStringLiteral("Boxliftpad"));
            EXPECT_TRUE(launcher.requests.empty());
            EXPECT_EQ(text("sFilenameEdit2"), c.destination);
            continue;
        }
        EXPECT_TRUE(window.messages.empty());
        ASSERT_EQ(launcher.requests.size(), 1u);
        const LaunchRequest &r = launcher.requests[0];
        EXPECT_EQ(r.fileName, QStringLiteral("boxlift"));
        EXPECT_EQ(r.parameters, (QStringList{c.ini, c.source, c.startedWith}));
        EXPECT_EQ(r.showCommand, 1);
        EXPECT_EQ(r.window, 0u);
        EXPECT_TRUE(r.operation.isEmpty() && r.directory.isEmpty());
        EXPECT_EQ(text("sFilenameEdit2"), c.startedWith);
        EXPECT_EQ(form.FileNameHtml, c.startedWith);
        EXPECT_EQ(form.FileNameIni, c.ini);
        EXPECT_EQ(form.FileNameTable, c.source);
    }
}

TEST_F(Convert, ConvertingDoesNotSaveTheSettingsOnScreen)
{
    writeBytes(iniPath(), "UpTH=1\r\n");
    writeBytes(path(QStringLiteral("a.txt")), "x");
    form.sButton3Click();
    setText("sEdit9", QStringLiteral("9"));
    setText("sFilenameEdit3", iniPath());
    setText("sFilenameEdit1", path(QStringLiteral("a.txt")));
    form.sButton1Click();
    form.sButton1Click();
    EXPECT_EQ(launcher.requests.size(), 2u) << "each press starts one more converter";
    EXPECT_EQ(readBytes(iniPath()), "UpTH=1\r\n");
}

TEST_F(Convert, StartThatFailsRaisesTheSystemError)
{
    launcher.result = {2, QStringLiteral("No such file or directory")};
    try {
        form.ShellExecuteMy(0, {}, QStringLiteral("boxlift"), {QStringLiteral("a")}, {}, 1);
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("System Error.  Code: 2.\r\nNo such file or directory"));
    }
}

// Sets PATH and TERMINAL for one test and puts them back afterwards.
class Desktop : public ShellFixture {
protected:
    Desktop() : savedPath(qgetenv("PATH")), savedTerminal(qgetenv("TERMINAL")), hadTerminal(qEnvironmentVariableIsSet("TERMINAL"))
    {
        QDir(dir).mkpath(QStringLiteral("bin"));
        QDir(dir).mkpath(QStringLiteral("own"));
        bin = path(QStringLiteral("bin"));
        own = path(QStringLiteral("own"));
        qputenv("PATH", QFile::encodeName(bin));
        qunsetenv("TERMINAL");
    }
    ~Desktop() override
    {
        qputenv("PATH", savedPath);
        if (hadTerminal)
            qputenv("TERMINAL", savedTerminal);
        else
            qunsetenv("TERMINAL");
    }

    static void script(const QString &file, const QByteArray &body)
    {
        writeBytes(file, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
        QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner);
    }
    // A program that writes its arguments, one a line, to the file named.
    static void argsRecorder(const QString &file, const QString &out)
    {
        script(file, "printf '%s\\n' \"$@\" > '" + QFile::encodeName(out) + ".part'\n"
                     "mv '" + QFile::encodeName(out) + ".part' '" + QFile::encodeName(out) + "'\n");
    }
    // A terminal emulator that notes its arguments and runs what follows -e.
    void terminalStandIn(const QString &name)
    {
        script(bin + u'/' + name, "printf '%s\\n' \"$@\" > '" + QFile::encodeName(path(QStringLiteral("terminal.txt"))) +
                                      "'\n[ \"$1\" = -e ] && shift\nexec \"$@\" > '" +
                                      QFile::encodeName(path(QStringLiteral("console.txt"))) + "' 2>&1\n");
    }

    static QByteArray waitForFile(const QString &file, const QByteArray &endsWith = {})
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            const QByteArray bytes = readBytes(file);
            if (bytes != "<missing>" && bytes.endsWith(endsWith))
                return bytes;
            QThread::msleep(20);
        }
        return readBytes(file);
    }

    QByteArray savedPath, savedTerminal;
    bool hadTerminal;
    QString bin, own;
};

TEST_F(Desktop, ConverterIsLookedForBesideTheShellThenOnPath)
{
    DesktopLauncher desktop(own);
    EXPECT_EQ(desktop.findProgram(QStringLiteral("boxlift")), QString());
    const LaunchResult missing = desktop.execute({0, {}, QStringLiteral("boxlift"), {}, {}, 1});
    EXPECT_EQ(missing.errorCode, ENOENT);
    EXPECT_EQ(missing.errorText, QString::fromLocal8Bit(std::strerror(ENOENT)));

    script(bin + QStringLiteral("/boxlift"), "exit 0\n");
    EXPECT_EQ(desktop.findProgram(QStringLiteral("boxlift")), bin + QStringLiteral("/boxlift"));
    writeBytes(own + QStringLiteral("/boxlift"), "not executable");
    EXPECT_EQ(desktop.findProgram(QStringLiteral("boxlift")), bin + QStringLiteral("/boxlift"));
    script(own + QStringLiteral("/boxlift"), "exit 0\n");
    EXPECT_EQ(desktop.findProgram(QStringLiteral("boxlift")), own + QStringLiteral("/boxlift"));
}

TEST_F(Desktop, TerminalEmulatorIsChosenInItsOrder)
{
    EXPECT_EQ(DesktopLauncher::terminalCommand(), QStringList());
    script(bin + QStringLiteral("/xterm"), "");
    EXPECT_EQ(DesktopLauncher::terminalCommand(), (QStringList{bin + QStringLiteral("/xterm"), QStringLiteral("-e")}));
    script(bin + QStringLiteral("/x-terminal-emulator"), "");
    qputenv("TERMINAL", "no-such-terminal");
    EXPECT_EQ(DesktopLauncher::terminalCommand(),
              (QStringList{bin + QStringLiteral("/x-terminal-emulator"), QStringLiteral("-e")}));
    script(bin + QStringLiteral("/myterm"), "");
    qputenv("TERMINAL", "myterm --hold");
    EXPECT_EQ(DesktopLauncher::terminalCommand(),
              (QStringList{bin + QStringLiteral("/myterm"), QStringLiteral("--hold"), QStringLiteral("-e")}));
}

TEST_F(Desktop, NamesReachTheConverterAsSeparateArgumentsThroughNoShell)
{
    const QString out = path(QStringLiteral("args.txt"));
    argsRecorder(own + QStringLiteral("/boxlift"), out);
    const QStringList names = {path(QStringLiteral("my settings.ini")), QStringLiteral("a\"b; touch pwned"),
                               QStringLiteral("$(touch pwned) `touch pwned` 'x'.html")};
    DesktopLauncher desktop(own);

    // With a terminal emulator, inside it.
    terminalStandIn(QStringLiteral("x-terminal-emulator"));
    ASSERT_TRUE(desktop.execute({0, {}, QStringLiteral("boxlift"), names, dir, 1}).ok());
    EXPECT_EQ(waitForFile(out), (names.join(u'\n') + u'\n').toUtf8());
    EXPECT_EQ(readBytes(path(QStringLiteral("terminal.txt"))),
              (QStringList{QStringLiteral("-e"), own + QStringLiteral("/boxlift")} + names).join(u'\n').toUtf8() + '\n');

    // Without one, on its own.
    QFile::remove(out);
    QFile::remove(bin + QStringLiteral("/x-terminal-emulator"));
    ASSERT_TRUE(desktop.execute({0, {}, QStringLiteral("boxlift"), names, dir, 1}).ok());
    EXPECT_EQ(waitForFile(out), (names.join(u'\n') + u'\n').toUtf8());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("pwned"))));
}

TEST_F(Desktop, ConverterThatCannotRunIsReportedWithTheSystemsCode)
{
    writeBytes(own + QStringLiteral("/boxlift"), "\x7F" "garbage");
    QFile::setPermissions(own + QStringLiteral("/boxlift"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    DesktopLauncher desktop(own);
    TForm1 real(window, about, desktop);
    try {
        real.ShellExecuteMy(0, {}, QStringLiteral("boxlift"), {QStringLiteral("a")}, {}, 1);
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("System Error.  Code: %1.\r\n%2")
                                   .arg(ENOEXEC)
                                   .arg(QString::fromLocal8Bit(std::strerror(ENOEXEC))));
    }
}

TEST_F(Desktop, RealConverterWritesTheTablesOfTheSourceDroppedOnTheWindow)
{
#ifndef BOXLIFT_CONVERTER_PATH
    GTEST_SKIP() << "the converter is not part of this build";
#else
    const QString converter = QStringLiteral(BOXLIFT_CONVERTER_PATH);
    if (!QFileInfo(converter).isExecutable())
        GTEST_SKIP() << "the converter has not been built";
    terminalStandIn(QStringLiteral("x-terminal-emulator"));
    DesktopLauncher desktop(QFileInfo(converter).absolutePath());
    TForm1 real(window, about, desktop);
    window.form = &real;

    // Settings saved by the shell from its defaults, a source in code page 866.
    const QString settings = path(QStringLiteral("my settings.ini"));
    real.sButton3Click();
    real.SaveConfigDefaultIni(settings);
    const QString source = path(QStringLiteral("report 1.txt"));
    writeBytes(source, "Intro\r\n"
                       "\xDA\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xBF\r\n"
                       "\xB3 ab \xB3 cd \xB3\r\n"
                       "\xC3\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xB4\r\n"
                       "\xB3 12 \xB3 34 \xB3\r\n"
                       "\xC0\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xD9\r\n");
    window.setText(QStringLiteral("sFilenameEdit3"), settings);
    real.WMDropFiles({source, path(QStringLiteral("other.txt"))});
    real.sButton1Click();
    ASSERT_TRUE(window.messages.size() == 1) << "only the message about creating the settings file";

    const QString html = path(QStringLiteral("report 1.html"));
    EXPECT_EQ(window.texts.value(QStringLiteral("sFilenameEdit2")), html);
    const QByteArray written = waitForFile(html, "</table>\r\n\r\n");
    EXPECT_TRUE(written.startsWith("<table align=\"center\" border=\"1\">\r\n"
                                   "<caption align=\"bottom\"><i>" + encodeCp1251(QStringLiteral("Табл. ")) +
                                   "1</i></caption>\r\n"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("<th")) << written.toStdString();
    for (const char *cell : {">ab<", ">cd<", ">12<", ">34<"})
        EXPECT_TRUE(written.contains(cell)) << cell << '\n' << written.toStdString();
    EXPECT_TRUE(written.endsWith("</table>\r\n\r\n"));
#endif
}

} // namespace
} // namespace boxliftpad::testing
