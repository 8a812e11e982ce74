// The signal handlers: only async-signal-safe calls (unlink, signal, raise) and lock-free
// atomics in the handler.
#include "host/Interrupt.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace corvanta::host {
namespace {

constexpr int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2,
                                SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// Two outputs, each with its temporary file and the older file kept aside while committing.
constexpr int kSlots = 8;
// A slot is written only while its flag is clear, and the handler reads only slots whose flag
// is set.
char temporaries[kSlots][PATH_MAX];
std::atomic<bool> slotUsed[kSlots];

// Written by the handler, read by the pump and by the live runtime's watcher thread.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

struct sigaction previousStop[std::size(kStopSignals)];
struct sigaction previousIgnored[std::size(kIgnoredSignals)];

void OnSignal(int signal) {
  int none = 0;
  if (requested.compare_exchange_strong(none, signal)) return;
  for (int i = 0; i < kSlots; ++i) {
    if (slotUsed[i].load()) unlink(temporaries[i]);
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

InterruptGuard::InterruptGuard() {
  requested = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  // While one handler runs, the others wait: the second signal's cleanup runs once.
  action.sa_mask = StopSet();
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], nullptr, &previousStop[i]);
    // A signal ignored from the start stays ignored: nohup's SIGHUP, or SIGINT and SIGQUIT in
    // a job a shell started in the background.
    if (previousStop[i].sa_handler == SIG_IGN) continue;
    sigaction(kStopSignals[i], &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i) {
    sigaction(kIgnoredSignals[i], &ignore, &previousIgnored[i]);
  }
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &previousStop[i], nullptr);
  }
  for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i) {
    sigaction(kIgnoredSignals[i], &previousIgnored[i], nullptr);
  }
}

int InterruptGuard::Requested() { return requested.load(); }

SignalsHeld::SignalsHeld() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalsHeld::~SignalsHeld() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::span<const int> StopSignals() { return kStopSignals; }

std::string SignalName(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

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
