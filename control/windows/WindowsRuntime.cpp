// The Windows runtime layer.
#include "control/windows/WindowsRuntime.h"

#include <algorithm>
#include <cmath>

#include "ground/windows/ComTypes.h"
#include "ground/windows/Win32.h"
#include "midi/windows/WinmmBinding.h"

namespace corvanta {
namespace {

String MapCase(const String& text, DWORD(WINAPI* map)(LPWSTR, DWORD)) {
  std::wstring buffer(text.begin(), text.end());
  if (!buffer.empty()) map(buffer.data(), static_cast<DWORD>(buffer.size()));
  return String(buffer.begin(), buffer.end());
}

// Windows 10 1803 and later; older systems refuse the flag, and the pump then waits on the tick.
constexpr DWORD kCreateWaitableTimerHighResolution = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// What a thread's slot holds once making its timer failed, so that it is not tried per note.
HANDLE const kNoTimer = INVALID_HANDLE_VALUE;

// One high-resolution timer per thread, made at the thread's first hold. A fiber-local slot
// closes it when the thread ends, and freeing the slot when the module unloads closes those of
// threads that live on (a thread_local with a destructor could run after the module is gone).
class ThreadTimers {
 public:
  static ThreadTimers& Process() {
    static ThreadTimers timers;
    return timers;
  }
  ~ThreadTimers() {
    if (slot_ != FLS_OUT_OF_INDEXES) FlsFree(slot_);
  }
  ThreadTimers(const ThreadTimers&) = delete;
  ThreadTimers& operator=(const ThreadTimers&) = delete;

  // The calling thread's timer; null when none can be made.
  HANDLE Get() {
    if (slot_ == FLS_OUT_OF_INDEXES) return nullptr;
    auto timer = static_cast<HANDLE>(FlsGetValue(slot_));
    if (timer == nullptr) {
      timer = CreateWaitableTimerExW(nullptr, nullptr, kCreateWaitableTimerHighResolution,
                                     TIMER_MODIFY_STATE | SYNCHRONIZE);
      if (timer == nullptr) timer = kNoTimer;
      if (!FlsSetValue(slot_, timer)) {
        Close(timer);
        return nullptr;
      }
    }
    return timer == kNoTimer ? nullptr : timer;
  }

 private:
  ThreadTimers() : slot_(FlsAlloc(Close)) {}
  static void WINAPI Close(void* timer) {
    if (timer != nullptr && timer != kNoTimer) CloseHandle(timer);
  }

  DWORD slot_;
};

// The longest single wait: far below INFINITE; the hold's own test goes on after it.
constexpr Double kLongestWaitSeconds = 86400.0;

}  // namespace

WindowsRuntime::WindowsRuntime() : platform_(*this), pump_(platform_) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  ticksPerSecond_ = static_cast<Double>(frequency.QuadPart);
}

void WindowsRuntime::MessageBox(const String& text, const String& title, Long style) {
  const std::wstring wideText = com::ToWide(text);
  const std::wstring wideTitle = com::ToWide(title);
  surface::ModalOwner* const modal = modalOwner_;
  HWND owner = modal != nullptr ? modal->BeginModal() : nullptr;
  if (owner == nullptr) owner = GetActiveWindow();
  MessageBoxW(owner, wideText.c_str(), wideTitle.c_str(), static_cast<UINT>(style));
  if (modal != nullptr) modal->EndModal();
}

Double WindowsRuntime::Now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<Double>(counter.QuadPart) / ticksPerSecond_;
}

void WindowsRuntime::DoEvents(Double secondsLeft) { pump_.RunOnce(secondsLeft); }

Double WindowsRuntime::Platform::Now() { return runtime_.Now(); }

PumpPlatform::Taken WindowsRuntime::Platform::DispatchNext(Long& quitCode) {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return Taken::Nothing;
  if (msg.message == WM_QUIT) {
    quitCode = static_cast<Long>(msg.wParam);
    return Taken::Quit;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return Taken::Message;
}

void WindowsRuntime::Platform::PostQuit(Long exitCode) { PostQuitMessage(exitCode); }

bool WindowsRuntime::Platform::HasPreciseTimer() {
  return ThreadTimers::Process().Get() != nullptr;
}

void WindowsRuntime::Platform::WaitPrecise(Double seconds) {
  HANDLE timer = ThreadTimers::Process().Get();
  seconds = std::fmin(seconds, kLongestWaitSeconds);
  // Relative, in 100 ns units; the timer is set afresh each time, so a wait ended by a message
  // leaves nothing behind but, at worst, one early wake of the next wait.
  LARGE_INTEGER due;
  due.QuadPart = -std::max<LONGLONG>(1, std::llround(seconds * 1e7));
  const bool set = timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
  // A timeout as well, a little beyond the timer, in case it never fires. Where the timer could
  // not be set, the timeout alone, whole milliseconds short of the time; the spin does the rest.
  const auto timeout = set ? static_cast<DWORD>(std::ceil(seconds * 1000.0)) + 20
                           : static_cast<DWORD>(std::floor(seconds * 1000.0));
  const DWORD woke = MsgWaitForMultipleObjectsEx(set ? 1 : 0, set ? &timer : nullptr, timeout,
                                                 QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (set && woke != WAIT_OBJECT_0) CancelWaitableTimer(timer);
}

void WindowsRuntime::Platform::WaitMilliseconds(Long milliseconds) {
  MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(milliseconds), QS_ALLINPUT,
                              MWMO_INPUTAVAILABLE);
}

bool WindowsRuntime::Platform::RaiseResolution() {
  try {
    return WinmmBinding::Process().TimeBeginPeriod(1) == kMmSysErrNoError;
  } catch (const RuntimeError&) {
    // A winmm without it only costs precision.
    return false;
  }
}

void WindowsRuntime::Platform::RestoreResolution() noexcept {
  try {
    WinmmBinding::Process().TimeEndPeriod(1);
  } catch (...) {
    // Bound when the resolution was raised; nothing is left to undo if it cannot be now.
  }
}

String WindowsRuntime::UpperCase(const String& text) { return MapCase(text, CharUpperBuffW); }

String WindowsRuntime::LowerCase(const String& text) { return MapCase(text, CharLowerBuffW); }

}  // namespace corvanta
