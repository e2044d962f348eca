// How the converter's process meets its surroundings: standard descriptors
// that were closed when it started, a console pipe whose reader went away,
// and the signals that end a run early (Ctrl-C, SIGTERM, SIGQUIT...).
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

namespace boxlift {

// Called first thing in main.
// - Descriptors 0 to 2 that are closed are opened on /dev/null, so that no
//   file the run opens later becomes its standard output.
// - SIGPIPE is ignored: a console pipe that closes makes console writes
//   fail, which the console ignores, instead of ending the run.
// - SIGXFSZ is ignored: a write beyond a file-size limit fails as a write.
// - Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1/2 and the timer signals
//   (unless they were already ignored) remove the temporary file of an
//   unfinished destination and then end the process by the same signal. On
//   Windows a console Ctrl-C or close event removes that file before the
//   default handling ends the process.
void prepareProcess();

// True when standard output was closed when the process started: what
// prepareProcess put in its place swallows whatever is written there.
bool standardOutputWasClosed();

// The file that an ending signal removes; null for none. The text must stay
// unchanged and alive until it is replaced.
void setFileToRemoveOnSignal(const char* path);

// While one lives, the ending signals wait: a temporary file is then never
// created without being registered for removal.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
#ifndef _WIN32
  sigset_t saved_;
#endif
};

#ifndef _WIN32
// During the key wait an ending signal does not end the process: it ends
// the wait, so the terminal is restored and the run ends with its own exit
// code. While one lives the signals are held; wait with waitMask(), which
// lets them through, in pselect.
class KeyWaitSignals {
 public:
  KeyWaitSignals();
  ~KeyWaitSignals();
  KeyWaitSignals(const KeyWaitSignals&) = delete;
  KeyWaitSignals& operator=(const KeyWaitSignals&) = delete;

  const sigset_t* waitMask() const { return &saved_; }
  // True once an ending signal has arrived during the wait.
  bool interrupted() const;

 private:
  sigset_t saved_;
};
#endif

}  // namespace boxlift
