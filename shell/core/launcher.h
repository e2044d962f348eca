#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace boxliftpad {

// A request to start a program and leave it running.
struct LaunchRequest {
    QString program;       // a bare name to look for, or a path
    QStringList arguments; // one entry each, never joined
    // Variables of the shell's environment the program must not inherit.
    QStringList unsetEnvironment;
};

// How a start went.
struct LaunchResult {
    enum class Outcome {
        Started,
        NotFound, // no executable file of that name where it was looked for
        Failed,   // found, but the system could not start it
    };
    Outcome outcome = Outcome::Started;
    int errorCode = 0;            // Failed: the system's error code
    QString errorText;            // Failed: the system's text for it
    QStringList searchedFolders;  // NotFound: where the program was looked for, in order
    // Started with no terminal emulator to run in: the ones looked for, in
    // order; empty when the program runs in one.
    QStringList terminalsSearched;

    bool started() const { return outcome == Outcome::Started; }
};

// Starts a program and returns without waiting for it.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual LaunchResult execute(const LaunchRequest &request) = 0;
    // The program's full path, for a run the shell makes itself; empty when
    // it is nowhere to be found, with the folders looked in put in searched.
    virtual QString locate(const QString &program, QStringList &searched) const = 0;
};

// Starts programs on a desktop. A program given by bare name is looked for
// first in the shell's own directory, then in the folders of PATH; only an
// executable file counts. A console program started from a window has no
// console of its own, so it runs inside the desktop's terminal emulator (the
// one $TERMINAL names, else x-terminal-emulator, else xterm), where its
// progress, its errors and its wait for a key can be seen; with no terminal
// emulator it runs detached. Arguments go to the program as they are, never
// through a shell.
class DesktopLauncher : public Launcher {
public:
    explicit DesktopLauncher(QString ownDirectory) : ownDirectory_(std::move(ownDirectory)) {}

    LaunchResult execute(const LaunchRequest &request) override;
    QString locate(const QString &program, QStringList &searched) const override;

    // The folders a bare program name is looked for in, in order.
    QStringList searchFolders() const;
    // The program's full path, or empty when it is nowhere to be found.
    QString findProgram(const QString &program) const;
    // The terminal emulator's command line up to the program it runs, or
    // empty when there is none.
    static QStringList terminalCommand();
    // The terminal emulators terminalCommand looks for, in order.
    static QStringList terminalNames();

private:
    QString ownDirectory_;
};

// Starts argv[0] (a path) with the arguments that follow, in its own
// session, with the shell's environment less the variables named, and
// returns without waiting. The error code is the errno of the failed step,
// the start of the program itself included.
LaunchResult startDetached(const QStringList &argv, const QString &directory, bool stdinFromNull,
                           const QStringList &unsetEnvironment = {});

} // namespace boxliftpad
