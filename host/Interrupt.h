// The signals that end the command while it plays (SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGTERM and the CPU and timer limits): the first asks the performance to stop at the
// pump's next run, so the synthesizer ends its notes and the temporary files are removed; a
// second removes the temporary files at once and ends the process as the signal would.
#pragma once

#include <span>
#include <string>

namespace corvanta::host {

class InterruptGuard {
 public:
  // Catches the signals, but for those ignored already (as nohup ignores SIGHUP). SIGPIPE and
  // SIGXFSZ are ignored, so that a reader that goes away or a file-size limit is a failed write the
  // command reports. The previous handlers come back with the destructor.
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // The signal that asked to stop, or 0.
  static int Requested();
};

// Holds the signals back for its lifetime (they are taken when it ends), so that committing
// several outputs is never cut in two.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// "SIGHUP" for SIGHUP.
std::string SignalName(int signal);

// The signals that stop a run, each ending it with exit code 128 + its number.
std::span<const int> StopSignals();

// Temporary files that a second signal removes; at most a few at a time.
void RegisterTemporary(const char* path);
void UnregisterTemporary(const char* path);

}  // namespace corvanta::host
