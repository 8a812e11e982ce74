// A thread of the Wine tests and the Windows benchmarks: runs a function on a system thread of
// its own from construction and is joined by Join or by its destructor. The C++ library of the
// Windows build's thread model (win32) has no std::thread.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>

#include "ground/windows/Win32.h"

namespace corvanta::testing {

class Thread {
 public:
  explicit Thread(std::function<void()> run)
      : run_(std::make_unique<std::function<void()>>(std::move(run))),
        handle_(CreateThread(nullptr, 0, &Thread::Start, run_.get(), 0, nullptr)) {
    if (handle_ == nullptr) throw std::runtime_error("CreateThread failed");
  }
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Waits until the function has returned; once joined, a further Join does nothing.
  void Join() {
    if (handle_ == nullptr) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  // An exception that leaves the function ends the program, as it would from a std::thread.
  static DWORD WINAPI Start(void* run) noexcept {
    (*static_cast<std::function<void()>*>(run))();
    return 0;
  }

  std::unique_ptr<std::function<void()>> run_;
  HANDLE handle_;
};

}  // namespace corvanta::testing
