// Starting the converter: the checks of the convert button, the names it
// passes, and the desktop launcher that runs it in a terminal emulator.

#include "codepage.h"
#include "launcher.h"
#include "support.h"

#include "filesys.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

namespace boxliftpad::testing {
namespace {

// The converter started in a terminal window, as the user may choose.
class Convert : public ShellFixture {
protected:
    // Every Convert test runs with the terminal box checked, so a launch asks for a terminal
    // window.
    Convert() { window.checks[controls::kInTerminal] = CheckState::Checked; }
};

TEST_F(Convert, ChecksTheNamesThenStartsTheConverterWithThem)
{
    writeBytes(iniPath(), "UpTH=1\r\n");
    for (const char *name : {"report.txt", "noext", "page.html"})
        writeBytes(path(QString::fromLatin1(name)), "x");
    const QString ini = iniPath();
    const QString report = path(QStringLiteral("report.txt"));

    // Each case is one press of the convert button with three field values. Blank or missing
    // settings and source files are refused by name. A blank or whitespace destination is made
    // from the source with .html replacing or added to its extension. A bare destination name is
    // placed in the source's folder.
    const struct {
        QString ini, source, destination;
        QString message;     // empty: the converter starts
        QString startedWith; // the destination it gets, or the field shows after a refusal
    } cases[] = {
        {QStringLiteral(" \t"), report, {}, QStringLiteral("Файл настроек утилиты не указан"), {}},
        {path(QStringLiteral("none.ini")), report, {},
         QStringLiteral("Отсутствует указанный файл настроек утилиты: «%1»").arg(path(QStringLiteral("none.ini"))), {}},
        {ini, QStringLiteral("  "), {}, QStringLiteral("Исходный файл не указан"), {}},
        {ini, path(QStringLiteral("none.txt")), {},
         QStringLiteral("Отсутствует указанный исходный файл: «%1»").arg(path(QStringLiteral("none.txt"))), {}},
        {ini, report, {}, {}, path(QStringLiteral("report.html"))},
        {ini, report, QStringLiteral("   "), {}, path(QStringLiteral("report.html"))},
        {ini, path(QStringLiteral("noext")), {}, {}, path(QStringLiteral("noext.html"))},
        // A name made up from an HTML source would be the source itself.
        {ini, path(QStringLiteral("page.html")), {},
         QStringLiteral("Файл результата «%1» — это сам исходный файл. Укажите другое имя в поле «Сохранить как».")
             .arg(path(QStringLiteral("page.html"))),
         path(QStringLiteral("page.html"))},
        // A bare name goes beside the source.
        {ini, report, QStringLiteral("out.htm"), {}, path(QStringLiteral("out.htm"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.message.isEmpty() ? c.startedWith : c.message).toStdString());
        window.messages.clear();
        launcher.requests.clear();
        window.texts[controls::kSettingsFile] = c.ini;
        window.texts[controls::kSourceFile] = c.source;
        window.texts[controls::kDestinationFile] = c.destination;

        controller.convert();

        if (!c.message.isEmpty()) {
            ASSERT_EQ(window.messages.size(), 1u);
            EXPECT_EQ(window.messages[0].first, c.message);
            EXPECT_EQ(window.messages[0].second, QStringLiteral("Конвертор таблиц"));
            EXPECT_TRUE(launcher.requests.empty());
            // After a refusal, the destination field shows the name that was made up if there is
            // one, otherwise what was typed.
            EXPECT_EQ(text(controls::kDestinationFile), c.startedWith.isEmpty() ? c.destination : c.startedWith);
            continue;
        }
        EXPECT_TRUE(window.messages.empty());
        ASSERT_EQ(launcher.requests.size(), 1u);
        const LaunchRequest &r = launcher.requests[0];
        EXPECT_EQ(r.program, QStringLiteral("boxlift"));
        // The three names follow "--", so by the usual option convention none of them, even one
        // starting with a dash, is taken as an option.
        EXPECT_EQ(r.arguments, (QStringList{QStringLiteral("--"), c.ini, c.source, c.startedWith}));
        EXPECT_EQ(text(controls::kDestinationFile), c.startedWith);
        // A started conversion remembers the three names it used.
        EXPECT_EQ(controller.destinationFile, c.startedWith);
        EXPECT_EQ(controller.settingsFile, c.ini);
        EXPECT_EQ(controller.sourceFile, c.source);
    }
}

// When the values on screen differ from the settings file, each launch gets its own temporary
// copy. The copy holds the file's lines with the screen's values, plus the missing keys. The
// user's file is left alone.
TEST_F(Convert, UnsavedSettingsOnScreenGoThroughATemporaryFileTheUserFileStays)
{
    writeBytes(iniPath(), "; mine\r\nUpTH=1\r\n");
    writeBytes(path(QStringLiteral("a.txt")), "x");
    // Start loads the settings file, so the screen and the file agree at first.
    controller.start();
    window.setText(controls::kSettingsFile, iniPath());
    window.checks[controls::kInTerminal] = CheckState::Checked;
    // Only the screen's UpTH changes; the file still holds 1.
    setText(QStringLiteral("UpTH"), QStringLiteral("9"));
    setText(controls::kSourceFile, path(QStringLiteral("a.txt")));
    controller.convert();
    controller.convert();
    ASSERT_EQ(launcher.requests.size(), 2u) << "each press starts one more converter";
    // Terminal converters may read their settings at any time: each keeps
    // its own file while the shell lives.
    const QString first = launcher.requests[0].arguments.at(1);
    const QString second = launcher.requests[1].arguments.at(1);
    EXPECT_NE(first, iniPath());
    EXPECT_NE(first, second);
    const QByteArray given = readBytes(first);
    // The copy starts with the user's own lines and the screen's value. The missing keys follow
    // with defaults such as AttributesTR.
    EXPECT_TRUE(given.startsWith("; mine\r\nUpTH=9\r\n")) << "the user's lines, the screen's values";
    EXPECT_TRUE(given.contains("AttributesTR=2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"}\r\n"));
    EXPECT_EQ(readBytes(iniPath()), "; mine\r\nUpTH=1\r\n");

    // With the screen back as the file holds it, the file itself is given.
    setText(QStringLiteral("UpTH"), QStringLiteral("1"));
    // Once the screen matches the file again, no copy is made.
    controller.convert();
    EXPECT_EQ(launcher.requests.back().arguments.at(1), iniPath());
}

// Names of an existing settings file and source, as the convert button
// takes them.
void fillFileFields(FakeWindow &window, const QString &ini, const QString &source)
{
    // Both files must exist, or the convert button refuses before launching.
    writeBytes(ini, "UpTH=1\r\n");
    writeBytes(source, "x");
    window.texts[controls::kSettingsFile] = ini;
    window.texts[controls::kSourceFile] = source;
}

// The launcher reports the terminals it searched when none was found. It still starts the
// converter, and the shell shows one message listing those names and the derived result file.
TEST_F(Convert, StartWithoutATerminalSaysSoAndWhereTheResultGoes)
{
    writeBytes(iniPath(), "UpTH=1\r\n");
    writeBytes(path(QStringLiteral("report.txt")), "x");
    fillFileFields(window, iniPath(), path(QStringLiteral("report.txt")));
    launcher.result.terminalsSearched = QStringList{QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")};
    controller.convert();
    ASSERT_EQ(launcher.requests.size(), 1u);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].first,
              QStringLiteral("Не найдена программа терминала (искались: x-terminal-emulator, xterm). Конвертор "
                             "запущен без окна, его сообщения не видны; результат будет в файле «")
                  + path(QStringLiteral("report.html")) + QStringLiteral("»."));
}

// A Failed outcome throws ShellError with the code and the system's text, joined by CR LF.
TEST_F(Convert, StartThatFailsRaisesTheSystemError)
{
    fillFileFields(window, iniPath(), path(QStringLiteral("a.txt")));
    launcher.result.outcome = LaunchResult::Outcome::Failed;
    launcher.result.errorCode = 8;
    launcher.result.errorText = QStringLiteral("Exec format error");
    try {
        controller.convert();
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Системная ошибка. Код: 8.\r\nExec format error"));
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
        window.checks[controls::kInTerminal] = CheckState::Checked;
    }
    // TERMINAL is unset again if it was not set before, rather than being left empty.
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
        // The script sets its own PATH, because the test's PATH holds only bin and printf and mv
        // would not be found.
        writeBytes(file, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
        // Only the owner's execute bit is added, which is enough for the search to count the file
        // as a program.
        QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner);
    }
    // A program that writes its arguments, one a line, to the file named.
    static void argsRecorder(const QString &file, const QString &out)
    {
        // The arguments are written to a .part file and then renamed. A rename within one folder
        // is atomic, so waitForFile never reads a half-written file.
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

    // Polls every 20 ms for up to 20 seconds until the file exists and ends with endsWith. An
    // empty endsWith accepts any content. A missing file reads as "<missing>".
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

// The converter is searched for in the folder given to DesktopLauncher first, then along PATH. A
// file in the own folder without execute permission is skipped, and an executable one there wins
// over PATH.
TEST_F(Desktop, ConverterIsLookedForBesideTheShellThenOnPath)
{
    DesktopLauncher desktop(own);
    EXPECT_EQ(desktop.searchFolders(), (QStringList{own, bin}));
    EXPECT_EQ(desktop.findProgram(QStringLiteral("boxlift")), QString());

    script(bin + QStringLiteral("/boxlift"), "exit 0\n");
    EXPECT_EQ(desktop.findProgram(QStringLiteral("boxlift")), bin + QStringLiteral("/boxlift"));
    writeBytes(own + QStringLiteral("/boxlift"), "not executable");
    EXPECT_EQ(desktop.findProgram(QStringLiteral("boxlift")), bin + QStringLiteral("/boxlift"));
    script(own + QStringLiteral("/boxlift"), "exit 0\n");
    EXPECT_EQ(desktop.findProgram(QStringLiteral("boxlift")), own + QStringLiteral("/boxlift"));
}

TEST_F(Desktop, MissingConverterIsReportedWithTheFoldersSearchedAndNoTerminalOpens)
{
    // A terminal is available here, so a terminal.txt would show whether one was opened.
    terminalStandIn(QStringLiteral("x-terminal-emulator"));
    // A converter that can't be run is as good as none.
    writeBytes(own + QStringLiteral("/boxlift"), "not executable");
    DesktopLauncher desktop(own);
    ShellController real(window, about, desktop);
    fillFileFields(window, iniPath(), path(QStringLiteral("a.txt")));

    real.convert();

    ASSERT_EQ(window.messages.size(), 1u);
    // The message lists the searched folders one per line, in search order.
    EXPECT_EQ(window.messages[0].first,
              QStringLiteral("Не найден исполняемый файл конвертора «boxlift». Он искался в папках:\n") + own
                  + u'\n' + bin);
    EXPECT_EQ(window.messages[0].second, QStringLiteral("Конвертор таблиц"));
    // The missing converter is reported before any terminal is started.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("terminal.txt"))));
}

// With none found, the command is empty. xterm comes after x-terminal-emulator. A TERMINAL that
// names no program on PATH is ignored. Otherwise TERMINAL's first word is looked up on PATH, its
// other words are kept, and -e is appended.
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

// Names containing spaces, quotes, semicolons, $( ) and backquotes must reach the converter
// unchanged, one per argument. No "pwned" file appearing shows that no shell interpreted them.
TEST_F(Desktop, NamesReachTheConverterAsSeparateArgumentsThroughNoShell)
{
    const QString out = path(QStringLiteral("args.txt"));
    argsRecorder(own + QStringLiteral("/boxlift"), out);
    const QStringList names = {path(QStringLiteral("my settings.ini")), QStringLiteral("a\"b; touch pwned"),
                               QStringLiteral("$(touch pwned) `touch pwned` 'x'.html")};
    DesktopLauncher desktop(own);

    // With a terminal emulator, inside it.
    terminalStandIn(QStringLiteral("x-terminal-emulator"));
    const LaunchResult inTerminal = desktop.execute({QStringLiteral("boxlift"), names, {}});
    ASSERT_TRUE(inTerminal.started());
    // The searched list stays empty when a terminal was found.
    EXPECT_TRUE(inTerminal.terminalsSearched.isEmpty());
    EXPECT_EQ(waitForFile(out), (names.join(u'\n') + u'\n').toUtf8());
    // The terminal gets -e, then the converter's full path, then the names as separate arguments.
    EXPECT_EQ(readBytes(path(QStringLiteral("terminal.txt"))),
              (QStringList{QStringLiteral("-e"), own + QStringLiteral("/boxlift")} + names).join(u'\n').toUtf8() + '\n');

    // Without one, on its own, and the result names the terminals looked for.
    QFile::remove(out);
    QFile::remove(bin + QStringLiteral("/x-terminal-emulator"));
    qputenv("TERMINAL", "no-such-terminal --hold");
    const LaunchResult alone = desktop.execute({QStringLiteral("boxlift"), names, {}});
    ASSERT_TRUE(alone.started());
    // The searched names follow the order terminalCommand tries: TERMINAL's first word, then
    // x-terminal-emulator, then xterm.
    EXPECT_EQ(alone.terminalsSearched, (QStringList{QStringLiteral("no-such-terminal"),
                                                    QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")}));
    EXPECT_EQ(waitForFile(out), (names.join(u'\n') + u'\n').toUtf8());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("pwned"))));
}

// A converter started in a terminal never inherits BOXLIFT_NO_WAIT, whatever the user set, while
// other variables such as BOXLIFT_KEPT still reach it.
TEST_F(Desktop, ConverterInATerminalKeepsItsKeyWaitWhateverTheUsersEnvironmentSays)
{
    // The stand-in converter notes whether it was told not to wait, and
    // that the rest of the environment still reached it.
    const QString out = path(QStringLiteral("env.txt"));
    // ${BOXLIFT_NO_WAIT-unset} prints "unset" only when the variable is absent, not when it is
    // empty. That is what makes the empty value a real case.
    script(own + QStringLiteral("/boxlift"), "printf '%s|%s\\n' \"${BOXLIFT_NO_WAIT-unset}\" \"$BOXLIFT_KEPT\" > '"
                                                 + QFile::encodeName(out) + ".part'\nmv '" + QFile::encodeName(out)
                                                 + ".part' '" + QFile::encodeName(out) + "'\n");
    terminalStandIn(QStringLiteral("x-terminal-emulator"));
    DesktopLauncher desktop(own);
    ShellController real(window, about, desktop);
    fillFileFields(window, iniPath(), path(QStringLiteral("a.txt")));
    // The user's own value is saved and restored after the loop.
    const QByteArray saved = qgetenv("BOXLIFT_NO_WAIT");
    const bool hadIt = qEnvironmentVariableIsSet("BOXLIFT_NO_WAIT");
    qputenv("BOXLIFT_KEPT", "yes");
    for (const char *userValue : {"1", "yes", ""}) {
        SCOPED_TRACE(userValue);
        QFile::remove(out);
        qputenv("BOXLIFT_NO_WAIT", userValue);
        real.convert();
        EXPECT_EQ(waitForFile(out), "unset|yes\n");
    }
    if (hadIt)
        qputenv("BOXLIFT_NO_WAIT", saved);
    else
        qunsetenv("BOXLIFT_NO_WAIT");
    qunsetenv("BOXLIFT_KEPT");
    // A terminal was found, so none of the launches produced a message.
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(Desktop, ConverterThatCannotRunIsReportedWithTheSystemsCode)
{
    // The file's first bytes make it no program the system can run.
    writeBytes(own + QStringLiteral("/boxlift"), "\x7F" "garbage");
    // Readable and executable, so it is found and the start itself fails with ENOEXEC.
    QFile::setPermissions(own + QStringLiteral("/boxlift"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    DesktopLauncher desktop(own);
    ShellController real(window, about, desktop);
    fillFileFields(window, iniPath(), path(QStringLiteral("a.txt")));
    try {
        real.convert();
        FAIL() << "no error";
    } catch (const ShellError &e) {
        // The code is the system's ENOEXEC, and the text comes from the shell's own wording for
        // that code.
        EXPECT_EQ(e.message(),
                  QStringLiteral("Системная ошибка. Код: %1.\r\nфайл не является программой").arg(ENOEXEC));
    }
}

// Runs the real converter end to end. It is skipped when the build defines no converter path or
// the converter is not built yet.
TEST_F(Desktop, RealConverterWritesTheTablesOfTheSourceDroppedOnTheWindow)
{
#ifndef BOXLIFT_CONVERTER_PATH
    GTEST_SKIP() << "the converter is not part of this build";
#else
    const QString converter = QStringLiteral(BOXLIFT_CONVERTER_PATH);
    if (!QFileInfo(converter).isExecutable())
        GTEST_SKIP() << "the converter has not been built";
    terminalStandIn(QStringLiteral("x-terminal-emulator"));
    // The converter's own folder is searched first, so that build is the one found.
    DesktopLauncher desktop(QFileInfo(converter).absolutePath());
    ShellController real(window, about, desktop);
    // Changes made through the window now reach this controller.
    window.controller = &real;

    // Settings saved by the shell from its defaults, a source in code page 866.
    const QString settings = path(QStringLiteral("my settings.ini"));
    // Defaults saved into a new file give the one message about creating it.
    real.restoreDefaults();
    real.saveSettingsTo(settings);
    const QString source = path(QStringLiteral("report 1.txt"));
    // A line of text, then a framed table whose cells hold ab, cd, 12 and 34.
    writeBytes(source, "Intro\r\n"
                       "\xDA\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xBF\r\n"
                       "\xB3 ab \xB3 cd \xB3\r\n"
                       "\xC3\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xB4\r\n"
                       "\xB3 12 \xB3 34 \xB3\r\n"
                       "\xC0\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xD9\r\n");
    window.setText(controls::kSettingsFile, settings);
    // Only the first dropped file becomes the source, and its destination is proposed beside it.
    real.filesDropped({source, path(QStringLiteral("other.txt"))});
    real.convert();
    ASSERT_TRUE(window.messages.size() == 1) << "only the message about creating the settings file";

    const QString html = path(QStringLiteral("report 1.html"));
    EXPECT_EQ(window.texts.value(controls::kDestinationFile), html);
    // The converter runs on its own, so the test waits until the table's end has been written.
    const QByteArray written = waitForFile(html, "</table>\r\n\r\n");
    // The caption text appears as encodeCp1251 gives it, followed by the caption number 1.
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

// Choosing a format replaces the destination's extension, or adds one when there is none. The
// whole-page box stays checked only for HTML. An empty destination stays empty, to be made up at
// conversion.
TEST_F(Convert, ChoosingAFormatRenamesTheDestinationAndAWholePageGoesWithHtmlOnly)
{
    const struct {
        QString destination, format, renamed;
    } cases[] = {
        {QStringLiteral("/r/multi.json"), QStringLiteral("HTML"), QStringLiteral("/r/multi.html")},
        {QStringLiteral("/r/multi.html"), QStringLiteral("Markdown"), QStringLiteral("/r/multi.md")},
        {QStringLiteral("/r/notes.txt"), QStringLiteral("CSV"), QStringLiteral("/r/notes.csv")},
        {QStringLiteral("/r/noext"), QStringLiteral("JSON"), QStringLiteral("/r/noext.json")},
        {QString(), QStringLiteral("JSON"), QString()}, // an empty field is made up at the conversion
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        setText(controls::kDestinationFile, c.destination);
        setText(controls::kOutputFormat, c.format);
        window.setChecked(controls::kWholePage, true);
        controller.formatChosen();
        EXPECT_EQ(text(controls::kDestinationFile), c.renamed);
        EXPECT_EQ(check(controls::kWholePage), c.format == QStringLiteral("HTML") ? CheckState::Checked
                                                                                  : CheckState::Unchecked);
    }
}

// Setting the source proposes its name in its own folder, with only the last extension replaced by
// the format's. A blank source leaves the last proposal in the field.
TEST_F(Convert, ChosenSourceProposesItsNameWithTheFormatsExtensionBesideIt)
{
    const struct {
        QString source, format, proposed;
    } cases[] = {
        {QStringLiteral("/r/sample.txt"), QStringLiteral("HTML"), QStringLiteral("/r/sample.html")},
        {QStringLiteral("/r/other.txt"), QStringLiteral("Markdown"), QStringLiteral("/r/other.md")},
        {QStringLiteral("/q/report"), QStringLiteral("CSV"), QStringLiteral("/q/report.csv")},
        {QStringLiteral("/q/a.b.txt"), QStringLiteral("JSON"), QStringLiteral("/q/a.b.json")},
        // Blanked, the field keeps the last proposal.
        {QStringLiteral(" "), QStringLiteral("JSON"), QStringLiteral("/q/a.b.json")},
    };
    // A destination that does not fit the first source, so the proposal visibly replaces it.
    setText(controls::kDestinationFile, QStringLiteral("/old/sample.html"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        setText(controls::kOutputFormat, c.format);
        window.setText(controls::kSourceFile, c.source);
        EXPECT_EQ(text(controls::kDestinationFile), c.proposed);
    }
}

// An existing destination is overwritten without a question only when it is this source's last
// result. Otherwise the user is asked. Replacing makes it the new source's last result and takes
// it from the old one. The settings file or the source as destination is refused outright.
TEST_F(Convert, ExistingFileThatIsNotThisSourcesLastResultIsOverwrittenOnlyWhenTheUserSaysSo)
{
    writeBytes(iniPath(), "UpTH=1\r\n");
    window.texts[controls::kSettingsFile] = iniPath();
    for (const char *name : {"sample.txt", "other.txt", "kept.html"})
        writeBytes(path(QString::fromLatin1(name)), "x");
    const QString sample = path(QStringLiteral("sample.txt"));
    const QString other = path(QStringLiteral("other.txt"));
    // -2 lies outside the answers 0, 1 and -1, so it can stand for "no question".
    const int none = -2; // no question asked
    // One conversion after another: whether each asks, and what it writes.
    const struct {
        QString source;
        QString destination; // typed after choosing the source; empty: the proposal stands
        bool existsBefore;   // the destination is made before the conversion
        int answer;          // "Заменить" 0, "Отмена" 1 or Escape -1; none when not asked
        bool started;
    } steps[] = {
        {sample, {}, false, none, true},                        // sample.html is new
        {sample, {}, true, none, true},                         // sample.html is sample's last result
        {other, path(QStringLiteral("sample.html")), true, 1, false}, // sample's result, not other's
        {other, path(QStringLiteral("sample.html")), true, -1, false},
        {other, path(QStringLiteral("sample.html")), true, 0, true},
        {other, path(QStringLiteral("sample.html")), true, none, true}, // now other's last result
        {sample, {}, true, 0, true},                            // and no longer sample's
        {other, QStringLiteral("kept.html"), true, 1, false},   // a bare name, beside the source
        {other, iniPath(), true, none, false},                  // the settings file: refused
        {other, other, true, none, false},                      // the source itself: refused
    };
    for (const auto &step : steps) {
        // With nothing typed, the destination is the source's proposal with .html.
        const QString destination = step.destination.isEmpty() ? changeFileExt(step.source, QStringLiteral(".html"))
                                                                : step.destination;
        // Names are resolved against the fixture folder, which also holds the sources, so a bare
        // name means beside the source.
        const QString full = QFileInfo(QDir(dir), destination).absoluteFilePath();
        SCOPED_TRACE((step.source + QStringLiteral(" -> ") + destination).toStdString());
        window.setText(controls::kSourceFile, step.source);
        if (!step.destination.isEmpty())
            window.setText(controls::kDestinationFile, step.destination);
        // The file is created only if an earlier step did not already leave it there.
        if (step.existsBefore && !QFileInfo::exists(full))
            writeBytes(full, "old");
        ASSERT_EQ(QFileInfo::exists(full), step.existsBefore);
        const QByteArray before = readBytes(full);
        window.questions.clear();
        window.messages.clear();
        launcher.requests.clear();
        // One queued answer; it is consumed only if a question is asked.
        window.answers = {step.answer};

        controller.convert();

        if (step.answer == none) {
            EXPECT_TRUE(window.questions.empty());
        } else {
            ASSERT_EQ(window.questions.size(), 1u);
            EXPECT_EQ(window.questions[0].first,
                      QStringLiteral("Файл «%1» уже есть, и это не прошлый результат конвертирования файла «%2».\n"
                                     "Заменить его новым результатом?")
                          .arg(full, step.source));
            EXPECT_EQ(window.questions[0].second, (QStringList{QStringLiteral("Заменить"), QStringLiteral("Отмена")}));
        }
        EXPECT_EQ(launcher.requests.size(), step.started ? 1u : 0u);
        if (step.started) {
            // The full destination path is always the last argument.
            EXPECT_EQ(launcher.requests[0].arguments.back(), full);
        }
        // A refusal without a question gives one message and one warning. The warning count is
        // reset for the next step.
        if (!step.started && step.answer == none) {
            ASSERT_EQ(window.messages.size(), 1u);
            EXPECT_TRUE(window.messages[0].first.startsWith(QStringLiteral("Файл результата «%1» — это ").arg(full)));
            EXPECT_EQ(window.warnings, 1);
            window.warnings = 0;
        }
        EXPECT_EQ(readBytes(full), before) << "the launcher stand-in writes nothing";
    }
}

// The destination read from the last session's configuration counts as its source's last result,
// so converting again asks nothing even though the file exists.
TEST_F(Convert, LastSessionsDestinationIsItsSourcesResult)
{
    writeBytes(iniPath(), defaultSettingsFileBytes());
    writeBytes(path(QStringLiteral("sample.txt")), "x");
    writeBytes(path(QStringLiteral("sample.html")), "old");
    writeBytes(cfgPath(), "[FOLDERS]\r\nFileNameTable=" + path(QStringLiteral("sample.txt")).toUtf8()
                              + "\r\nFileNameHtml=" + path(QStringLiteral("sample.html")).toUtf8()
                              + "\r\nFileNameIni=" + iniPath().toUtf8() + "\r\n");
    controller.start();
    window.checks[controls::kInTerminal] = CheckState::Checked;
    EXPECT_EQ(text(controls::kDestinationFile), path(QStringLiteral("sample.html")));
    controller.convert();
    EXPECT_TRUE(window.questions.empty());
    EXPECT_EQ(launcher.requests.size(), 1u);
}

// When the chosen format and the destination's extension disagree, the user picks a winner. Answer
// 0 renames the file after the format. Answer 1 switches the format to the extension's and clears
// the whole-page box. Answer 2 cancels.
TEST_F(Convert, DestinationNamingAnotherFormatAsksWhichWins)
{
    fillFileFields(window, iniPath(), path(QStringLiteral("multi.txt")));
    const QString json = path(QStringLiteral("multi.json"));
    const QString html = path(QStringLiteral("multi.html"));
    // HTML chosen as a whole page, a .json name.
    const auto prepare = [&] {
        setText(controls::kOutputFormat, QStringLiteral("HTML"));
        window.setChecked(controls::kWholePage, true);
        setText(controls::kDestinationFile, json);
    };

    prepare();
    window.answers = {2};
    controller.convert();
    EXPECT_TRUE(launcher.requests.empty()) << "cancelled";
    EXPECT_EQ(window.questions.back().first,
              QStringLiteral("Выбран формат HTML, а имя файла результата «%1» говорит о формате JSON.\n"
                             "В каком формате записать результат?")
                  .arg(json));
    EXPECT_EQ(window.questions.back().second,
              (QStringList{QStringLiteral("HTML в файл «multi.html»"), QStringLiteral("JSON в файл «multi.json»"),
                           QStringLiteral("Отмена")}));

    window.answers = {0}; // the format wins: the name follows it
    controller.convert();
    ASSERT_EQ(launcher.requests.size(), 1u);
    // HTML as a whole page adds --page before "--".
    EXPECT_EQ(launcher.requests[0].arguments,
              (QStringList{QStringLiteral("--page"), QStringLiteral("--"), iniPath(), path(QStringLiteral("multi.txt")),
                           html}));
    EXPECT_EQ(text(controls::kDestinationFile), html);

    prepare();
    window.answers = {1}; // the name wins: the format follows it, without a page
    controller.convert();
    ASSERT_EQ(launcher.requests.size(), 2u);
    // A JSON result passes --to=json, and no --page because the whole-page box is cleared.
    EXPECT_EQ(launcher.requests[1].arguments,
              (QStringList{QStringLiteral("--to=json"), QStringLiteral("--"), iniPath(), path(QStringLiteral("multi.txt")),
                           json}));
    EXPECT_EQ(text(controls::kOutputFormat), QStringLiteral("JSON"));
    EXPECT_EQ(check(controls::kWholePage), CheckState::Unchecked);

    // Agreeing names are not asked about; nor are names of no format.
    const size_t asked = window.questions.size();
    // A .json name agrees with JSON; .data names no format. Neither asks, and both launch.
    for (const QString &name : {json, path(QStringLiteral("multi.data"))}) {
        setText(controls::kDestinationFile, name);
        controller.convert();
    }
    EXPECT_EQ(window.questions.size(), asked);
    // Two launches from the answered questions plus two from this loop.
    EXPECT_EQ(launcher.requests.size(), 4u);
}

} // namespace
} // namespace boxliftpad::testing
