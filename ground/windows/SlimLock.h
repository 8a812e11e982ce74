// The lock of the module's shared state: the system's slim reader/writer lock, taken exclusively.
// It needs no handle, no allocation and no destruction, and a global one is ready before any
// constructor runs. The C++ library's std::mutex is not used: the Windows build's thread model
// has none, and the one of the other model would bring a threads library into the module.
#pragma once

#include "ground/windows/Win32.h"

namespace corvanta::com {

// Lockable, for std::lock_guard and std::unique_lock. Not recursive.
class SlimLock {
 public:
  SlimLock() = default;
  SlimLock(const SlimLock&) = delete;
  SlimLock& operator=(const SlimLock&) = delete;

  void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
  void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }
  bool try_lock() noexcept { return TryAcquireSRWLockExclusive(&lock_) != FALSE; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

}  // namespace corvanta::com
