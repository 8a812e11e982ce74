// A window of the host's, as a form is: its messages (timers, posted and sent ones) go to the
// handler the test gives, and it runs timers of its own. Its class is registered once per
// process; each window finds its handler through its own slot.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace corvanta::testing {

class HostWindow {
 public:
  // Returns true when it handled the message; the rest go to DefWindowProc.
  using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam)>;

  explicit HostWindow(Handler handler = nullptr) : handler_(std::move(handler)) {
    static const ATOM windowClass = [] {
      WNDCLASSW description = {};
      description.lpfnWndProc = Procedure;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = L"CorvantaTestHost";
      return RegisterClassW(&description);
    }();
    window_ = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(windowClass)),
                              L"host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  ~HostWindow() {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }

  HWND Handle() const { return window_; }
  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  // A timer of this window: WM_TIMER with `id` every `milliseconds` until StopTimer.
  bool StartTimer(UINT_PTR id, UINT milliseconds) {
    return SetTimer(window_, id, milliseconds, nullptr) != 0;
  }
  void StopTimer(UINT_PTR id) { KillTimer(window_, id); }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && self->handler_ && self->handler_(message, wParam, lParam)) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
  }

  Handler handler_;
  HWND window_ = nullptr;
};

}  // namespace corvanta::testing
