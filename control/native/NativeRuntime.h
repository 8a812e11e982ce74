// The runtime layer of the native Linux build: the hold's message pump over a task queue, on the
// monotonic clock, with the console's message box, extent and case mapping (ConsoleRuntime).
#pragma once

#include <functional>
#include <iosfwd>

#include "control/MessagePump.h"
#include "control/native/ConsoleRuntime.h"
#include "control/native/TaskQueue.h"

namespace corvanta {

class NativeRuntime final : public HostPump, public ConsoleRuntime {
 public:
  // Message boxes go to the stream given (standard error by default).
  NativeRuntime();
  explicit NativeRuntime(std::ostream& messageStream);
  NativeRuntime(const NativeRuntime&) = delete;
  NativeRuntime& operator=(const NativeRuntime&) = delete;

  Double Now() override;
  // One run of the pump: the tasks due, one after another but never past secondsLeft; when none
  // is due, a wait until one is posted or comes due or until shortly before secondsLeft is over,
  // and the last stretch spun on the clock. A task that ends the wait runs on the next run.
  void DoEvents(Double secondsLeft) override;
  void BeginHold() override { pump_.BeginHold(); }
  void EndHold() noexcept override { pump_.EndHold(); }

  // Queues a task for the event pump; safe from any thread.
  void Post(std::function<void()> task);
  // Queues a task that becomes due after delaySeconds.
  void PostDelayed(Double delaySeconds, std::function<void()> task);

  // How long before the end of a hold the pump stops waiting and spins on the clock: covers the
  // scheduler's wake-up latency (tens of microseconds on an idle core) so that the hold ends on
  // time. The spin is also what a note costs in CPU: 0.25 ms keeps a 20 ms note near 1 % of a
  // core; the late notes that remain come from the thread losing its core.
  static constexpr Double kSpinMargin = 0.00025;

 private:
  TaskQueue queue_;
  MessagePump pump_;
};

}  // namespace corvanta
