#pragma once

// Running the converter inside the window: its options, its console output
// read as progress, what its exit code means, and the child process itself.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QProcess;

namespace boxliftpad {

// Object names of the controls for the converter's options. They live in
// the shell's configuration file, not in the settings file.
namespace controls {
inline const QString kOutputFormat = QStringLiteral("outputFormat");
inline const QString kWholePage = QStringLiteral("wholePage");
inline const QString kRowsMode = QStringLiteral("rowsMode");
inline const QString kBordersMode = QStringLiteral("bordersMode");
inline const QString kTableNumber = QStringLiteral("tableNumber");
inline const QString kInTerminal = QStringLiteral("inTerminal");
} // namespace controls

// One choice of a drop-down for an option: what the user reads and what the
// converter gets ("" passes no option, so the converter decides).
struct OptionChoice {
    QString text;
    QString value;
};

const std::array<OptionChoice, 4> &formatChoices(); // HTML, Markdown, CSV, JSON
const std::array<OptionChoice, 4> &rowsChoices();   // the converter's choice, auto, drawn, lines
const std::array<OptionChoice, 5> &bordersChoices(); // the converter's choice, box, ascii, spaces, all

// The options as the window's controls hold them.
struct RunOptions {
    QString format;  // a formatChoices() value; "" is HTML
    bool wholePage = false;
    QString rows;    // a rowsChoices() value
    QString borders; // a bordersChoices() value
    int table = 0;   // 0: every table
    bool inTerminal = false;
};

// The converter's options for them, before the file names.
QStringList optionArguments(const RunOptions &options);
// The extension a destination made up from the source's name gets.
QString destinationExtension(const RunOptions &options);
// The format a file name's extension names (a formatChoices() value, "" for
// HTML), or nullopt when it names none of them.
std::optional<QString> formatOfFileName(const QString &fileName);

// Reads the converter's console output as it comes: the banner, one line per
// pass rewritten with "\rPass N... P%" while the pass runs, the passes'
// reports and the messages.
class ConsoleReader {
public:
    void feed(const QByteArray &bytes);

    // How far the run has come over its four passes, 0 to 100.
    int percent() const;
    // The converter's own words about the run, without its banner and key
    // prompt: the error message, or the last pass's report on success.
    QString message() const;
    // The whole output, decoded.
    QString text() const;

private:
    QByteArray bytes_;
    int pass_ = 0;
    int passPercent_ = 0;
    qsizetype scanned_ = 0;
};

// How a run ended.
struct RunOutcome {
    enum class Kind {
        Finished,      // exitCode holds the converter's code
        Crashed,       // ended by a signal it did not send itself
        Cancelled,     // stopped by cancel()
        FailedToStart, // the program could not be started
    };
    Kind kind = Kind::Finished;
    int exitCode = 0;
    QString message;   // the converter's own words (ConsoleReader::message)
    QByteArray output; // its standard output, when that carries the result
    QString errorText; // FailedToStart: why
};

// What a run worked on, for saying how it ended in the user's words.
struct RunContext {
    bool pasted = false;   // the source was text from the clipboard or a drop
    QString source;        // the source file; empty for a paste
    QString destination;   // the destination file; empty for a paste
    QString settings;      // the user's settings file
    bool settingsFromPages = false; // the converter read a copy made from the pages
};

// How a run ended, in plain Russian: what happened and what to do, with the
// converter's reason translated. The exit code is not in it; it goes to
// outcomeDetails.
QString outcomeText(const RunOutcome &outcome, const RunContext &context);
// The "Подробности" part: the converter's exit code and its own words.
QString outcomeDetails(const RunOutcome &outcome);
// The converter's reason for a failed file operation (the system's words in
// brackets on a line of their own), in Russian; empty when it gave none.
QString translatedReason(const QString &message);

// How a run ended, as the window tells it. This is the one place that reads
// the converter's exit code and console words for the user; reading its
// diagnostics another way changes this function alone.
struct RunReport {
    bool failed = false; // neither a success nor a cancel
    QString summary;     // outcomeText
    QString details;     // outcomeDetails; empty for a cancelled run
};
RunReport reportOf(const RunOutcome &outcome, const RunContext &context);

// Whether the destination holds new output after the run: success, and the
// stops that keep the tables written so far.
bool destinationWritten(const RunOutcome &outcome);

// The converter's output as text. Markdown, CSV and JSON are always UTF-8;
// HTML is in the code page the settings file's Recode value names ("0" keeps
// the source's: UTF-8 when the bytes are valid UTF-8, else code page 866).
QString decodeResult(const QByteArray &bytes, const QString &format, const QString &recode);

// The start of a result that the result page shows, cut after a whole row,
// and how many rows the whole result has: table rows for HTML, lines for the
// other formats.
struct ResultPreview {
    QByteArray bytes;   // the rows shown; HTML with its table closed after them
    qint64 rowsShown = 0;
    qint64 rowsTotal = 0;
    qint64 size = 0;    // bytes of the whole result
    bool shortened = false;
};

// Reads the whole result once, keeping at most budgetBytes of its start and
// at most budgetRows rows. The markers are ASCII in every code page the
// converter writes, so the bytes need no decoding to be cut.
ResultPreview previewOf(QIODevice &result, const QString &format, qint64 budgetBytes, qint64 budgetRows);

// One run of the converter as a child process with no terminal: its
// standard input is the given text, or nothing at all, so no wait for a key
// can hold it. Everything happens in the window's event loop; the callbacks
// run from there.
class ConverterRun {
public:
    ConverterRun();
    ~ConverterRun(); // a run still going is stopped as cancel() stops it
    ConverterRun(const ConverterRun &) = delete;
    ConverterRun &operator=(const ConverterRun &) = delete;

    // Called with the percentage whenever it changes.
    std::function<void(int)> onProgress;
    // Called once when the run has ended, however it ended.
    std::function<void(const RunOutcome &)> onFinished;

    // Starts the program. With input, it is written to the standard input
    // and the standard output is the result (RunOutcome::output), the console
    // text coming on standard error; without, standard input is the null
    // device and both streams are console text.
    void start(const QString &program, const QStringList &arguments, const QByteArray *input = nullptr);
    bool running() const;
    // Stops a running conversion: SIGTERM first, on which the converter
    // removes its temporary file and leaves the destination as it was; a
    // program that has not ended after a few seconds is killed.
    void cancel();
    // Waits until the run has ended, up to msecs; true when it has.
    bool waitForFinished(int msecs);

private:
    void finish(RunOutcome outcome);

    std::unique_ptr<QProcess> process_;
    ConsoleReader console_;
    QByteArray output_;
    bool outputIsResult_ = false;
    bool cancelled_ = false;
    bool finished_ = true;
    int lastPercent_ = -1;
};

} // namespace boxliftpad
