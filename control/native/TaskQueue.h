// The native pump's platform: a queue of tasks that any thread may post, some of them due only
// later, and waits on a condition variable against the steady clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "control/MessagePump.h"

namespace corvanta {

class TaskQueue final : public PumpPlatform {
 public:
  TaskQueue() = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Queues a task that becomes due after delaySeconds (at once for 0 or less); safe from any
  // thread.
  void Post(Double delaySeconds, std::function<void()> task);

  Double Now() override;
  // Runs the first task in the order posted that is due; a task it posts may run next.
  Taken DispatchNext(Long& quitCode) override;
  // Never called: DispatchNext takes no quit, so the pump has none to put back.
  void PostQuit(Long /*exitCode*/) override {}
  // A condition variable waits until a time on the steady clock: always precise.
  bool HasPreciseTimer() override { return true; }
  // Until a task is posted or comes due, or `seconds` have passed.
  void WaitPrecise(Double seconds) override;
  void WaitMilliseconds(Long milliseconds) override;
  // The waits have no tick to raise: they are finer than 1 ms already.
  bool RaiseResolution() override { return true; }
  void RestoreResolution() noexcept override {}

 private:
  using Clock = std::chrono::steady_clock;
  struct Task {
    Clock::time_point due;
    std::function<void()> run;
  };

  // With the lock held.
  std::deque<Task>::iterator FirstDue(Clock::time_point now);

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
};

}  // namespace corvanta
