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
  // Runs the tasks posted so far; when none is waiting, sleeps until one is posted or until
  // shortly before secondsLeft is over, and leaves the last stretch to the caller's own test.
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

  // How long before the end of a hold the pump stops sleeping: covers the scheduler's wake-up
  // latency so that the hold ends on time. The last stretch is spun, so this is also the CPU a
  // note costs: 1 ms keeps a 20 ms note under 5 % of a core; more buys little, since the late
  // notes that remain come from the thread losing its core while it spins.
  static constexpr Double kSpinMargin = 0.001;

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
