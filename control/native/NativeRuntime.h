// The runtime layer of the native Linux build: a task queue as the event pump and the monotonic
// clock, on the console's message box, extent and case mapping (ConsoleRuntime).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iosfwd>
#include <mutex>

#include "control/native/ConsoleRuntime.h"

namespace corvanta {

class NativeRuntime final : public HostPump, public ConsoleRuntime {
 public:
  // Message boxes go to the stream given (standard error by default).
  NativeRuntime();
  explicit NativeRuntime(std::ostream& messageStream);

  Double Now() override;
  // Runs the tasks due so far; when none is, sleeps until one is posted or comes due or until
  // shortly before secondsLeft is over, and spins the last stretch on the clock.
  void DoEvents(Double secondsLeft) override;

  // Queues a task for the event pump; safe from any thread.
  void Post(std::function<void()> task);
  // Queues a task that becomes due after delaySeconds.
  void PostDelayed(Double delaySeconds, std::function<void()> task);

  // How long before the end of a hold the pump stops sleeping and spins on the clock: covers the
  // scheduler's wake-up latency (tens of microseconds on an idle core) so that the hold ends on
  // time. The spin is also what a note costs in CPU: 0.25 ms keeps a 20 ms note near 1 % of a
  // core; the late notes that remain come from the thread losing its core.
  static constexpr Double kSpinMargin = 0.00025;

 private:
  using Clock = std::chrono::steady_clock;
  struct Task {
    Clock::time_point due;
    std::function<void()> run;
  };

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
};

}  // namespace corvanta
