// The Windows runtime layer on its own: the platform's case mapping (what GetNote and
// SetInstrument compare names with) and the event pump's handling of waiting messages and of a
// quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "control/windows/WindowsRuntime.h"
#include "ground/windows/Win32.h"
#include "support/Thread.h"

namespace corvanta {
namespace {

struct CaseMapping {
  const char* name;
  String text;
  String upper;
  String lower;
};

TEST(WindowsRuntime, CaseMappingKeepsLengthAndEveryOtherCodeUnit) {
  const CaseMapping cases[] = {
      {"empty", u"", u"", u""},
      {"note names", u"cis Des e#", u"CIS DES E#", u"cis des e#"},
      {"embedded NULs are kept", String(u"a\0b", 3), String(u"A\0B", 3), String(u"a\0b", 3)},
      {"letters beyond ASCII", u"\u00e9t\u00c9", u"\u00c9T\u00c9", u"\u00e9t\u00e9"},
      {"sharp s has no one-letter capital", u"\u00df", u"\u00df", u"\u00df"},
      {"digits and signs", u"0-9 (nylon)", u"0-9 (NYLON)", u"0-9 (nylon)"},
  };
  WindowsRuntime runtime;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runtime.UpperCase(c.text), c.upper);
    EXPECT_EQ(runtime.LowerCase(c.text), c.lower);
  }
}

LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(WindowsRuntime, DoEventsDispatchesEveryWaitingMessageAndLeavesAQuit) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = CountingProcedure;
  windowClass.lpszClassName = L"CorvantaRuntimeTest";
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 10, 10,
                                      HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  int dispatched = 0;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dispatched));

  WindowsRuntime runtime;
  for (int i = 0; i < 3; ++i) PostMessageW(window, WM_APP, 0, 0);
  runtime.DoEvents(10.0);  // messages are waiting: no wait at all
  EXPECT_EQ(dispatched, 3);

  PostMessageW(window, WM_APP, 0, 0);
  PostQuitMessage(3);
  runtime.DoEvents(0.0);
  EXPECT_EQ(dispatched, 4);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  DestroyWindow(window);
}

// A quit met inside a hold is held back from the queue until the hold ends, so that the rest of
// the hold does not meet it on every pass; then it is there for the host, once.
TEST(WindowsRuntime, AQuitInAHoldComesBackWhenTheHoldEnds) {
  WindowsRuntime runtime;
  runtime.BeginHold();
  PostQuitMessage(4);
  runtime.DoEvents(0.01);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "quit left queued";
  runtime.DoEvents(0.01);
  runtime.EndHold();
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "a second quit";
}

// How far up the handle table is in use: the highest of a batch of new handles, which first fill
// the free slots below. The handle count reads 0 under Wine; a leak shows as this climbing.
std::uintptr_t HandleTableTop() {
  HANDLE probes[32];
  std::uintptr_t top = 0;
  for (auto& probe : probes) {
    probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    top = std::max(top, reinterpret_cast<std::uintptr_t>(probe));
  }
  for (const HANDLE probe : probes) CloseHandle(probe);
  return top;
}

TEST(WindowsRuntime, OneTimerPerThreadClosedWhenTheThreadEnds) {
  const auto hold = [](WindowsRuntime& runtime) {
    runtime.BeginHold();
    runtime.DoEvents(0.003);
    runtime.EndHold();
  };
  const auto holdsInAThread = [&](int holds) {
    testing::Thread thread([&] {
      WindowsRuntime runtime;
      for (int i = 0; i < holds; ++i) hold(runtime);
    });
    thread.Join();
  };
  holdsInAThread(1);  // whatever the first use of the window system makes for the process
  const std::uintptr_t before = HandleTableTop();
  for (int i = 0; i < 20; ++i) holdsInAThread(5);
  EXPECT_LE(HandleTableTop(), before + 2 * sizeof(HANDLE)) << "each thread left its timer behind";

  WindowsRuntime runtime;
  hold(runtime);
  const std::uintptr_t afterOne = HandleTableTop();
  for (int i = 0; i < 20; ++i) hold(runtime);
  EXPECT_LE(HandleTableTop(), afterOne + 2 * sizeof(HANDLE)) << "a handle left per note";
}

TEST(WindowsRuntime, ClockMovesForward) {
  WindowsRuntime runtime;
  const Double first = runtime.Now();
  Sleep(2);
  EXPECT_GT(runtime.Now(), first);
}

}  // namespace
}  // namespace corvanta
