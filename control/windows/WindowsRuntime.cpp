// The Windows runtime layer.
#include "control/windows/WindowsRuntime.h"

#include <cmath>

#include "control/windows/ComTypes.h"
#include "control/windows/Win32.h"

namespace corvanta {
namespace {

// The pump stops waiting this long before the hold ends; the hold's own test spins the rest, so
// a wait that wakes a little late does not make the note late.
constexpr Double kWaitMarginSeconds = 0.002;

String MapCase(const String& text, DWORD(WINAPI* map)(LPWSTR, DWORD)) {
  std::wstring buffer(text.begin(), text.end());
  if (!buffer.empty()) map(buffer.data(), static_cast<DWORD>(buffer.size()));
  return String(buffer.begin(), buffer.end());
}

// Whole milliseconds to wait for the next event: the time left less the margin, rounded down,
// capped well below INFINITE; 0 when the hold should spin instead.
DWORD WaitMilliseconds(Double secondsLeft) {
  const Double waitMs = std::floor((secondsLeft - kWaitMarginSeconds) * 1000.0);
  if (!(waitMs >= 1.0)) return 0;
  return static_cast<DWORD>(std::fmin(waitMs, 86400000.0));
}

}  // namespace

WindowsRuntime::WindowsRuntime() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  ticksPerSecond_ = static_cast<Double>(frequency.QuadPart);
}

void WindowsRuntime::MessageBox(const String& text, const String& title, Long style) {
  const std::wstring wideText = com::ToWide(text);
  const std::wstring wideTitle = com::ToWide(title);
  ModalOwner* const modal = modalOwner_;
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

void WindowsRuntime::DoEvents(Double secondsLeft) {
  MSG msg;
  bool processed = false;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Put back, so that the host's own loop still sees it and ends. The queue would hand it
      // out again at once, so the rest of this wait is a plain sleep instead of a spin.
      PostQuitMessage(static_cast<int>(msg.wParam));
      if (const DWORD ms = WaitMilliseconds(secondsLeft)) Sleep(ms);
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    processed = true;
  }
  if (processed) return;
  if (const DWORD ms = WaitMilliseconds(secondsLeft)) {
    MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

String WindowsRuntime::UpperCase(const String& text) { return MapCase(text, CharUpperBuffW); }

String WindowsRuntime::LowerCase(const String& text) { return MapCase(text, CharLowerBuffW); }

}  // namespace corvanta
