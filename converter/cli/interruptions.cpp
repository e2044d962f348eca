#include "interruptions.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace boxlift {
namespace {

std::atomic<const char*> fileToRemove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

#ifdef _WIN32

BOOL WINAPI onConsoleEvent(DWORD) {
  // The file was opened with delete sharing, so it can be deleted while it
  // is still being written; it goes when the process ends.
  const char* path = fileToRemove.load();
  if (path != nullptr) DeleteFileA(path);
  return FALSE;  // the default handling ends the process
}

#else

// Every signal whose default action ends the process and that a user or a
// timer sends on purpose: each of them would otherwise leave the temporary
// file behind, or the terminal without echo during the key wait.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

bool standardOutputClosed = false;

volatile sig_atomic_t inKeyWait = 0;
volatile sig_atomic_t keyWaitInterrupted = 0;

void onEndingSignal(int signal) {
  if (inKeyWait) {
    keyWaitInterrupted = 1;
    return;
  }
  const int savedErrno = errno;
  const char* path = fileToRemove.load();
  if (path != nullptr) ::unlink(path);
  // The default action, once the handler returns and the signal is let
  // through again: the caller sees the process ended by this signal.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  errno = savedErrno;
}

sigset_t endingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

#endif

}  // namespace

#ifdef _WIN32

void prepareProcess() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool standardOutputWasClosed() { return false; }

EndingSignalsHeld::EndingSignalsHeld() = default;
EndingSignalsHeld::~EndingSignalsHeld() = default;

#else

void prepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (fd == STDOUT_FILENO) standardOutputClosed = true;
      // The lowest free descriptor is taken, and every lower one is open.
      (void)::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  // A file-size limit then fails the write that crosses it, and the run
  // stops with its write error instead of dying with the output half made.
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  struct sigaction handler {};
  handler.sa_handler = onEndingSignal;
  handler.sa_mask = endingSignalSet();
  handler.sa_flags = SA_RESTART;
  for (int s : kEndingSignals) {
    struct sigaction previous {};
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &handler, nullptr);
  }
}

bool standardOutputWasClosed() { return standardOutputClosed; }

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t set = endingSignalSet();
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

EndingSignalsHeld::~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

KeyWaitSignals::KeyWaitSignals() {
  sigset_t set = endingSignalSet();
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
  keyWaitInterrupted = 0;
  inKeyWait = 1;
  for (int s : kEndingSignals) sigdelset(&saved_, s);
}

KeyWaitSignals::~KeyWaitSignals() {
  // Signals that arrive from here on act as during the run; the mask left
  // by the constructor has the ending signals let through, as they were
  // when the wait began unless someone held them, which nobody does.
  sigset_t set = endingSignalSet();
  inKeyWait = 0;
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool KeyWaitSignals::interrupted() const { return keyWaitInterrupted != 0; }

#endif

void setFileToRemoveOnSignal(const char* path) { fileToRemove.store(path); }

}  // namespace boxlift
