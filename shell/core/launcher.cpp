/*
 * Finds the converter and starts it detached from the window, inside a terminal emulator when one
 * is found. execute resolves the program with findProgram, puts the terminal command in front of
 * it and passes the whole argument list to startDetached. startDetached forks twice so the program
 * is nobody's child to wait for, and it learns of a failed chdir or exec through a close-on-exec
 * pipe. Errors come back as LaunchResult values carrying Russian reasons, not as exceptions.
 */
#include "launcher.h"

#include "filesys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace boxliftpad {

namespace {

LaunchResult systemError(int code)
{
    LaunchResult failed;
    failed.outcome = LaunchResult::Outcome::Failed;
    failed.errorCode = code;
    failed.errorText = systemReason(code);
    return failed;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    // isFile rules out a directory, even one with its execute bit set.
    return info.isFile() && info.isExecutable();
}

// Writes the whole of an errno to the parent's pipe; only async-signal-safe
// calls are allowed between fork and exec.
void reportErrno(int fd, int code)
{
    const char *p = reinterpret_cast<const char *>(&code);
    size_t left = sizeof code;
    // Loops over partial writes and EINTR, and gives up on any other failure, since the process
    // exits right after.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace

QStringList DesktopLauncher::searchFolders() const
{
    QStringList folders;
    // The shell's own directory comes first, ahead of PATH. Later duplicates are dropped after
    // cleaning, so "/usr/bin/" and "/usr/bin" count once. Empty PATH entries are skipped, so they
    // do not add the current directory.
    if (!ownDirectory_.isEmpty())
        folders.append(QDir::cleanPath(QFileInfo(ownDirectory_).absoluteFilePath()));
    const QStringList path = qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &folder : path) {
        const QString clean = QDir::cleanPath(folder);
        if (!folders.contains(clean))
            folders.append(clean);
    }
    return folders;
}

QString DesktopLauncher::findProgram(const QString &program) const
{
    if (program.isEmpty())
        return {};
    // A name with a slash is taken as a path, a relative one from the current directory, and PATH
    // is not searched.
    if (program.contains(u'/'))
        return isExecutableFile(program) ? QFileInfo(program).absoluteFilePath() : QString();
    for (const QString &folder : searchFolders()) {
        const QString candidate = QFileInfo(folder + u'/' + program).absoluteFilePath();
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

QStringList DesktopLauncher::terminalCommand()
{
    QStringList candidates;
    const QString named = qEnvironmentVariable("TERMINAL");
    // TERMINAL is split like a shell command line, and only its first word is looked up, the rest
    // kept: "term --hold" gives the found path of term, "--hold" and "-e".
    QStringList namedCommand = QProcess::splitCommand(named);
    if (!namedCommand.isEmpty()) {
        const QString path = QStandardPaths::findExecutable(namedCommand.first());
        if (!path.isEmpty()) {
            namedCommand.first() = path;
            return namedCommand + QStringList{QStringLiteral("-e")};
        }
    }
    for (const QString &name : {QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return {path, QStringLiteral("-e")};
    }
    return {};
}

QStringList DesktopLauncher::terminalNames()
{
    // The names terminalCommand tries, in the same order, so the user can be told what was looked
    // for.
    QStringList names = QProcess::splitCommand(qEnvironmentVariable("TERMINAL")).mid(0, 1);
    return names + QStringList{QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")};
}

QString DesktopLauncher::locate(const QString &program, QStringList &searched) const
{
    const QString found = findProgram(program);
    if (found.isEmpty())
        searched = program.contains(u'/') ? QStringList{QFileInfo(program).absolutePath()} : searchFolders();
    return found;
}

LaunchResult DesktopLauncher::execute(const LaunchRequest &request)
{
    // Checked before a terminal opens: a terminal whose program is missing
    // would only flash an error and close.
    const QString program = findProgram(request.program);
    if (program.isEmpty()) {
        LaunchResult notFound;
        notFound.outcome = LaunchResult::Outcome::NotFound;
        notFound.searchedFolders = request.program.contains(u'/')
                                       ? QStringList{QFileInfo(request.program).absolutePath()}
                                       : searchFolders();
        return notFound;
    }
    const QStringList terminal = terminalCommand();
    // The program is the absolute path findProgram returned, and startDetached needs a path in
    // argv[0] since execve does not search PATH.
    const QStringList argv = terminal + QStringList{program} + request.arguments;
    // Without a terminal the program still runs, in a session of its own
    // with no input, so a wait for a key cannot hold it or take a terminal.
    LaunchResult result = startDetached(argv, QString(), terminal.isEmpty(), request.unsetEnvironment);
    // A run without a terminal still counts as started, and the list of terminals looked for lets
    // the window say why none opened.
    if (result.started() && terminal.isEmpty())
        result.terminalsSearched = terminalNames();
    return result;
}

LaunchResult startDetached(const QStringList &argv, const QString &directory, bool stdinFromNull,
                           const QStringList &unsetEnvironment)
{
    if (argv.isEmpty())
        return systemError(EINVAL);

    // Everything the child needs is made ready before fork: after it, only
    // async-signal-safe calls may run.
    std::vector<QByteArray> args;
    // The pointers in cargv point into the QByteArrays in args and vars, so those vectors must not
    // change after this.
    args.reserve(static_cast<size_t>(argv.size()));
    for (const QString &arg : argv)
        args.push_back(QFile::encodeName(arg));
    std::vector<char *> cargv;
    for (QByteArray &arg : args)
        cargv.push_back(arg.data());
    cargv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(directory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : unsetEnvironment)
        environment.remove(name);
    std::vector<QByteArray> vars;
    for (const QString &var : environment.toStringList())
        vars.push_back(QFile::encodeName(var));
    std::vector<char *> cenv;
    for (QByteArray &var : vars)
        cenv.push_back(var.data());
    cenv.push_back(nullptr);

    int pipeFds[2];
    // With O_CLOEXEC a successful execve closes the grandchild's end of the pipe, so the parent
    // reads end of file; a failure writes the errno there first.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return systemError(errno);

    const pid_t child = ::fork();
    if (child < 0) {
        const int code = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return systemError(code);
    }
    if (child == 0) {
        // The middle process starts the program in a new session and ends at
        // once, so the program is nobody's child to wait for.
        ::close(pipeFds[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            reportErrno(pipeFds[1], errno);
            ::_exit(1);
        }
        // The middle process exits at once, so the grandchild is left without a parent here and no
        // one in this process waits for it.
        if (grandchild > 0)
            ::_exit(0);
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) {
            reportErrno(pipeFds[1], errno);
            ::_exit(127);
        }
        if (stdinFromNull) {
            const int null = ::open("/dev/null", O_RDONLY);
            if (null > 0) {
                ::dup2(null, 0);
                ::close(null);
            }
        }
        ::execve(cargv[0], cargv.data(), cenv.data());
        reportErrno(pipeFds[1], errno);
        ::_exit(127);
    }

    ::close(pipeFds[1]);
    // Waits only for the middle process, which ends quickly, so it does not linger as a zombie.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes on a successful exec and carries an errno otherwise.
    int code = 0;
    ssize_t got = 0;
    do {
        // Blocks until the grandchild either execs or writes an errno, because the parent and the
        // middle process have both closed their write ends by then.
        got = ::read(pipeFds[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    // A short read, or no data at all, means the exec went through, and a zero code is not treated
    // as an error.
    if (got == static_cast<ssize_t>(sizeof code) && code != 0)
        return systemError(code);
    return {};
}

} // namespace boxliftpad
