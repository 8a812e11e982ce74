// The signal handlers: only async-signal-safe calls (unlink, signal, raise) in the handler.
#include "host/Interrupt.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace corvanta::host {
namespace {

constexpr int kSlots = 4;
// A slot is written only while its flag is clear, and the handler reads only slots whose flag
// is set.
char temporaries[kSlots][PATH_MAX];
std::atomic<bool> slotUsed[kSlots];

volatile sig_atomic_t requested = 0;

struct sigaction previousInt, previousTerm, previousPipe;

void OnSignal(int signal) {
  if (requested == 0) {
    requested = signal;
    return;
  }
  for (int i = 0; i < kSlots; ++i) {
    if (slotUsed[i].load()) unlink(temporaries[i]);
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

InterruptGuard::InterruptGuard() {
  requested = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousInt);
  sigaction(SIGTERM, &action, &previousTerm);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
}

int InterruptGuard::Requested() { return requested; }

void RegisterTemporary(const char* path) {
  if (std::strlen(path) >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    if (!slotUsed[i].load()) {
      std::strcpy(temporaries[i], path);
      slotUsed[i].store(true);
      return;
    }
  }
}

void UnregisterTemporary(const char* path) {
  for (int i = 0; i < kSlots; ++i) {
    if (slotUsed[i].load() && std::strcmp(temporaries[i], path) == 0) slotUsed[i].store(false);
  }
}

}  // namespace corvanta::host
