// The native runtime layer.
#include "control/native/NativeRuntime.h"

#include <algorithm>
#include <iostream>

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

NativeRuntime::NativeRuntime() : NativeRuntime(std::cerr) {}

NativeRuntime::NativeRuntime(std::ostream& messageStream) : ConsoleRuntime(messageStream) {}

Double NativeRuntime::Now() {
  return std::chrono::duration<Double>(Clock::now().time_since_epoch()).count();
}

void NativeRuntime::DoEvents(Double secondsLeft) {
  // One deadline for the whole run: the wait below sleeps until a time, not for a time.
  const auto now = Clock::now();
  const auto deadline = now + ClockDuration(secondsLeft);
  std::unique_lock lock(mutex_);
  const auto due = [&] {
    return std::find_if(tasks_.begin(), tasks_.end(),
                        [&](const Task& t) { return t.due <= Clock::now(); });
  };
  if (due() == tasks_.end()) {
    if (secondsLeft <= kSpinMargin) {
      // The last stretch on the clock alone, without the lock or the queue.
      lock.unlock();
      while (Clock::now() < deadline) {
      }
      return;
    }
    auto wake = deadline - ClockDuration(kSpinMargin);
    for (const auto& task : tasks_) wake = std::min(wake, task.due);
    posted_.wait_until(lock, wake, [&] { return due() != tasks_.end(); });
  }
  // Only the tasks due now run; a task posted by one of them waits for the next pump.
  std::deque<Task> ready;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->due <= Clock::now()) {
      ready.push_back(std::move(*it));
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  lock.unlock();
  for (auto& task : ready) task.run();
}

void NativeRuntime::Post(std::function<void()> task) { PostDelayed(0, std::move(task)); }

void NativeRuntime::PostDelayed(Double delaySeconds, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back({Clock::now() + ClockDuration(delaySeconds), std::move(task)});
  }
  posted_.notify_one();
}

}  // namespace corvanta
