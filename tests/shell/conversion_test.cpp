// Conversions inside the window: the converter's console read as progress,
// exit codes as Russian sentences, and whole runs of a stand-in converter
// that writes its console the way the real one does, through the
// controller: file to file, pasted text through standard input and output,
// cancel, copy and open.

#include "codepage.h"
#include "conversion.h"
#include "support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace boxliftpad::testing {
namespace {

// The console of a successful run as the converter writes it: the banner's
// code page 866 frame, each pass's label, its percentages rewritten in
// place, its report.
const QByteArray kBanner = "\n\xC9\xCD\xCD\xBB\n\xBA boxlift \xBA\n\xC8\xCD\xCD\xBC\n\n";
const QByteArray kSuccessConsole = kBanner +
                                   "Pass 1... \rPass 1... 40%\rPass 1... 100%\rPass 1... OK.\n"
                                   "Pass 2... \rPass 2... 50%\rPass 2... OK, found 4 cells.\n"
                                   "Pass 3... \rPass 3... OK, found 1 table.\n"
                                   "Pass 4... \rPass 4... 100%\rPass 4... OK.\n\n";

// Feeds the same console in two ways, once whole and once one byte at a time, and expects the same
// percentage and message from both. So the reader must keep a partial line between feeds instead
// of parsing each chunk on its own.
TEST(ConsoleReader, ProgressAndMessageDoNotDependOnHowTheOutputIsCut)
{
    ConsoleReader whole;
    // The whole console in one feed gives the reference values that the byte-by-byte reader must
    // match at the end.
    whole.feed(kSuccessConsole);
    EXPECT_EQ(whole.percent(), 100);
    // The message keeps only what follows each line's last carriage return. It drops the banner
    // and the blank lines and ends without a line break.
    EXPECT_EQ(whole.message(), QStringLiteral("Pass 1... OK.\nPass 2... OK, found 4 cells.\n"
                                              "Pass 3... OK, found 1 table.\nPass 4... OK."));

    // Byte by byte, the percentage never goes back and passes through each
    // pass's share of the run.
    ConsoleReader bytes;
    // Holds each distinct percentage in the order it was first reached, so any step back would
    // make is_sorted below fail.
    std::vector<int> seen;
    for (char c : kSuccessConsole) {
        bytes.feed(QByteArray(1, c));
        if (seen.empty() || seen.back() != bytes.percent())
            seen.push_back(bytes.percent());
    }
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The expected shares fit four equal quarters, with fractions dropped. Pass 1 at 40% gives 10
    // and pass 1 done gives 25. Pass 2 at 50% gives 25 + 12 = 37, pass 2 done gives 50, and pass 3
    // done gives 75.
    for (int share : {10, 25, 37, 50, 75, 100})
        EXPECT_NE(std::find(seen.begin(), seen.end(), share), seen.end()) << share;
    // Cutting the console into single bytes must not change a character of the message either.
    EXPECT_EQ(bytes.message(), whole.message());

    ConsoleReader error;
    // A run that stops in pass 2 with an error. The "Press any key" prompt and the blank lines
    // after the error must stay out of the message.
    error.feed(kBanner + "Pass 1... \rPass 1... OK.\nPass 2... \rPass 2... 30%\rPass 2... Error: table not found!"
                         "\n\nPress any key for exit...\n\n");
    // Worked number: pass 1 done is 25, and 30% of pass 2's quarter is 7.5, which drops to 7, so
    // the total is 32.
    EXPECT_EQ(error.percent(), 32); // pass 2 at 30%
    EXPECT_EQ(error.message(), QStringLiteral("Pass 1... OK.\nPass 2... Error: table not found!"));

    // A name in a message is the system's UTF-8.
    ConsoleReader named;
    // The path arrives as UTF-8 bytes from the source literal. The message text must therefore be
    // decoded as UTF-8, not in the banner's code page.
    named.feed(kBanner + "Error: can't open source file: /tmp/отчёт.txt\n\nPress any key for exit...\n\n");
    EXPECT_EQ(named.message(), QStringLiteral("Error: can't open source file: /tmp/отчёт.txt"));
}

TEST(ConsoleReader, LongRunKeepsItsBannerEndAndLastWordsInBoundedMemory)
{
    // There are 200000 in-place rewrites of pass 1's percentage, each about 14 bytes, so over two
    // megabytes in all. The percentage, i/2000, climbs from 0 to 99.
    ConsoleReader reader;
    reader.feed(kBanner + "Pass 1... ");
    for (int i = 0; i < 200000; ++i)
        reader.feed("\rPass 1... " + QByteArray::number(i / 2000) + '%');
    reader.feed("\rPass 1... OK.\nPass 2... \rPass 2... Error: too many table cells!\n\nPress any key for exit...\n\n");
    // Kept text stays under 400 KiB even though several times that much was fed, so overwritten
    // text has to be dropped as the reader goes.
    EXPECT_LT(reader.text().size(), 400 * 1024);
    // After the flood of rewrites, the message still ends with the error line of pass 2.
    EXPECT_EQ(reader.message().split(u'\n').last(), QStringLiteral("Pass 2... Error: too many table cells!"));
    // Pass 2 began but showed no percentage, so only pass 1's quarter counts: 25.
    EXPECT_EQ(reader.percent(), 25);

    // One endless line: still bounded, and the pass after it still counts.
    ConsoleReader endless;
    endless.feed(kBanner + "Pass 1... ");
    for (int i = 0; i < 100; ++i)
        endless.feed(QByteArray(10000, 'x'));
    endless.feed("\rPass 2... 50%");
    EXPECT_LT(endless.text().size(), 400 * 1024);
    // Pass 2 at 50% after the oversized line is still 25 + 12 = 37.
    EXPECT_EQ(endless.percent(), 37);
}

TEST(Outcome, EachEndIsSaidInPlainRussianWithTheReasonAndTheCodeOnlyInTheDetails)
{
    // Builds a finished run from an exit code and the converter's message. The kind keeps its
    // default, and only the cancelled case below changes it.
    const auto finished = [](int code, const QString &message = {}) {
        RunOutcome o;
        o.exitCode = code;
        o.message = message;
        return o;
    };
    RunOutcome cancelled;
    cancelled.kind = RunOutcome::Kind::Cancelled;
    // A real folder, so that the file context's destination folder exists while noFolder's "gone"
    // subfolder does not. The two exit-3 cases with different reasons rely on that difference.
    const QTemporaryDir dir;
    const RunContext file{false, QStringLiteral("/d/report.txt"), dir.path() + QStringLiteral("/report.html"),
                          QStringLiteral("/d/default.ini"), false};
    const RunContext noFolder{false, QStringLiteral("/d/report.txt"), dir.path() + QStringLiteral("/gone/r.html"),
                              QStringLiteral("/d/default.ini"), false};
    // The pasted context has no source or destination name, so its sentences speak of the
    // clipboard text rather than a file.
    const RunContext pasted{true, {}, {}, QStringLiteral("/d/default.ini"), true};
    // The reason in parentheses on the second line is the only thing that tells exit code 3's
    // three cases apart: no rights, no folder, read-only.
    const QString cantWrite = QStringLiteral("Pass 0... Error: can't open destiny file: %1\n(%2)");
    const struct {
        RunOutcome outcome;
        RunContext context;
        QString text;
        bool written;
    } cases[] = {
        {finished(0), file, QStringLiteral("Конвертирование завершено успешно."), true},
        // The two reasons that looked alike are told apart.
        {finished(3, cantWrite.arg(file.destination, QStringLiteral("Permission denied"))), file,
         QStringLiteral("Не удалось записать файл результата «%1»: нет прав на доступ к файлу или папке. Выберите "
                        "другую папку или другое имя в поле «Сохранить как».")
             .arg(file.destination),
         false},
        {finished(3, cantWrite.arg(noFolder.destination, QStringLiteral("No such file or directory"))), noFolder,
         QStringLiteral("Не удалось записать файл результата «%1»: нет такой папки «%2». Выберите другую папку "
                        "или другое имя в поле «Сохранить как».")
             .arg(noFolder.destination, QFileInfo(noFolder.destination).absolutePath()),
         false},
        {finished(3, cantWrite.arg(file.destination, QStringLiteral("Read-only file system"))), file,
         QStringLiteral("Не удалось записать файл результата «%1»: диск или папка открыты только для чтения. "
                        "Выберите другую папку или другое имя в поле «Сохранить как».")
             .arg(file.destination),
         false},
        {finished(8, QStringLiteral("Pass 3... Error: table not found!")), file,
         QStringLiteral("В исходном файле не найдено ни одной таблицы. Таблица должна быть обведена рамкой; для рамок "
                        "из +, - и | выберите их в «Рамки таблиц» на вкладке «Дополнительные параметры»."),
         false},
        {finished(8, QStringLiteral("Pass 3... Error: table not found!")), pasted,
         QStringLiteral("В тексте из буфера не найдено ни одной таблицы. Таблица должна быть обведена рамкой; для рамок "
                        "из +, - и | выберите их в «Рамки таблиц» на вкладке «Дополнительные параметры»."),
         false},
        {finished(8, QStringLiteral("Error: table 2 not found, the source has 1 table!")), pasted,
         QStringLiteral("Таблица № 2 не найдена, в тексте одна таблица. Измените «Только таблица №» на вкладке "
                        "«Дополнительные параметры» (0 — все таблицы)."),
         false},
        {finished(8, QStringLiteral("Error: table 9 not found, the source has 5 tables!")), file,
         QStringLiteral("Таблица № 9 не найдена, в файле 5 таблиц. Измените «Только таблица №» на вкладке "
                        "«Дополнительные параметры» (0 — все таблицы)."),
         false},
        {finished(5, QStringLiteral("Pass 0... Error: incorrect value in line 12 of ini-file!")), file,
         QStringLiteral("Конвертор не принял файл настроек «/d/default.ini», строка 12: значение записано неверно. "
                        "Откройте его на вкладках, исправьте отмеченное поле и сохраните настройки."),
         false},
        {finished(5, QStringLiteral("Error: parameter(s) not defined in ini-file!\nNot defined: UpTH, Recode")), file,
         QStringLiteral("В файле настроек «/d/default.ini» заданы не все параметры (нет: UpTH, Recode). Нажмите "
                        "«Сохранить настройки конвертирования»: недостающие строки будут дописаны."),
         false},
        {finished(18, QStringLiteral("Error: source file is not text: /d/report.txt\n(PDF document)")), file,
         QStringLiteral("Исходный файл «/d/report.txt» — не текст, а документ PDF. Конвертор читает только "
                        "текстовые файлы: выберите другой файл или сохраните документ как текст."),
         false},
        {finished(18, QStringLiteral("Error: source file is not text: /tmp/x\n(gzip archive)")), pasted,
         QStringLiteral("Текст из буфера начинается так же, как архив gzip, и конвертор не читает его как текст. "
                        "Удалите первую строку или вставьте другой текст."),
         false},
        {finished(11), file,
         QStringLiteral("Одна из таблиц слишком неровная: ей нужно слишком много пустых ячеек. Записаны только "
                        "таблицы до неё."),
         true},
        // Which of the two files the destination is, said by name.
        {finished(16), RunContext{false, QStringLiteral("/d/r.txt"), QStringLiteral("/d/r.txt"), QStringLiteral("/d/s.ini"), false},
         QStringLiteral("Файл результата «/d/r.txt» — это сам исходный файл. Укажите другое имя в поле «Сохранить как»."),
         false},
        {finished(16), RunContext{false, QStringLiteral("/d/r.txt"), QStringLiteral("/d/s.ini"), QStringLiteral("/d/s.ini"), false},
         QStringLiteral("Файл результата «/d/s.ini» — это файл настроек. Укажите другое имя в поле «Сохранить как»."),
         false},
        {cancelled, file, QStringLiteral("Конвертирование отменено."), false},
    };
    // Each case checks four things. It checks the sentence and whether it counts as a failure. It
    // checks that the exit code never shows in the sentence, and whether the destination is taken
    // as written.
    for (const auto &c : cases) {
        // The same exit code 8 gives different sentences for a file and for pasted text. Its
        // message picks between "no table at all" and "table N not found, the source has M".
        EXPECT_EQ(outcomeText(c.outcome, c.context), c.text);
        // A success and a cancel are the two ends that are no failure.
        EXPECT_EQ(reportOf(c.outcome, c.context).failed, !c.text.startsWith(QStringLiteral("Конвертирование ")))
            << c.text.toStdString();
        // The word "код" must not appear in any sentence, because the exit code belongs in
        // outcomeDetails only.
        EXPECT_FALSE(c.text.contains(QStringLiteral("код"))) << "the code is for the details";
        // Only codes 0 and 11 count as having written the destination; with 11, the tables before
        // the uneven one were written.
        EXPECT_EQ(destinationWritten(c.outcome), c.written) << c.text.toStdString();
    }
    // The details put an exit code sentence first and then the converter's message unchanged, line
    // breaks and reason included.
    EXPECT_EQ(outcomeDetails(finished(3, QStringLiteral("Error: x\n(Permission denied)"))),
              QStringLiteral("Код завершения конвертора: 3.\nError: x\n(Permission denied)"));
    // Every code the converter has is said in words of its own.
    QStringList texts;
    // Codes 0 through 18 with no message and the file context. Each must give a sentence of its
    // own, so 19 distinct texts remain after duplicates are removed.
    for (int code = 0; code <= 18; ++code)
        texts.append(outcomeText(finished(code), file));
    texts.removeDuplicates();
    EXPECT_EQ(texts.size(), 19);
}

TEST(Preview, CutAfterAWholeRowWithinBothBudgetsAndEveryRowCounted)
{
    // Copies the bytes so that the buffer reads a private array. It then hands the open device to
    // previewOf with a byte budget and a row budget; the cut happens at whichever runs out first.
    const auto preview = [](const QByteArray &bytes, const QString &format, qint64 budgetBytes, qint64 budgetRows) {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        return previewOf(buffer, format, budgetBytes, budgetRows);
    };
    // Three rows with CRLF line ends. An empty format string stands for HTML in these calls.
    const QByteArray html = "<table>\r\n<tr><td>a</td></tr>\r\n<tr><td>b</td></tr>\r\n<tr><td>c</td></tr>\r\n</table>\r\n";
    // Whole: everything fits.
    ResultPreview p = preview(html, QString(), 1000, 10);
    // With budgets far above the table's 75 bytes and 3 rows, nothing is cut and the bytes come
    // back unchanged.
    EXPECT_FALSE(p.shortened);
    EXPECT_EQ(p.bytes, html);
    EXPECT_EQ(p.rowsTotal, 3);
    // size is the source's whole byte count, equal to the shown bytes only when nothing was cut.
    EXPECT_EQ(p.size, html.size());
    // By rows, and by bytes in the middle of a cell: the table is closed
    // after the last whole row.
    for (const auto &[bytes, rows] : {std::pair<qint64, qint64>{1000, 2}, {50, 10}}) {
        // The two budget pairs both expect the cut after row b. The first limits to two rows; the
        // second allows 50 bytes, fewer than the table holds.
        p = preview(html, QString(), bytes, rows);
        EXPECT_TRUE(p.shortened);
        // The closing tag follows the last kept row directly, and that row's own CRLF is dropped.
        // The large-result view expects the same form.
        EXPECT_EQ(p.bytes, "<table>\r\n<tr><td>a</td></tr>\r\n<tr><td>b</td></tr></table>\r\n");
        EXPECT_EQ(p.rowsShown, 2);
        EXPECT_EQ(p.rowsTotal, 3);
    }
    // Text formats count lines; a last line without a break is one.
    p = preview("| a |\n| b |\n| c |", QStringLiteral("markdown"), 9, 10);
    // A 9-byte budget fits "| a |\n" (6 bytes) but not the first two lines (12 bytes). So one line
    // is shown, while all three are counted, including the last one, which has no break.
    EXPECT_EQ(p.bytes, "| a |\n");
    EXPECT_EQ(p.rowsShown, 1);
    EXPECT_EQ(p.rowsTotal, 3);

    // Rows that straddle the reading's chunks are each counted once.
    QByteArray big;
    // Rows are added until the source passes 3 MiB. previewOf then has to read many chunks and
    // count rows that fall across chunk edges.
    for (int i = 0; big.size() < 3 * 1024 * 1024 + 5; ++i)
        big += "<tr><td>" + QByteArray::number(i) + "</td></tr>\r\n";
    p = preview(big, QString(), 1000, 500);
    // Every "<tr" in the source is counted exactly once, none twice where a row straddles a chunk
    // edge.
    EXPECT_EQ(p.rowsTotal, big.count("<tr"));
    // The shown row count must agree with the rows actually in the shown bytes, which stop within
    // the 1000-byte budget.
    EXPECT_EQ(p.rowsShown, p.bytes.count("<tr"));
    // Even when cut by bytes deep inside a long source, the shown part ends with a whole row and a
    // closed table.
    EXPECT_TRUE(p.bytes.endsWith("</td></tr></table>\r\n"));
}

TEST(Options, OnlyChoicesOtherThanTheConvertersOwnArePassed)
{
    // Default options give no arguments at all, which leaves the converter's own defaults in
    // force.
    EXPECT_EQ(optionArguments(RunOptions()), QStringList());
    RunOptions all;
    all.format = QStringLiteral("markdown");
    all.rows = QStringLiteral("lines");
    all.borders = QStringLiteral("ascii");
    all.table = 2;
    // Here wholePage is set alongside Markdown, yet the expected list has no --page, because the
    // page option is passed only with HTML.
    all.wholePage = true; // a page is HTML's alone
    // Arguments come in a fixed order: format, rows, borders, table.
    EXPECT_EQ(optionArguments(all), (QStringList{QStringLiteral("--to=markdown"), QStringLiteral("--rows=lines"),
                                                 QStringLiteral("--borders=ascii"), QStringLiteral("--table=2")}));
    RunOptions page;
    page.wholePage = true;
    EXPECT_EQ(optionArguments(page), QStringList{QStringLiteral("--page")});
    // The extension follows the chosen format: .md for Markdown, and .html for the default format
    // with or without a page.
    EXPECT_EQ(destinationExtension(all), QStringLiteral(".md"));
    EXPECT_EQ(destinationExtension(page), QStringLiteral(".html"));
}

TEST(Result, DecodedAsTheSettingsCodePageWrites)
{
    // The text mixes Cyrillic with a Latin letter that has a diacritic. Results that come as UTF-8
    // must read back unchanged.
    const QString text = QStringLiteral("<td>Табл. ü</td>");
    // With settings value "3" and the default HTML format, the bytes are read as UTF-8.
    EXPECT_EQ(decodeResult(text.toUtf8(), QString(), QStringLiteral("3")), text);
    // JSON, Markdown and CSV are read as UTF-8 even when the settings value is "1", which makes
    // HTML single-byte.
    for (const char *data : {"json", "markdown", "csv"})
        EXPECT_EQ(decodeResult(text.toUtf8(), QString::fromLatin1(data), QStringLiteral("1")), text);
    // Values "1" and "2" each pick a different single-byte code page for HTML, and each line's
    // expected text pins its decoding.
    EXPECT_EQ(decodeResult("<td>\xD2\xE0\xE1\xEB.</td>", QString(), QStringLiteral("1")), QStringLiteral("<td>Табл.</td>"));
    EXPECT_EQ(decodeResult("<td>\xF4\xC1\xC2\xCC.</td>", QString(), QStringLiteral("2")), QStringLiteral("<td>Табл.</td>"));
    // "0" keeps the source's code page: UTF-8, or else code page 866.
    EXPECT_EQ(decodeResult(text.toUtf8(), QString(), QStringLiteral("0")), text);
    EXPECT_EQ(decodeResult("<td>\x92\xA0\xA1\xAB.</td>", QString(), QStringLiteral("0")), QStringLiteral("<td>Табл.</td>"));
}

// A stand-in converter: writes its arguments and standard input to files
// beside it, prints the console of the run that BOXLIFT_FAKE_MODE names, and
// writes the destination (or, for "-", its standard output) on success.
const QByteArray kFakeConverter = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$@" > "$dir/args.txt"
printf '%s' "$BOXLIFT_NO_WAIT" > "$dir/nowait.txt"
# No terminal to wait at: opening it fails in a session of its own.
if (: < /dev/tty) 2> /dev/null; then printf tty > "$dir/tty.txt"; fi
for last; do :; done
out=/dev/stdout
console=/dev/stdout
if [ "$last" = - ]; then console=/dev/stderr; fi
{
printf '\n\311\315\315\273\n\310\315\315\274\n\n'
printf 'Pass 1... \rPass 1... 50%%\rPass 1... OK.\n'
case "$BOXLIFT_FAKE_MODE" in
notable)
  printf 'Pass 2... \rPass 2... OK, found 0 cells.\nPass 3... \rPass 3... Error: table not found!\n\nPress any key for exit...\n\n'
  exit 8 ;;
slow)
  echo $$ > "$dir/pid.txt"
  # The real converter removes its temporary file on SIGTERM; this notes it.
  # The trap is set before the progress shows, since the shell may cancel
  # as soon as it reads it.
  trap 'kill $nap 2> /dev/null; echo term > "$dir/term.txt"; exit 143' TERM
  printf 'Pass 2... \rPass 2... 10%%'
  sleep 30 & nap=$!
  wait $nap
  exit 0 ;;
crash)
  kill -SEGV $$ ;;
warn)
  printf 'Warning: lines 7-9: a frame that is no table, left out\n' ;;

esac
printf 'Pass 2... \rPass 2... OK, found 1 cell.\nPass 3... \rPass 3... OK, found 1 table.\nPass 4... \rPass 4... OK.\n\n'
} > $console
# "rows": a table of BOXLIFT_FAKE_ROWS rows.
rows() {
  row=$(printf '<tr><td>\341\340</td></tr>'); printf '<table>\r\n'
  yes "$row" | head -n "$BOXLIFT_FAKE_ROWS"; printf '</table>\r\n'
}
if [ "$BOXLIFT_FAKE_MODE" = rows ]; then
  if [ "$last" = - ]; then cat > /dev/null; rows; else rows > "$last"; fi
elif [ "$last" = - ]; then
  printf '<table><tr><td>'; cat; printf '</td></tr></table>\r\n'
else
  printf '<table><tr><td>\322\340\341\353.</td></tr></table>\r\n' > "$last"
fi
exit 0
)";

// Fixture for whole runs. In ShellFixture's folder it installs the shell script above as the
// converter and points the launcher at it. It also writes a two-line settings file and a one-byte
// source, and puts both names into the window's fields.
class InWindow : public ShellFixture {
protected:
    InWindow()
    {
        // The script lives in the fixture's folder, so the note files it writes next to itself
        // land there too.
        converter = path(QStringLiteral("fake-boxlift"));
        writeBytes(converter, kFakeConverter);
        // The owner execute bit is added so the launcher can start the script directly.
        QFile::setPermissions(converter, QFile::permissions(converter) | QFileDevice::ExeOwner);
        launcher.converterPath = converter;
        // Settings lines end in CRLF. Recode=1 decides how the script's single-byte HTML result is
        // decoded.
        writeBytes(iniPath(), "UpTH=1\r\nRecode=1\r\n");
        writeBytes(path(QStringLiteral("report.txt")), "x");
        window.texts[controls::kSettingsFile] = iniPath();
        window.texts[controls::kSourceFile] = path(QStringLiteral("report.txt"));
    }

    // Runs the event loop until the conversion has ended.
    void finish()
    {
        // Waits up to twenty seconds, processing events for up to 50 ms at a time. The ASSERT ends
        // the test if the run is still going after that.
        QDeadlineTimer deadline(20000);
        while (controller.conversionRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_FALSE(controller.conversionRunning());
    }
    // The script writes one argument per line with a final line break. Splitting therefore ends
    // with an empty string, which every expected argument list repeats.
    QStringList args() const { return QString::fromUtf8(readBytes(path(QStringLiteral("args.txt")))).split(u'\n'); }

    QString converter;
    // "ok" matches no case in the script, so by default a run takes the success path and writes
    // the destination.
    ScopedEnv mode{"BOXLIFT_FAKE_MODE", "ok"};
};

TEST_F(InWindow, FileIsConvertedWithProgressAndTheResultIsShownAndCanBeCopiedAndOpened)
{
    window.texts[controls::kOutputFormat] = QStringLiteral("HTML");
    // convert() starts the process and returns at once; running is already set before any event is
    // processed.
    controller.convert();
    EXPECT_TRUE(window.running);
    finish();

    const QString html = path(QStringLiteral("report.html"));
    // Settings, source and destination follow "--", so no name can be read as an option. The
    // destination is made from the source name with the format's extension.
    EXPECT_EQ(args(), (QStringList{QStringLiteral("--"), iniPath(), path(QStringLiteral("report.txt")), html, QString()}));
    // Told not to wait for a key, and with no terminal to wait at.
    EXPECT_EQ(readBytes(path(QStringLiteral("nowait.txt"))), "1");
    // tty.txt is written only if the script can open /dev/tty, so its absence shows that the run
    // has no controlling terminal.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tty.txt"))));
    EXPECT_FALSE(window.running);
    // Progress values reach the window in order and end at 100.
    EXPECT_TRUE(std::is_sorted(window.progress.begin(), window.progress.end()));
    EXPECT_EQ(window.progress.back(), 100);
    EXPECT_EQ(window.outcome, QStringLiteral("Конвертирование завершено успешно: результат в файле «%1».").arg(html));
    EXPECT_TRUE(window.outcomeDetails.endsWith(QStringLiteral("Pass 3... OK, found 1 table.\nPass 4... OK.")));
    // Two views: an empty one when the run starts and the result when it ends.
    ASSERT_EQ(window.results.size(), 2u) << "cleared at the start, filled at the end";
    EXPECT_TRUE(window.results.front().text.isEmpty());
    // Recode=1: the file is Windows-1251.
    EXPECT_EQ(window.results.back().text, QStringLiteral("<table><tr><td>Табл.</td></tr></table>\r\n"));
    EXPECT_TRUE(window.results.back().html);
    EXPECT_EQ(window.results.back().fileName, html);

    // Copying an HTML result puts the same text on the clipboard both as HTML and as plain text.
    controller.copyResult();
    EXPECT_EQ(window.copiedHtml, window.results.back().text);
    EXPECT_EQ(window.copiedText, window.results.back().text);
    controller.openResult();
    EXPECT_EQ(window.opened, QStringList{html});
    // When opening is made to fail, the message names the file and says that no program handles
    // it.
    window.openSucceeds = false;
    controller.openResult();
    EXPECT_EQ(window.messages.back().first, QStringLiteral("Не удалось открыть файл «%1»: для него нет программы.").arg(html));
}

TEST_F(InWindow, LargeResultShowsItsFirstRowsAndIsCopiedWholeFromItsFile)
{
    // The script writes a table of 20000 rows. Both a file run and a paste must show only the
    // first 500.
    ScopedEnv rows("BOXLIFT_FAKE_MODE", "rows");
    ScopedEnv count("BOXLIFT_FAKE_ROWS", "20000");
    const QString rowText = QStringLiteral("<tr><td>ба</td></tr>\n");
    // In the pasted round the result comes back on standard output. The view must still have a
    // file, so that copying and opening read the whole result.
    for (const bool pasted : {false, true}) {
        SCOPED_TRACE(pasted ? "pasted" : "file");
        if (pasted) {
            window.clipboard = QStringLiteral("x");
            controller.pasteTable();
        } else {
            controller.convert();
        }
        finish();
        const ResultView &view = window.results.back();
        ASSERT_TRUE(view.shortened);
        // The view has 500 rows, the last without its line break, followed by the closing tag, as
        // the preview test expects.
        EXPECT_EQ(view.text, QStringLiteral("<table>\r\n") + rowText.repeated(500).chopped(1) + QStringLiteral("</table>\r\n"));
        // A paste's file is whatever name its view carries, while a file run's file is the
        // destination next to the source.
        const QString file = pasted ? view.fileName : path(QStringLiteral("report.html"));
        EXPECT_EQ(view.fileName, file);
        EXPECT_EQ(view.note, QStringLiteral("Показаны первые 500 строк из 20000 — полный результат в файле «%1».").arg(file));
        const QString whole = QStringLiteral("<table>\r\n") + rowText.repeated(20000) + QStringLiteral("</table>\r\n");
        // The file holds all 20000 rows, and they read back through the Windows-1251 decoding.
        EXPECT_EQ(decodeCp1251(readBytes(file)), whole);

        // Copying reads the whole file rather than the shortened view. The notice gives the copied
        // file's size in words.
        controller.copyResult();
        EXPECT_EQ(window.copiedText, whole) << "the whole result, not what is shown";
        EXPECT_EQ(window.copiedHtml, whole);
        EXPECT_EQ(window.notices.back(), QStringLiteral("Результат скопирован в буфер обмена (%1).")
                                             .arg(sizeInWords(readBytes(file).size())));
        controller.openResult();
        EXPECT_EQ(window.opened.back(), file);
    }
    // The paste's file goes with the next result.
    const QString pastedFile = window.results.back().fileName;
    // Three rows fit within the preview, so the next result is not cut and carries no note.
    ScopedEnv few("BOXLIFT_FAKE_ROWS", "3");
    controller.pasteTable();
    // pasteTable clears the copy notice as the run starts, before the event loop has run at all.
    EXPECT_TRUE(window.notices.back().isEmpty()) << "the copy's notice goes when a new run starts";
    finish();
    // The previous paste's file is gone once a new result replaces it.
    EXPECT_FALSE(QFileInfo::exists(pastedFile));
    EXPECT_FALSE(window.results.back().shortened);
    EXPECT_TRUE(window.results.back().note.isEmpty());
}

TEST_F(InWindow, ResultTooLargeForTheClipboardIsNotCopiedButOfferedToOpen)
{
    ScopedEnv rows("BOXLIFT_FAKE_MODE", "rows");
    // Rows of 21 bytes: a little over 64 MiB.
    ScopedEnv count("BOXLIFT_FAKE_ROWS", QByteArray::number(64 * 1024 * 1024 / 21 + 1000));
    controller.convert();
    finish();
    const QString html = path(QStringLiteral("report.html"));
    ASSERT_GT(QFileInfo(html).size(), 64 * 1024 * 1024);
    // Going by the expected opened list, answer 1 in the first round declines and answer 0 in the
    // second opens the file.
    window.answers = {1, 0};
    for (int round = 0; round < 2; ++round) {
        controller.copyResult();
        // Neither round puts anything on the clipboard; each only asks whether to open the file.
        EXPECT_TRUE(window.copiedText.isEmpty());
        EXPECT_EQ(window.questions.back().first,
                  QStringLiteral("Результат слишком большой для буфера обмена (%1). Он целиком в файле «%2»: "
                                 "откройте файл или возьмите его из папки.")
                      .arg(sizeInWords(QFileInfo(html).size()), html));
        EXPECT_EQ(window.questions.back().second, (QStringList{QStringLiteral("Открыть файл"), QStringLiteral("Отмена")}));
    }
    EXPECT_EQ(window.opened, QStringList{html}) << "opened on the second answer only";
}

TEST_F(InWindow, WarningOfASuccessfulRunIsShownWithTheOutcome)
{
    // In warn mode the script prints a warning line between pass 1 and pass 2 and then succeeds.
    ScopedEnv warn("BOXLIFT_FAKE_MODE", "warn");
    controller.convert();
    finish();
    // The warning is added to the success sentence on a line of its own.
    EXPECT_EQ(window.outcome, QStringLiteral("Конвертирование завершено успешно: результат в файле «%1».\n"
                                             "Warning: lines 7-9: a frame that is no table, left out")
                                  .arg(path(QStringLiteral("report.html"))));
}

TEST_F(InWindow, OptionsGoBeforeTheNamesAndAMadeUpNameFollowsTheFormat)
{
    // Each window choice becomes an option value: Markdown becomes --to=markdown, "по строкам
    // текста" becomes --rows=lines, and the ASCII frames become --borders=ascii.
    window.texts[controls::kOutputFormat] = QStringLiteral("Markdown");
    window.texts[controls::kRowsMode] = QStringLiteral("по строкам текста");
    window.texts[controls::kBordersMode] = QStringLiteral("ASCII (+, -, |)");
    window.texts[controls::kTableNumber] = QStringLiteral("2");
    // A settings name that looks like an option is still a file.
    const QString dashed = path(QStringLiteral("--help"));
    writeBytes(dashed, "UpTH=1\r\n");
    window.texts[controls::kSettingsFile] = dashed;
    controller.convert();
    finish();
    // The options come first, then "--", then settings, source, and a destination with Markdown's
    // .md extension.
    EXPECT_EQ(args(), (QStringList{QStringLiteral("--to=markdown"), QStringLiteral("--rows=lines"),
                                   QStringLiteral("--borders=ascii"), QStringLiteral("--table=2"),
                                   QStringLiteral("--"), dashed,
                                   path(QStringLiteral("report.txt")), path(QStringLiteral("report.md")), QString()}));
    ASSERT_EQ(window.results.size(), 2u);
    EXPECT_FALSE(window.results.back().html) << "Markdown is shown as text";

    // HTML chosen, a destination named .csv: the name wins when the user
    // says so, and the result is CSV to show.
    window.texts[controls::kOutputFormat] = QStringLiteral("HTML");
    window.texts[controls::kDestinationFile] = path(QStringLiteral("table.CSV"));
    window.answers = {1};
    controller.convert();
    finish();
    EXPECT_FALSE(window.results.back().html);
    EXPECT_EQ(window.results.back().fileName, path(QStringLiteral("table.CSV")));
}

TEST_F(InWindow, FailureSaysWhyInRussianAndShowsNoResult)
{
    // In notable mode the script exits with code 8 after "table not found" and writes no
    // destination.
    ScopedEnv notable("BOXLIFT_FAKE_MODE", "notable");
    controller.convert();
    finish();
    EXPECT_TRUE(window.outcome.startsWith(QStringLiteral("В исходном файле не найдено ни одной таблицы.")));
    EXPECT_EQ(window.outcomeKind, OutcomeKind::Failure);
    // The details keep the exit code line and the pass lines. They drop the banner and the "Press
    // any key" prompt.
    EXPECT_EQ(window.outcomeDetails, QStringLiteral("Код завершения конвертора: 8.\nPass 1... OK.\nPass 2... OK, "
                                                    "found 0 cells.\nPass 3... Error: table not found!"));
    ASSERT_EQ(window.results.size(), 2u);
    EXPECT_TRUE(window.results.back().text.isEmpty());
    // A failed run leaves no destination file, and copying then says that there is no result yet.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("report.html"))));
    controller.copyResult();
    EXPECT_EQ(window.messages.back().first,
              QStringLiteral("Результата пока нет: сначала сконвертируйте файл или вставьте таблицу."));

    // In crash mode the script sends itself SIGSEGV. The process ends by a signal, not an exit
    // code, and that gets its own failure sentence.
    ScopedEnv crash("BOXLIFT_FAKE_MODE", "crash");
    controller.convert();
    finish();
    EXPECT_TRUE(window.outcome.startsWith(QStringLiteral("Конвертор завершился аварийно")));
    EXPECT_EQ(window.outcomeKind, OutcomeKind::Failure);
}

TEST_F(InWindow, CancelStopsTheRunAndLeavesTheOldDestination)
{
    // In slow mode the script records its pid and prints pass 2 at 10%. It then sleeps for 30 s,
    // and writes term.txt if it gets SIGTERM.
    ScopedEnv slow("BOXLIFT_FAKE_MODE", "slow");
    const QString html = path(QStringLiteral("report.html"));
    // The destination already exists, so the run can be shown to leave it as it was.
    writeBytes(html, "old");
    window.texts[controls::kDestinationFile] = html;
    controller.convert();
    // Wait until the second pass shows, then cancel.
    QDeadlineTimer deadline(20000);
    // 27 is pass 2 at 10%: 25 plus 2.5, with the fraction dropped.
    while ((window.progress.empty() || window.progress.back() < 27) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(window.progress.back(), 27);
    // Converting again while one runs starts nothing.
    controller.convert();
    // The sleep lasts 30 s, so an end within 2.5 s of the cancel shows that SIGTERM alone stopped
    // the script.
    QElapsedTimer started;
    started.start();
    controller.cancelConversion();
    finish();
    EXPECT_LT(started.elapsed(), 2500) << "ended by SIGTERM, not by the kill that follows";
    EXPECT_EQ(window.outcome,
              QStringLiteral("Конвертирование отменено. Файл «%1» остался прежним.").arg(html));
    // The script writes its destination only after the passes finish, so the old content survives
    // the cancel.
    EXPECT_EQ(readBytes(html), "old");
    // term.txt comes from the script's trap, which runs only on SIGTERM.
    EXPECT_EQ(readBytes(path(QStringLiteral("term.txt"))), "term\n");
    // The last console line is the interrupted "Pass 2... 10%", and the details leave it out.
    EXPECT_TRUE(window.outcomeDetails.isEmpty()) << "a stopped pass's last line says nothing";
    EXPECT_EQ(window.outcomeKind, OutcomeKind::Neutral) << "a cancel is no failure";
    EXPECT_FALSE(window.running);
}

TEST_F(InWindow, EscapeStopsARunningConversionAndNothingElse)
{
    // With no run going, Escape returns false and leaves the outcome untouched.
    EXPECT_FALSE(controller.escapePressed()) << "nothing runs";
    EXPECT_TRUE(window.outcome.isEmpty());
    ScopedEnv slow("BOXLIFT_FAKE_MODE", "slow");
    controller.convert();
    QDeadlineTimer deadline(20000);
    while ((window.progress.empty() || window.progress.back() < 27) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // During a run, Escape returns true and cancels the run, which ends as any cancel does.
    EXPECT_TRUE(controller.escapePressed());
    finish();
    EXPECT_TRUE(window.outcome.startsWith(QStringLiteral("Конвертирование отменено."))) << window.outcome.toStdString();
    EXPECT_EQ(window.outcomeKind, OutcomeKind::Neutral);
    // The slow run never reached its writing step, so no destination appears.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("report.html"))));
    // Once the run has ended, Escape does nothing again.
    EXPECT_FALSE(controller.escapePressed());
}

TEST_F(InWindow, ClosingTheWindowStopsARunningConversion)
{
    ScopedEnv slow("BOXLIFT_FAKE_MODE", "slow");
    // A second window and controller live in an inner scope. Leaving the scope destroys the
    // controller while its run is still going.
    pid_t pid = 0;
    {
        FakeWindow other;
        other.texts = window.texts;
        ShellController closing(other, about, launcher);
        closing.convert();
        QDeadlineTimer deadline(20000);
        // pid.txt appears once the script has entered its slow pass.
        while (!QFileInfo::exists(path(QStringLiteral("pid.txt"))) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        pid = readBytes(path(QStringLiteral("pid.txt"))).trimmed().toInt();
        ASSERT_GT(pid, 0);
        // kill with signal 0 sends nothing; it only checks that the process exists.
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // After the scope ends the process no longer exists, so destroying the controller ended the
    // run.
    EXPECT_NE(::kill(pid, 0), 0) << "the converter went with the window";
    EXPECT_EQ(readBytes(path(QStringLiteral("term.txt"))), "term\n") << "by SIGTERM, so it could clean up";
}

TEST_F(InWindow, PastedTextGoesThroughStandardInputAndOutputAndNoFileIsWritten)
{
    window.texts[controls::kSettingsFile] = iniPath();
    writeBytes(iniPath(), "UpTH=1\r\nRecode=3\r\n");
    // The folder's files before the pastes; afterwards only the script's own note files may be
    // new.
    const QStringList before = QDir(dir).entryList(QDir::Files);

    // Clipboard text that is only whitespace is refused before any process starts.
    window.clipboard = QStringLiteral("  \n");
    controller.pasteTable();
    EXPECT_EQ(window.messages.back().first, QStringLiteral("В буфере обмена нет текста с таблицей."));

    // Box-drawing text in UTF-8, which the --from=utf-8 argument below declares.
    window.clipboard = QStringLiteral("┌──┐\n│Ёж│\n└──┘\n");
    controller.pasteTable();
    finish();
    // "-" is both source and destination, so the text goes through standard input and the result
    // comes back on standard output. The script then prints its console to standard error.
    EXPECT_EQ(args(), (QStringList{QStringLiteral("--from=utf-8"), QStringLiteral("--"), iniPath(),
                                   QStringLiteral("-"), QStringLiteral("-"), QString()}));
    ASSERT_EQ(window.results.size(), 2u);
    // The script wraps its standard input in one cell. The text coming back unchanged shows that
    // it went in as UTF-8 and was read as UTF-8 under Recode=3.
    EXPECT_EQ(window.results.back().text, QStringLiteral("<table><tr><td>┌──┐\n│Ёж│\n└──┘\n</td></tr></table>\r\n"));
    EXPECT_TRUE(window.results.back().fileName.isEmpty());
    EXPECT_EQ(window.outcome, QStringLiteral("Конвертирование завершено успешно."));
    // args.txt and nowait.txt are the script's notes; once they are removed, the folder must match
    // its earlier list.
    QStringList after = QDir(dir).entryList(QDir::Files);
    for (const char *note : {"args.txt", "nowait.txt"})
        after.removeAll(QString::fromLatin1(note));
    EXPECT_EQ(after, before);

    // A small paste has no file, so openResult explains that instead of opening anything.
    controller.openResult();
    EXPECT_TRUE(window.opened.isEmpty());
    EXPECT_TRUE(window.messages.back().first.startsWith(QStringLiteral("У этого результата нет файла")));
}

TEST_F(InWindow, MissingConverterOrSettingsAreSaidBeforeAnythingRuns)
{
    // convertText with a missing settings file is stopped by a message that names the file.
    window.texts[controls::kSettingsFile] = path(QStringLiteral("none.ini"));
    controller.convertText(QStringLiteral("x"));
    EXPECT_EQ(window.messages.back().first,
              QStringLiteral("Отсутствует указанный файл настроек утилиты: «%1»").arg(path(QStringLiteral("none.ini"))));
    window.texts[controls::kSettingsFile] = iniPath();
    // Without a converter path the message lists each searched folder on its own line. No process
    // starts, as the missing args.txt shows.
    launcher.converterPath.clear();
    launcher.searchedFolders = QStringList{QStringLiteral("/a"), QStringLiteral("/b")};
    controller.convert();
    EXPECT_EQ(window.messages.back().first,
              QStringLiteral("Не найден исполняемый файл конвертора «boxlift». Он искался в папках:\n/a\n/b"));
    EXPECT_FALSE(window.running);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("args.txt"))));
}

TEST_F(InWindow, RunOptionsAreRememberedInTheShellsConfiguration)
{
    // start() fills in the defaults: HTML, and rows by the source's code page.
    controller.start();
    EXPECT_EQ(text(controls::kOutputFormat), QStringLiteral("HTML"));
    EXPECT_EQ(text(controls::kRowsMode), QStringLiteral("по кодировке источника"));
    window.texts[controls::kOutputFormat] = QStringLiteral("CSV");
    window.texts[controls::kBordersMode] = QStringLiteral("столбцы через пробелы");
    window.texts[controls::kTableNumber] = QStringLiteral("3");
    window.checks[controls::kInTerminal] = CheckState::Checked;
    // windowClosing writes the run choices into a [CONVERSION] section. The default rows choice is
    // stored as an empty value, and check boxes are stored as Y or N.
    controller.windowClosing();
    EXPECT_TRUE(readBytes(cfgPath()).contains("[CONVERSION]\r\nFormat=csv\r\nWholePage=N\r\nRows=\r\nBorders=spaces\r\n"
                                              "Table=3\r\nInTerminal=Y\r\n"));
    // A second window, controller and launcher over the same exe path read the configuration that
    // the first one wrote.
    FakeWindow next;
    next.exePath = window.exePath;
    FakeAboutView about2;
    // The about view finishes loading whenever the window processes events, so start() does not
    // wait for it.
    next.onProcessEvents = [&] { about2.finishLoading(); };
    FakeLauncher launcher2;
    ShellController again(next, about2, launcher2);
    next.controller = &again;
    again.start();
    EXPECT_EQ(next.texts.value(controls::kOutputFormat), QStringLiteral("CSV"));
    EXPECT_EQ(next.texts.value(controls::kBordersMode), QStringLiteral("столбцы через пробелы"));
    EXPECT_EQ(next.texts.value(controls::kTableNumber), QStringLiteral("3"));
    EXPECT_EQ(next.checkState(controls::kInTerminal), CheckState::Checked);
    // The whole page choice was never checked, so it comes back unchecked.
    EXPECT_EQ(next.checkState(controls::kWholePage), CheckState::Unchecked);
}

TEST_F(InWindow, RealConverterGivesOneTableFromACp866FileAndFromTheSameTablePasted)
{
#ifndef BOXLIFT_CONVERTER_PATH
    GTEST_SKIP() << "the converter is not part of this build";
#else
    // BOXLIFT_CONVERTER_PATH is fixed at build time. If the file there is not executable yet, the
    // test is skipped rather than failed.
    launcher.converterPath = QStringLiteral(BOXLIFT_CONVERTER_PATH);
    if (!QFileInfo(launcher.converterPath).isExecutable())
        GTEST_SKIP() << "the converter has not been built";
    // Settings saved by the shell from its defaults (Windows-1251 output).
    controller.restoreDefaults();
    controller.saveSettingsTo(iniPath());
    // The messages are cleared so that the last check sees only what these runs produce.
    window.messages.clear();
    const QByteArray table = "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xBF\r\n"
                             "\xB3 \x88\xAC\xEF  \xB3 \x83\xAE\xA4  \xB3\r\n"
                             "\xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xB4\r\n"
                             "\xB3 \x80\xAD\xAD\xA0 \xB3 1990 \xB3\r\n"
                             "\xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xB4\r\n"
                             "\xB3 \xAD\xA5\xE2 \xA4\xA0\xAD\xAD\xEB\xE5  \xB3\r\n"
                             "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\r\n";
    // A framed table in code page 866 with CRLF line ends, placed after an intro line of plain
    // text in the source.
    writeBytes(path(QStringLiteral("report.txt")), "Intro\r\n" + table);

    controller.convert();
    finish();
    EXPECT_EQ(window.outcome, QStringLiteral("Конвертирование завершено успешно: результат в файле «%1».")
                                  .arg(path(QStringLiteral("report.html"))));
    ASSERT_EQ(window.results.size(), 2u);
    // The file run's view is kept, to be compared with the paste of the same drawing.
    const QString fromFile = window.results.back().text;
    for (const QString &cell : {QStringLiteral(">Имя<"), QStringLiteral(">Анна<"), QStringLiteral("Табл. 1"),
                                QStringLiteral("colspan=\"2\"")})
        EXPECT_TRUE(fromFile.contains(cell)) << cell.toStdString() << '\n' << fromFile.toStdString();

    // The same drawing as text on the clipboard: the same table.
    window.clipboard = decodeCp866(table);
    controller.pasteTable();
    finish();
    // Four views in all: the emptied view and the result for each of the two runs.
    ASSERT_EQ(window.results.size(), 4u);
    EXPECT_EQ(window.results.back().text, fromFile);
    EXPECT_TRUE(window.messages.empty());
#endif
}

TEST_F(InWindow, RealConverterTakesTheHeaderRowsOnScreenNotYetSaved)
{
#ifndef BOXLIFT_CONVERTER_PATH
    GTEST_SKIP() << "the converter is not part of this build";
#else
    launcher.converterPath = QStringLiteral(BOXLIFT_CONVERTER_PATH);
    if (!QFileInfo(launcher.converterPath).isExecutable())
        GTEST_SKIP() << "the converter has not been built";
    // The shell's default settings bytes are written before start(), so they can be checked byte
    // for byte later.
    writeBytes(iniPath(), defaultSettingsFileBytes());
    controller.start();
    window.setText(controls::kSettingsFile, iniPath());
    // The shell's temporary files begin with "boxliftpad-"; this list is compared again after the
    // run.
    const QStringList tempBefore = QDir::temp().entryList({QStringLiteral("boxliftpad-*")});
    // Two header rows on screen, one in the file.
    setText(QStringLiteral("UpTH"), QStringLiteral("2"));
    window.clipboard = QStringLiteral("┌───┬───┐\n│ a │ b │\n├───┼───┤\n│ c │ d │\n├───┼───┤\n│ e │ f │\n└───┴───┘\n");
    controller.pasteTable();
    finish();
    const QString pasted = window.results.back().text;
    // Two header rows of two cells each give four header cells.
    EXPECT_EQ(pasted.count(QStringLiteral("<th")), 4) << pasted.toStdString();
    EXPECT_EQ(readBytes(iniPath()), defaultSettingsFileBytes()) << "the user's file is not written";
    // The on-screen value reached the converter through a temporary file, and that file is removed
    // after the run.
    EXPECT_EQ(QDir::temp().entryList({QStringLiteral("boxliftpad-*")}), tempBefore) << "the temporary file went";

    // Saved, the file gives the same.
    controller.saveSettings();
    controller.pasteTable();
    finish();
    EXPECT_EQ(window.results.back().text, pasted);

    // A whole page from a paste is titled in Russian, not after the
    // converter's standard input.
    window.checks[controls::kWholePage] = CheckState::Checked;
    controller.pasteTable();
    finish();
    EXPECT_TRUE(window.results.back().text.contains(QStringLiteral("<title>Таблица из буфера обмена</title>")))
        << window.results.back().text.toStdString();
#endif
}

// The real converter's usage text, to skip what a converter without an
// option cannot show.
QString converterHelp(const QString &converter)
{
    // Waits up to 10 s for the converter. If it does not start or finish in time, the output is
    // empty, and the callers then skip their test.
    QProcess help;
    help.start(converter, {QStringLiteral("--help")});
    help.waitForFinished(10000);
    return QString::fromUtf8(help.readAllStandardOutput());
}

TEST_F(InWindow, RealConverterTakesTheFramesChoiceOfTheWindow)
{
#ifndef BOXLIFT_CONVERTER_PATH
    GTEST_SKIP() << "the converter is not part of this build";
#else
    launcher.converterPath = QStringLiteral(BOXLIFT_CONVERTER_PATH);
    if (!QFileInfo(launcher.converterPath).isExecutable())
        GTEST_SKIP() << "the converter has not been built";
    // A converter whose usage text lacks --borders= cannot take the choice, so the test is
    // skipped.
    if (!converterHelp(launcher.converterPath).contains(QStringLiteral("--borders=")))
        GTEST_SKIP() << "this converter has no --borders option";
    controller.restoreDefaults();
    // UTF-8 output lets the Cyrillic cell read back without depending on a code page.
    window.setText(QStringLiteral("Recode"), QStringLiteral("UTF-8"));
    controller.saveSettingsTo(iniPath());
    // A table framed only with +, - and |, which the ASCII frames choice accepts.
    window.clipboard = QStringLiteral("+----+---+\n| ab | в |\n+----+---+\n| 1  | 2 |\n+----+---+\n");

    window.texts[controls::kBordersMode] = QStringLiteral("ASCII (+, -, |)");
    controller.pasteTable();
    finish();
    EXPECT_EQ(window.outcome, QStringLiteral("Конвертирование завершено успешно."));
    for (const QString &cell : {QStringLiteral(">ab<"), QStringLiteral(">в<"), QStringLiteral(">2<")})
        EXPECT_TRUE(window.results.back().text.contains(cell)) << window.results.back().text.toStdString();

    // The box-drawing choice does not treat the ASCII frame as a table, so the converter reports
    // no table and the view stays empty.
    window.texts[controls::kBordersMode] = QStringLiteral("псевдографика");
    controller.pasteTable();
    finish();
    EXPECT_TRUE(window.outcome.startsWith(QStringLiteral("В тексте из буфера не найдено ни одной таблицы.")))
        << window.outcome.toStdString();
    EXPECT_TRUE(window.outcomeDetails.contains(QStringLiteral("Error: table not found!")))
        << window.outcomeDetails.toStdString();
    EXPECT_TRUE(window.results.back().text.isEmpty());
#endif
}

TEST_F(InWindow, RealConverterWritesEachFormatUnderItsExtensionAndTheResultReadsRight)
{
#ifndef BOXLIFT_CONVERTER_PATH
    GTEST_SKIP() << "the converter is not part of this build";
#else
    launcher.converterPath = QStringLiteral(BOXLIFT_CONVERTER_PATH);
    if (!QFileInfo(launcher.converterPath).isExecutable())
        GTEST_SKIP() << "the converter has not been built";
    // A converter whose usage text lacks --to= has only one format, so the test is skipped.
    if (!converterHelp(launcher.converterPath).contains(QStringLiteral("--to=")))
        GTEST_SKIP() << "this converter has no --to option";
    // Windows-1251 settings: the HTML comes in that code page, Markdown, CSV
    // and JSON always in UTF-8; each must read back as the same Cyrillic text.
    controller.restoreDefaults();
    controller.saveSettingsTo(iniPath());
    window.messages.clear();
    writeBytes(path(QStringLiteral("report.txt")), QStringLiteral("┌──────┬──────┐\n│ Имя  │ Год  │\n├──────┼──────┤\n"
                                                                  "│ Анна │ 1990 │\n└──────┴──────┘\n").toUtf8());
    // The destination is cleared for each format, so its name is made from the source name with
    // that format's extension.
    for (const char *format : {"Markdown", "CSV", "JSON"}) {
        SCOPED_TRACE(format);
        window.texts[controls::kOutputFormat] = QString::fromLatin1(format);
        window.texts[controls::kDestinationFile].clear();
        controller.convert();
        finish();
        // runOptions reflects the window's current format, which gives the extension the name must
        // carry.
        const QString extension = destinationExtension(controller.runOptions());
        EXPECT_EQ(window.outcome, QStringLiteral("Конвертирование завершено успешно: результат в файле «%1».")
                                      .arg(path(QStringLiteral("report") + extension)));
        EXPECT_FALSE(window.results.back().html);
        EXPECT_TRUE(window.results.back().text.contains(QStringLiteral("Анна"))) << window.results.back().text.toStdString();
    }
    // A whole page, of the one table asked for.
    window.texts[controls::kOutputFormat] = QStringLiteral("HTML");
    // Whole page with table number 1: the result is a complete HTML document holding that one
    // table.
    window.checks[controls::kWholePage] = CheckState::Checked;
    window.texts[controls::kTableNumber] = QStringLiteral("1");
    window.texts[controls::kDestinationFile].clear();
    controller.convert();
    finish();
    EXPECT_TRUE(window.results.back().html);
    EXPECT_TRUE(window.results.back().text.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_TRUE(window.results.back().text.contains(QStringLiteral(">Анна<")));
    EXPECT_TRUE(window.messages.empty());
#endif
}

TEST_F(InWindow, RealConverterTakesTheRowsChoiceOfTheWindow)
{
#ifndef BOXLIFT_CONVERTER_PATH
    GTEST_SKIP() << "the converter is not part of this build";
#else
    launcher.converterPath = QStringLiteral(BOXLIFT_CONVERTER_PATH);
    if (!QFileInfo(launcher.converterPath).isExecutable())
        GTEST_SKIP() << "the converter has not been built";
    controller.restoreDefaults();
    window.setText(QStringLiteral("Recode"), QStringLiteral("UTF-8"));
    controller.saveSettingsTo(iniPath());
    // As sqlite3 -box draws it: no rule between the records.
    window.clipboard = QStringLiteral("┌───────┬────────┐\n│ name  │  city  │\n├───────┼────────┤\n"
                                      "│ Anna  │ Zürich │\n│ Борис │ Москва │\n└───────┴────────┘\n");
    const struct {
        const char *choice;
        bool recordsApart;
    } cases[] = {
        {"как нарисованы", false},
        {"по строкам текста", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.choice);
        window.texts[controls::kRowsMode] = QString::fromUtf8(c.choice);
        controller.pasteTable();
        finish();
        const QString html = window.results.back().text;
        // ">Борис<" is found only when each text line becomes its own row.
        EXPECT_EQ(html.contains(QStringLiteral(">Борис<")), c.recordsApart) << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("Москва"))) << html.toStdString();
    }
#endif
}

} // namespace
} // namespace boxliftpad::testing

// The QCoreApplication is created before any test runs, so QProcess and timer signals reach the
// tests through processEvents.
int main(int argc, char **argv)
{
    // The runs report through the event loop, as they do in the window.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Returns nonzero if any test failed.
    return RUN_ALL_TESTS();
}
