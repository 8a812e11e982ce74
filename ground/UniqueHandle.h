// One owner for every kind of handle: the handle's type and the function that closes it (a BSTR
// and SysFreeString, a registry key and RegCloseKey, a GDI object and DeleteObject, ...).
#pragma once

#include <utility>

namespace corvanta {

// Owns one handle, closed with Close when the owner goes or takes another. Moves, never copies.
// Invalid is the value that owns nothing (nullptr for pointer handles).
template <typename Handle, auto Close, Handle Invalid = Handle{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Detach()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    Reset(other.Detach());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  Handle Get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Invalid; }

  // Closes what is held and holds handle instead.
  void Reset(Handle handle = Invalid) noexcept {
    const Handle old = std::exchange(handle_, handle);
    if (old != Invalid) Close(old);
  }
  // Gives the handle up without closing it.
  Handle Detach() noexcept { return std::exchange(handle_, Invalid); }
  // For out-parameters: closes what is held and gives the slot.
  Handle* Put() noexcept {
    Reset();
    return &handle_;
  }

 private:
  Handle handle_ = Invalid;
};

}  // namespace corvanta
