// SIGINT and SIGTERM while the command plays: the first asks the performance to stop at the
// pump's next run, so the synthesizer ends its notes and the temporary files are removed; a
// second removes the temporary files at once and ends the process as the signal would.
#pragma once

namespace corvanta::host {

class InterruptGuard {
 public:
  // Catches the two signals, and ignores SIGPIPE so that a reader that goes away is a failed
  // write the command reports; the previous handlers come back with the destructor.
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // The signal that asked to stop, or 0.
  static int Requested();
};

// Temporary files that a second signal removes; at most a few at a time.
void RegisterTemporary(const char* path);
void UnregisterTemporary(const char* path);

}  // namespace corvanta::host
