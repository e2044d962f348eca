#include "conversion.h"

#include "codepage.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <iconv.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace boxliftpad {

namespace {

// What a cancelled converter gets after SIGTERM before it is killed.
constexpr int kKillAfterMs = 3000;
// The console text kept in memory: the head holds the banner, the tail the
// last passes and the message; a long run's progress lines in between go.
constexpr qsizetype kConsoleHead = 4096;
constexpr qsizetype kConsoleKeep = 256 * 1024;
constexpr qsizetype kConsoleTail = 64 * 1024;

const QByteArray kPassLabel = "Pass ";
const QByteArray kKeyPrompt = "Press any key for exit...";

// Text decoded as UTF-8 where it is valid UTF-8, else as code page 866: the
// banner's frame is 866, file names in messages are the system's UTF-8.
QString decodeConsoleLine(const QByteArray &line)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(line);
    return utf8.hasError() ? decodeCp866(line) : text;
}

// One console segment (between "\r" and "\n" marks) as a pass's progress:
// the pass number and its percentage, or false for other text.
bool parsePassSegment(QByteArrayView segment, int &pass, int &percent)
{
    // "Pass N... " then nothing, "P%", or the pass's report.
    if (segment.size() < 10 || !segment.startsWith(kPassLabel) || segment[5] < '1' || segment[5] > '9'
        || segment.sliced(6, 4) != "... ")
        return false;
    pass = segment[5] - '0';
    const QByteArrayView rest = segment.sliced(10);
    percent = 0;
    if (rest.endsWith('%')) {
        bool ok = false;
        const int value = rest.chopped(1).toInt(&ok);
        percent = ok ? std::clamp(value, 0, 100) : 0;
    } else if (rest.startsWith("OK")) {
        percent = 100;
    }
    return true;
}

} // namespace

const std::array<OptionChoice, 4> &formatChoices()
{
    static const std::array<OptionChoice, 4> choices = {{
        {QStringLiteral("HTML"), QString()},
        {QStringLiteral("Markdown"), QStringLiteral("markdown")},
        {QStringLiteral("CSV"), QStringLiteral("csv")},
        {QStringLiteral("JSON"), QStringLiteral("json")},
    }};
    return choices;
}

const std::array<OptionChoice, 4> &rowsChoices()
{
    static const std::array<OptionChoice, 4> choices = {{
        {QStringLiteral("по кодировке источника"), QString()},
        {QStringLiteral("по записям"), QStringLiteral("auto")},
        {QStringLiteral("как нарисованы"), QStringLiteral("drawn")},
        {QStringLiteral("по строкам текста"), QStringLiteral("lines")},
    }};
    return choices;
}

const std::array<OptionChoice, 5> &bordersChoices()
{
    static const std::array<OptionChoice, 5> choices = {{
        {QStringLiteral("по кодировке источника"), QString()},
        {QStringLiteral("псевдографика"), QStringLiteral("box")},
        {QStringLiteral("ASCII (+, -, |)"), QStringLiteral("ascii")},
        {QStringLiteral("столбцы через пробелы"), QStringLiteral("spaces")},
        {QStringLiteral("все виды"), QStringLiteral("all")},
    }};
    return choices;
}

QStringList optionArguments(const RunOptions &options)
{
    // Only what the user chose differently from the converter's own defaults
    // is passed: DOS documents then convert as they always have.
    QStringList args;
    if (!options.format.isEmpty())
        args.append(QStringLiteral("--to=") + options.format);
    if (options.wholePage && options.format.isEmpty())
        args.append(QStringLiteral("--page"));
    if (!options.rows.isEmpty())
        args.append(QStringLiteral("--rows=") + options.rows);
    if (!options.borders.isEmpty())
        args.append(QStringLiteral("--borders=") + options.borders);
    if (options.table > 0)
        args.append(QStringLiteral("--table=") + QString::number(options.table));
    return args;
}

QString destinationExtension(const RunOptions &options)
{
    if (options.format == QStringLiteral("markdown"))
        return QStringLiteral(".md");
    if (options.format == QStringLiteral("csv"))
        return QStringLiteral(".csv");
    if (options.format == QStringLiteral("json"))
        return QStringLiteral(".json");
    return QStringLiteral(".html");
}

std::optional<QString> formatOfFileName(const QString &fileName)
{
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == QStringLiteral("html") || extension == QStringLiteral("htm"))
        return QString();
    if (extension == QStringLiteral("md") || extension == QStringLiteral("markdown"))
        return QStringLiteral("markdown");
    if (extension == QStringLiteral("csv") || extension == QStringLiteral("json"))
        return extension;
    return std::nullopt;
}

void ConsoleReader::feed(const QByteArray &bytes)
{
    bytes_ += bytes;
    // Complete segments once; the open one at the end is looked at again
    // with the next bytes, as a percentage is rewritten in place.
    int pass = 0;
    int percent = 0;
    for (;;) {
        qsizetype end = scanned_;
        while (end < bytes_.size() && bytes_[end] != '\r' && bytes_[end] != '\n')
            ++end;
        const QByteArrayView segment = QByteArrayView(bytes_).sliced(scanned_, end - scanned_);
        if (parsePassSegment(segment, pass, percent) && pass >= pass_) {
            // A pass's bare label comes again before its report: it does not
            // set the pass back.
            passPercent_ = pass > pass_ ? percent : std::max(percent, passPercent_);
            pass_ = pass;
        }
        if (end == bytes_.size())
            break;
        scanned_ = end + 1;
    }
    if (bytes_.size() > kConsoleKeep) {
        // A long run's progress lines are dropped from the middle.
        const qsizetype cut = bytes_.size() - kConsoleTail;
        const qsizetype from = std::min(kConsoleHead, cut);
        bytes_.remove(from, cut - from);
        // A segment begun in the part dropped is looked at from the cut on.
        scanned_ = std::max(from, scanned_ - (cut - from));
    }
}

int ConsoleReader::percent() const
{
    if (pass_ == 0)
        return 0;
    return std::min(100, ((pass_ - 1) * 100 + passPercent_) / 4);
}

QString ConsoleReader::text() const
{
    QStringList lines;
    for (const QByteArray &line : bytes_.split('\n'))
        lines.append(decodeConsoleLine(line));
    return lines.join(u'\n');
}

QString ConsoleReader::message() const
{
    // The banner ends with its bottom frame line (code page 866 corner).
    qsizetype start = 0;
    const qsizetype frameEnd = bytes_.left(kConsoleHead).lastIndexOf("\xBC\n");
    if (frameEnd >= 0)
        start = frameEnd + 2;
    QStringList lines;
    for (const QByteArray &line : bytes_.mid(start).split('\n')) {
        // What a rewritten line shows last.
        const QByteArray shown = line.mid(line.lastIndexOf('\r') + 1).trimmed();
        if (shown.isEmpty() || shown == kKeyPrompt)
            continue;
        lines.append(decodeConsoleLine(shown));
    }
    return lines.join(u'\n');
}

namespace {

// "1 таблица", "2 таблицы", "5 таблиц".
QString tablesInWords(int count)
{
    const int lastTwo = count % 100;
    const int last = count % 10;
    QString word = QStringLiteral("таблиц");
    if (lastTwo < 11 || lastTwo > 14) {
        if (last == 1)
            word = QStringLiteral("таблица");
        else if (last >= 2 && last <= 4)
            word = QStringLiteral("таблицы");
    }
    if (count == 1)
        return QStringLiteral("одна таблица");
    return QStringLiteral("%1 %2").arg(count).arg(word);
}

// ", причина: нет прав на запись" or nothing.
QString becauseOf(const QString &message)
{
    const QString reason = translatedReason(message);
    return reason.isEmpty() ? QString() : QStringLiteral(": ") + reason;
}

} // namespace

QString translatedReason(const QString &message)
{
    // The system's words stand in brackets on the line after the message.
    static const QRegularExpression bracketed(QStringLiteral("^\\((.+)\\)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = bracketed.match(message);
    if (!match.hasMatch())
        return QString();
    const QString reason = match.captured(1);
    static const std::pair<const char *, const char *> known[] = {
        {"No such file or directory", "нет такой папки или файла"},
        {"Permission denied", "нет прав на доступ к файлу или папке"},
        {"Operation not permitted", "нет прав на это действие"},
        {"Read-only file system", "диск или папка открыты только для чтения"},
        {"Is a directory", "это папка, а не файл"},
        {"Not a directory", "часть пути — файл, а не папка"},
        {"No space left on device", "на диске нет места"},
        {"Disk quota exceeded", "исчерпана квота на диске"},
        {"File too large", "файл слишком большой"},
        {"File name too long", "слишком длинное имя файла"},
        {"Text file busy", "файл занят другой программой"},
        {"Device or resource busy", "файл занят другой программой"},
        {"Input/output error", "ошибка ввода-вывода на диске"},
        {"Too many open files", "открыто слишком много файлов"},
        {"Invalid argument", "недопустимое имя файла"},
    };
    for (const auto &[english, russian] : known)
        if (reason.startsWith(QLatin1String(english)))
            return QString::fromUtf8(russian);
    // A reason without a translation is still better said than not.
    return reason;
}

QString outcomeDetails(const RunOutcome &outcome)
{
    QString details;
    if (outcome.kind == RunOutcome::Kind::Finished)
        details = QStringLiteral("Код завершения конвертора: %1.").arg(outcome.exitCode);
    else if (outcome.kind == RunOutcome::Kind::Crashed)
        details = QStringLiteral("Конвертор остановлен сигналом %1.").arg(outcome.exitCode);
    if (!outcome.message.isEmpty())
        details += (details.isEmpty() ? QString() : QStringLiteral("\n")) + outcome.message;
    return details;
}

RunReport reportOf(const RunOutcome &outcome, const RunContext &context)
{
    RunReport report;
    const bool cancelled = outcome.kind == RunOutcome::Kind::Cancelled;
    report.failed = !cancelled && !(outcome.kind == RunOutcome::Kind::Finished && outcome.exitCode == 0);
    report.summary = outcomeText(outcome, context);
    // A stopped run's last progress line says nothing worth showing.
    if (!cancelled)
        report.details = outcomeDetails(outcome);
    return report;
}

QString outcomeText(const RunOutcome &outcome, const RunContext &context)
{
    switch (outcome.kind) {
    case RunOutcome::Kind::Cancelled:
        return QStringLiteral("Конвертирование отменено.");
    case RunOutcome::Kind::Crashed:
        return QStringLiteral("Конвертор завершился аварийно, результата нет. Попробуйте ещё раз; если это "
                              "повторяется, сообщите разработчикам, приложив подробности.");
    case RunOutcome::Kind::FailedToStart:
        return QStringLiteral("Не удалось запустить конвертор «%1». Проверьте, что он установлен вместе с "
                              "оболочкой.")
            .arg(outcome.errorText);
    case RunOutcome::Kind::Finished:
        break;
    }
    const QString sourceCapital = context.pasted ? QStringLiteral("В тексте из буфера")
                                                 : QStringLiteral("В исходном файле");
    const QString settingsName = context.settingsFromPages
                                     ? QStringLiteral("настроек с вкладок")
                                     : QStringLiteral("настроек «%1»").arg(context.settings);
    switch (outcome.exitCode) {
    case 0:
        return QStringLiteral("Конвертирование завершено успешно.");
    case 1:
        return QStringLiteral("Конвертор не понял, что от него просят: эта версия конвертора не подходит к "
                              "оболочке. Установите их вместе из одного пакета.");
    case 2:
        return QStringLiteral("Не удалось открыть исходный файл «%1»%2. Проверьте имя файла и права на его чтение.")
            .arg(context.source, becauseOf(outcome.message));
    case 3: {
        if (context.pasted)
            return QStringLiteral("Не удалось вывести результат%1.").arg(becauseOf(outcome.message));
        // "No such file" for a file about to be made means its folder.
        QString reason = becauseOf(outcome.message);
        const QFileInfo destination(context.destination);
        if (!destination.absoluteDir().exists())
            reason = QStringLiteral(": нет такой папки «%1»").arg(QDir::toNativeSeparators(destination.absolutePath()));
        return QStringLiteral("Не удалось записать файл результата «%1»%2. Выберите другую папку или другое имя "
                              "в поле «Сохранить как».")
            .arg(context.destination, reason);
    }
    case 4:
        return QStringLiteral("Не удалось открыть файл %1%2. Укажите другой файл в поле «Файл настроек».")
            .arg(settingsName, becauseOf(outcome.message));
    case 5: {
        static const QRegularExpression line(QStringLiteral("in line (\\d+)"));
        static const QRegularExpression missing(QStringLiteral("Not defined: (.+)"));
        if (const QRegularExpressionMatch match = missing.match(outcome.message); match.hasMatch())
            return QStringLiteral("В файле %1 заданы не все параметры (нет: %2). Нажмите «Сохранить настройки "
                                  "конвертирования»: недостающие строки будут дописаны.")
                .arg(settingsName, match.captured(1).trimmed());
        const QRegularExpressionMatch match = line.match(outcome.message);
        const QString where = match.hasMatch() ? QStringLiteral(", строка %1").arg(match.captured(1)) : QString();
        return QStringLiteral("Конвертор не принял файл %1%2: значение записано неверно. Откройте его на "
                              "вкладках, исправьте отмеченное поле и сохраните настройки.")
            .arg(settingsName, where);
    }
    case 6:
        return QStringLiteral("%1 есть слишком длинная строка, конвертор такую не читает.").arg(sourceCapital);
    case 7:
        return QStringLiteral("%1 слишком много строк с таблицами. Разделите текст на части.").arg(sourceCapital);
    case 8: {
        static const QRegularExpression table(QStringLiteral("table (\\d+) not found, the source has (\\d+) table"));
        if (const QRegularExpressionMatch match = table.match(outcome.message); match.hasMatch()) {
            const QString where = context.pasted ? QStringLiteral("в тексте") : QStringLiteral("в файле");
            return QStringLiteral("Таблица № %1 не найдена, %2 %3. Измените «Только таблица №» на вкладке "
                                  "«Дополнительные параметры» (0 — все таблицы).")
                .arg(match.captured(1), where, tablesInWords(match.captured(2).toInt()));
        }
        return QStringLiteral("%1 не найдено ни одной таблицы. Таблица должна быть обведена рамкой; для рамок "
                              "из +, - и | выберите их в «Рамки таблиц» на вкладке «Дополнительные параметры».")
            .arg(sourceCapital);
    }
    case 9:
        return QStringLiteral("%1 слишком много ячеек, конвертор столько не вмещает. Разделите текст на части.")
            .arg(sourceCapital);
    case 10:
        return QStringLiteral("%1 слишком много таблиц, конвертор столько не вмещает. Разделите текст на части.")
            .arg(sourceCapital);
    case 11:
        return QStringLiteral("Одна из таблиц слишком неровная: ей нужно слишком много пустых ячеек. Записаны "
                              "только таблицы до неё.");
    case 12:
        return QStringLiteral("Файл результата записан не до конца%1: в нём только начало. Освободите место "
                              "или выберите другую папку и сконвертируйте снова.")
            .arg(becauseOf(outcome.message));
    case 13:
        return QStringLiteral("Не удалось закрыть исходный файл%1.").arg(becauseOf(outcome.message));
    case 14:
        return QStringLiteral("Не удалось закрыть файл результата%1; он может быть неполным.")
            .arg(becauseOf(outcome.message));
    case 15:
        return QStringLiteral("Конвертору не хватило памяти. Закройте другие программы или разделите текст на "
                              "части.");
    case 16: {
        // The converter does not say which of the two it is: the names do.
        const QString destination = QFileInfo(context.destination).absoluteFilePath();
        const bool isSource =
            !context.source.isEmpty() && QFileInfo(context.source).absoluteFilePath() == destination;
        const bool isSettings =
            !context.settings.isEmpty() && QFileInfo(context.settings).absoluteFilePath() == destination;
        const QString which = isSource     ? QStringLiteral("это сам исходный файл")
                              : isSettings ? QStringLiteral("это файл настроек")
                                           : QStringLiteral("это исходный файл или файл настроек под другим именем");
        return QStringLiteral("Файл результата «%1» — %2. Укажите другое имя в поле «Сохранить как».")
            .arg(context.destination, which);
    }
    case 17:
        return QStringLiteral("Не удалось прочитать %1%2.")
            .arg(outcome.message.contains(QStringLiteral("ini-file")) ? QStringLiteral("файл ") + settingsName
                                                                      : QStringLiteral("исходный файл"),
                 becauseOf(outcome.message));
    case 18: {
        // The kind of file stands in brackets after the message.
        static const std::pair<const char *, const char *> kinds[] = {
            {"(PDF document)", "документ PDF"}, {"(ZIP archive)", "архив ZIP"},
            {"(gzip archive)", "архив gzip"},   {"(ELF program)", "программа ELF"},
            {"(PNG image)", "изображение PNG"}, {"(JPEG image)", "изображение JPEG"},
        };
        QString kind;
        for (const auto &[english, russian] : kinds)
            if (outcome.message.contains(QLatin1String(english)))
                kind = QString::fromUtf8(russian);
        if (context.pasted)
            return QStringLiteral("Текст из буфера начинается так же, как %1, и конвертор не читает его как текст. "
                                  "Удалите первую строку или вставьте другой текст.")
                .arg(kind.isEmpty() ? QStringLiteral("файл, который не является текстом") : kind);
        return QStringLiteral("Исходный файл «%1» — не текст%2. Конвертор читает только текстовые файлы: "
                              "выберите другой файл или сохраните документ как текст.")
            .arg(context.source, kind.isEmpty() ? QString() : QStringLiteral(", а ") + kind);
    }
    default:
        return QStringLiteral("Конвертор завершился с ошибкой. Что он сообщил — в подробностях.");
    }
}

namespace {

QString decodeWithIconv(const QByteArray &bytes, const char *codePage)
{
    iconv_t cd = ::iconv_open("UTF-8", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    QByteArray in = bytes;
    QByteArray out(in.size() * 4 + 16, '\0');
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) {
            if (errno != EILSEQ && errno != EINVAL)
                break;
            // A byte the code page leaves undefined: shown as a replacement.
            ++inPtr;
            --inLeft;
            const char replacement[] = "\xEF\xBF\xBD";
            if (outLeft < 3)
                break;
            std::memcpy(outPtr, replacement, 3);
            outPtr += 3;
            outLeft -= 3;
        }
    }
    ::iconv_close(cd);
    out.truncate(out.size() - qsizetype(outLeft));
    return QString::fromUtf8(out);
}

} // namespace

QString decodeResult(const QByteArray &bytes, const QString &format, const QString &recode)
{
    const QString code = recode.trimmed();
    const bool data = format == QStringLiteral("json") || format == QStringLiteral("markdown")
                      || format == QStringLiteral("csv");
    if (data || code == QStringLiteral("3"))
        return QString::fromUtf8(bytes);
    if (code == QStringLiteral("1"))
        return decodeCp1251(bytes);
    if (code == QStringLiteral("2"))
        return decodeWithIconv(bytes, "KOI8-R");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? decodeCp866(bytes) : text;
}

ResultPreview previewOf(QIODevice &result, const QString &format, qint64 budgetBytes, qint64 budgetRows)
{
    const bool html = format.isEmpty();
    // A row begins at "<tr" in HTML, and a line ends at "\n" otherwise.
    const QByteArray marker = html ? QByteArray("<tr") : QByteArray("\n");
    const QByteArray rowEnd = html ? QByteArray("</tr>") : QByteArray("\n");
    ResultPreview preview;
    QByteArray head;
    QByteArray carry; // the end of the last chunk, where a marker may start
    char last = '\n';
    constexpr qint64 kChunk = 1 << 20;
    while (true) {
        const QByteArray chunk = result.read(kChunk);
        if (chunk.isEmpty())
            break;
        preview.size += chunk.size();
        last = chunk.back();
        if (head.size() < budgetBytes)
            head += chunk.left(budgetBytes - head.size());
        // The carried bytes are shorter than a marker: a marker counted
        // here is one that ends in this chunk.
        const QByteArray scanned = carry + chunk;
        preview.rowsTotal += scanned.count(marker);
        carry = scanned.right(marker.size() - 1);
    }
    // Text whose last line has no line break still has that line.
    if (!html && last != '\n')
        ++preview.rowsTotal;
    if (preview.size <= budgetBytes && preview.rowsTotal <= budgetRows) {
        preview.bytes = head;
        preview.rowsShown = preview.rowsTotal;
        return preview;
    }
    // The end of the last whole row within both budgets.
    qsizetype cut = 0;
    qint64 rows = 0;
    for (qsizetype at = head.indexOf(rowEnd); at >= 0 && rows < budgetRows; at = head.indexOf(rowEnd, at + 1)) {
        cut = at + rowEnd.size();
        ++rows;
    }
    preview.bytes = head.left(cut);
    preview.rowsShown = html ? preview.bytes.count(marker) : rows;
    if (html)
        preview.bytes += "</table>\r\n";
    preview.shortened = true;
    return preview;
}

bool destinationWritten(const RunOutcome &outcome)
{
    if (outcome.kind != RunOutcome::Kind::Finished)
        return false;
    switch (outcome.exitCode) {
    case 0:
    case 11:
    case 12:
    case 14:
        return true;
    default:
        return false;
    }
}

ConverterRun::ConverterRun() = default;

ConverterRun::~ConverterRun()
{
    // The window is going: the run is stopped as a cancel stops it, so the
    // converter still removes its temporary file; one that will not end is
    // killed.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->disconnect();
        process_->terminate();
        if (!process_->waitForFinished(kKillAfterMs)) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }
}

bool ConverterRun::running() const { return !finished_; }

void ConverterRun::start(const QString &program, const QStringList &arguments, const QByteArray *input)
{
    if (process_) {
        process_->disconnect();
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }
    process_ = std::make_unique<QProcess>();
    console_ = ConsoleReader();
    output_.clear();
    outputIsResult_ = input != nullptr;
    cancelled_ = false;
    finished_ = false;
    lastPercent_ = -1;

    QProcess &p = *process_;
    // No one could press a key in the window: the converter must not wait
    // for one after an error. It is told so by its environment rather than
    // by --no-wait, which a converter older than the shell would refuse as
    // an unknown option; and a session of its own has no controlling
    // terminal, so even a converter that knows neither finds none to wait
    // at, when the shell was started from a terminal too.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BOXLIFT_NO_WAIT"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
#ifdef Q_OS_UNIX
    p.setChildProcessModifier([] { ::setsid(); });
#endif
    if (outputIsResult_) {
        p.setProcessChannelMode(QProcess::SeparateChannels);
    } else {
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardInputFile(QProcess::nullDevice());
    }

    const auto readConsole = [this](const QByteArray &bytes) {
        console_.feed(bytes);
        const int percent = console_.percent();
        if (percent != lastPercent_) {
            lastPercent_ = percent;
            if (onProgress)
                onProgress(percent);
        }
    };
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &p, [this, readConsole] {
        const QByteArray bytes = process_->readAllStandardOutput();
        if (outputIsResult_)
            output_ += bytes;
        else
            readConsole(bytes);
    });
    QObject::connect(&p, &QProcess::readyReadStandardError, &p,
                     [this, readConsole] { readConsole(process_->readAllStandardError()); });
    QObject::connect(&p, &QProcess::finished, &p, [this](int code, QProcess::ExitStatus status) {
        // What is still buffered belongs to the run.
        if (outputIsResult_) {
            output_ += process_->readAllStandardOutput();
            console_.feed(process_->readAllStandardError());
            // A command line the converter refuses leaves it no destination,
            // so its words came on standard output.
            if (status == QProcess::NormalExit && code != 0)
                console_.feed(output_);
        } else {
            console_.feed(process_->readAllStandardOutput());
        }
        RunOutcome outcome;
        outcome.exitCode = code;
        if (cancelled_)
            outcome.kind = RunOutcome::Kind::Cancelled;
        else if (status == QProcess::CrashExit)
            outcome.kind = RunOutcome::Kind::Crashed;
        outcome.message = console_.message();
        outcome.output = std::move(output_);
        finish(std::move(outcome));
    });
    QObject::connect(&p, &QProcess::errorOccurred, &p, [this, program](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || finished_)
            return;
        RunOutcome outcome;
        outcome.kind = RunOutcome::Kind::FailedToStart;
        outcome.errorText = program;
        finish(std::move(outcome));
    });

    p.start(program, arguments);
    if (outputIsResult_) {
        // Small texts (a pasted table) go at once; the pipe takes the rest
        // as the converter reads.
        p.write(*input);
        p.closeWriteChannel();
    }
}

void ConverterRun::cancel()
{
    if (finished_ || !process_)
        return;
    cancelled_ = true;
    process_->terminate();
    QProcess *p = process_.get();
    QTimer::singleShot(kKillAfterMs, p, [p] {
        if (p->state() != QProcess::NotRunning)
            p->kill();
    });
}

bool ConverterRun::waitForFinished(int msecs)
{
    if (finished_ || !process_)
        return true;
    process_->waitForFinished(msecs);
    return finished_;
}

void ConverterRun::finish(RunOutcome outcome)
{
    if (finished_)
        return;
    finished_ = true;
    if (onFinished)
        onFinished(outcome);
}

} // namespace boxliftpad
