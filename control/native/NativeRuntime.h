// The runtime layer of the native Linux build: a task queue as the event pump, the monotonic
// clock, a message box on standard error and the C library's Unicode case mapping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iosfwd>
#include <mutex>

#include "control/HostRuntime.h"

namespace corvanta {

class NativeRuntime : public HostRuntime {
 public:
  // Message boxes go to the stream given (standard error by default).
  NativeRuntime();
  explicit NativeRuntime(std::ostream& messageStream);

  void MessageBox(const String& text, const String& title, Long style) override;
  Double Now() override;
  // Runs the tasks due so far; when none is, sleeps until one is posted or comes due or until
  // shortly before secondsLeft is over, and spins the last stretch on the clock.
  void DoEvents(Double secondsLeft) override;
  void SetExtentWidth(Single twips) override { extentWidth_ = twips; }
  void SetExtentHeight(Single twips) override { extentHeight_ = twips; }
  String UpperCase(const String& text) override;
  String LowerCase(const String& text) override;

  // Queues a task for the event pump; safe from any thread.
  void Post(std::function<void()> task);
  // Queues a task that becomes due after delaySeconds.
  void PostDelayed(Double delaySeconds, std::function<void()> task);

  Single ExtentWidth() const { return extentWidth_; }
  Single ExtentHeight() const { return extentHeight_; }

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

  std::ostream& messages_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
  Single extentWidth_ = 0;
  Single extentHeight_ = 0;
};

}  // namespace corvanta
