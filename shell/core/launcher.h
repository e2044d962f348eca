#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace boxliftpad {

// A request to start a program, as TForm1::ShellExecuteMy hands it over.
struct LaunchRequest {
    quintptr window = 0;    // owner window, 0 for none
    QString operation;      // verb; empty for the program's default action
    QString fileName;       // the program
    QStringList parameters; // its arguments, one entry each, never joined
    QString directory;      // working directory; empty for the current one
    int showCommand = 1;    // 1: show its window normally
};

// How a start went: error code 0 is success, otherwise the system's error
// code and its text.
struct LaunchResult {
    int errorCode = 0;
    QString errorText;

    bool ok() const { return errorCode == 0; }
};

// Starts a program and returns without waiting for it.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual LaunchResult execute(const LaunchRequest &request) = 0;
};

// Starts programs on a desktop. A program given by bare name is looked for
// first in the shell's own directory, then on PATH. A console program
// started from a window has no console of its own, so it runs inside the
// desktop's terminal emulator (the one $TERMINAL names, else
// x-terminal-emulator, else xterm), where its progress, its errors and its
// wait for a key can be seen; with no terminal emulator it runs detached.
// Arguments go to the program as they are, never through a shell.
class DesktopLauncher : public Launcher {
public:
    explicit DesktopLauncher(QString ownDirectory) : ownDirectory_(std::move(ownDirectory)) {}

    LaunchResult execute(const LaunchRequest &request) override;

    // The program's full path, or empty when it is nowhere to be found.
    QString findProgram(const QString &fileName) const;
    // The terminal emulator's command line up to the program it runs, or
    // empty when there is none.
    static QStringList terminalCommand();

private:
    QString ownDirectory_;
};

// Starts argv[0] (a path) with the arguments that follow, in its own
// session, and returns without waiting. The error code is the errno of the
// failed step, the start of the program itself included.
LaunchResult startDetached(const QStringList &argv, const QString &directory, bool stdinFromNull);

} // namespace boxliftpad
