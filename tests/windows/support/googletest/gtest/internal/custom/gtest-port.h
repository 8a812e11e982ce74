// GoogleTest's customisation header for the Windows build, found before GoogleTest's own empty
// one. The C++ library of the build's thread model (win32) has no std::mutex and no
// std::condition_variable, on which GoogleTest's Notification is written; this one takes its
// place. Only GoogleTest's own thread helper waits on it (none of our tests does), so a wait
// that sleeps a millisecond at a time until notified is enough.
#ifndef CORVANTA_GTEST_CUSTOM_PORT_H_
#define CORVANTA_GTEST_CUSTOM_PORT_H_

#include <atomic>
#include <chrono>
#include <thread>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }
  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal

#endif  // CORVANTA_GTEST_CUSTOM_PORT_H_
