// The native pump's task queue.
#include "control/native/TaskQueue.h"

#include <algorithm>

namespace corvanta {
namespace {

// Seconds as a duration of the steady clock, held to 0 .. about 31 years: a hold's time left
// can be anything up to the float range, and a cast beyond the clock's 64-bit ticks is undefined
// (on x86 it gives a time in the past, and the pump spins). The caller's own test ends the hold.
std::chrono::steady_clock::duration ClockDuration(Double seconds) {
  constexpr Double kLongest = 1e9;
  if (!(seconds > 0)) return std::chrono::steady_clock::duration::zero();
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<Double>(std::min(seconds, kLongest)));
}

}  // namespace

void TaskQueue::Post(Double delaySeconds, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back({Clock::now() + ClockDuration(delaySeconds), std::move(task)});
  }
  posted_.notify_one();
}

Double TaskQueue::Now() {
  return std::chrono::duration<Double>(Clock::now().time_since_epoch()).count();
}

PumpPlatform::Taken TaskQueue::DispatchNext(Long& /*quitCode*/) {
  std::function<void()> run;
  {
    std::lock_guard lock(mutex_);
    const auto due = FirstDue(Clock::now());
    if (due == tasks_.end()) return Taken::Nothing;
    run = std::move(due->run);
    tasks_.erase(due);
  }
  // Without the lock: the task may post, and whatever it throws leaves the queue as it was.
  run();
  return Taken::Message;
}

void TaskQueue::WaitPrecise(Double seconds) {
  // Until a time, not for a time.
  const auto end = Clock::now() + ClockDuration(seconds);
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = Clock::now();
    if (now >= end || FirstDue(now) != tasks_.end()) return;
    // No later than the first task falls due; a post wakes the wait to look again, since a task
    // posted meanwhile may fall due before the others.
    auto wake = end;
    for (const auto& task : tasks_) wake = std::min(wake, task.due);
    posted_.wait_until(lock, wake);
  }
}

void TaskQueue::WaitMilliseconds(Long milliseconds) {
  WaitPrecise(static_cast<Double>(milliseconds) / 1000.0);
}

std::deque<TaskQueue::Task>::iterator TaskQueue::FirstDue(Clock::time_point now) {
  return std::find_if(tasks_.begin(), tasks_.end(),
                      [&](const Task& task) { return task.due <= now; });
}

}  // namespace corvanta
