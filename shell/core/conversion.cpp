#include "conversion.h"

#include "codepage.h"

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
        {QStringLiteral("по записям (auto)"), QStringLiteral("auto")},
        {QStringLiteral("как нарисованы (drawn)"), QStringLiteral("drawn")},
        {QStringLiteral("по строкам текста (lines)"), QStringLiteral("lines")},
    }};
    return choices;
}

const std::array<OptionChoice, 4> &bordersChoices()
{
    static const std::array<OptionChoice, 4> choices = {{
        {QStringLiteral("по кодировке источника"), QString()},
        {QStringLiteral("псевдографика (box)"), QStringLiteral("box")},
        {QStringLiteral("ASCII (ascii)"), QStringLiteral("ascii")},
        {QStringLiteral("и те, и другие (all)"), QStringLiteral("all")},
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

QString outcomeText(const RunOutcome &outcome)
{
    switch (outcome.kind) {
    case RunOutcome::Kind::Cancelled:
        return QStringLiteral("Конвертирование отменено.");
    case RunOutcome::Kind::Crashed:
        return QStringLiteral("Конвертор завершился аварийно.");
    case RunOutcome::Kind::FailedToStart:
        return QStringLiteral("Не удалось запустить конвертор: %1.").arg(outcome.errorText);
    case RunOutcome::Kind::Finished:
        break;
    }
    QString text;
    switch (outcome.exitCode) {
    case 0:
        return QStringLiteral("Конвертирование завершено успешно.");
    case 1:
        text = QStringLiteral("Конвертор не принял командную строку");
        break;
    case 2:
        text = QStringLiteral("Не удалось открыть исходный файл");
        break;
    case 3:
        text = QStringLiteral("Не удалось открыть файл результата для записи");
        break;
    case 4:
        text = QStringLiteral("Не удалось открыть файл настроек");
        break;
    case 5: {
        static const QRegularExpression line(QStringLiteral("line (\\d+)"));
        const QRegularExpressionMatch match = line.match(outcome.message);
        text = match.hasMatch() ? QStringLiteral("Ошибка в файле настроек, строка %1").arg(match.captured(1))
                                : QStringLiteral("В файле настроек заданы не все параметры");
        break;
    }
    case 6:
        text = QStringLiteral("Строка исходного файла слишком длинная");
        break;
    case 7:
        text = QStringLiteral("В исходном файле слишком много строк с таблицами");
        break;
    case 8:
        text = QStringLiteral("В исходном файле не найдено ни одной таблицы");
        break;
    case 9:
        text = QStringLiteral("Слишком много ячеек");
        break;
    case 10:
        text = QStringLiteral("Слишком много таблиц");
        break;
    case 11:
        text = QStringLiteral("Таблице нужно слишком много пустых ячеек-заполнителей; записаны таблицы до неё");
        break;
    case 12:
        text = QStringLiteral("Не удалось записать файл результата; записано только начало");
        break;
    case 13:
        text = QStringLiteral("Не удалось закрыть исходный файл");
        break;
    case 14:
        text = QStringLiteral("Не удалось закрыть файл результата");
        break;
    case 15:
        text = QStringLiteral("Конвертору не хватило памяти");
        break;
    case 16:
        text = QStringLiteral("Файл результата совпадает с исходным файлом или с файлом настроек");
        break;
    case 17:
        text = QStringLiteral("Не удалось прочитать исходный файл или файл настроек");
        break;
    default:
        text = QStringLiteral("Конвертор завершился с ошибкой");
        break;
    }
    return QStringLiteral("%1 (код %2).").arg(text).arg(outcome.exitCode);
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
