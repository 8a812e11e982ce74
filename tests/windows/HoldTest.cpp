// While PlayNote holds a note, the host's thread keeps running: its posted messages and timers
// are dispatched, it may call the control again, change the variables it passed, let the
// control go, or ask to quit, and the note still ends properly.
#include <atomic>
#include <functional>

#include "support/ComClient.h"
#include "support/HostWindow.h"
#include "support/Thread.h"

namespace corvanta::testing {
namespace {

WinmmLog& Log() {
  static WinmmLog log(L"corvanta-hold-winmm.log");
  return log;
}

constexpr UINT kPosted = WM_APP + 1;
constexpr UINT kSent = WM_APP + 2;  // sent from another thread

struct HoldFixture : ::testing::Test {
  void SetUp() override {
    Log();
    control = CreateControl<_CorvantaCtrl>(kIid);
    ASSERT_TRUE(control);
    ASSERT_EQ(control->Initialize(), S_OK);
    Log().Take();
    ASSERT_NE(window.Handle(), nullptr);
  }
  void TearDown() override {
    if (control) control->DeActivate();
  }

  // The host's handler of its timers (each fires once) and of the posted and sent messages.
  void OnHostMessage(std::function<void(UINT message)> handler) {
    if (!handler) return window.SetHandler(nullptr);
    window.SetHandler([this, handler](UINT message, WPARAM wParam, LPARAM) {
      if (message == WM_TIMER) window.StopTimer(wParam);
      if (message != WM_TIMER && message != kPosted && message != kSent) return false;
      handler(message);
      return true;
    });
  }

  ComPtr<_CorvantaCtrl> control;
  HostWindow window;
  short channel = 0, pitch = 60, volume = 100;
  double length = 0.3;
};

const std::string kNoteOn60 = "midiOutShortMsg 0x00643C90";
const std::string kNoteOff60 = "midiOutShortMsg 0x00003C90";

TEST_F(HoldFixture, PostedMessagesAndTimersRunBetweenNoteOnAndNoteOff) {
  // What each handler finds sent since the one before: both run while the note sounds.
  std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  OnHostMessage([&](UINT message) {
    seen.emplace_back(message == WM_TIMER ? "timer" : "posted", Log().Take());
  });
  ASSERT_TRUE(PostMessageW(window.Handle(), kPosted, 0, 0));
  // A long note and an early timer, so that a slow machine still fires it within the hold.
  ASSERT_NE(SetTimer(window.Handle(), 1, 20, nullptr), 0u);
  length = 1.0;
  EXPECT_EQ(control->PlayNote(&channel, &pitch, &length, &volume), S_OK);
  const decltype(seen) expected = {{"posted", {kNoteOn60}}, {"timer", {}}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Log().Take(), std::vector<std::string>{kNoteOff60});
}

struct NestedCase {
  const char* name;
  bool throughDispatch;  // as VBScript passes its variables, or through the vtable
};

TEST_F(HoldFixture, NestedCallsAndChangedVariablesDuringTheHold) {
  const NestedCase cases[] = {{"vtable", false}, {"dispatch, script variables", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The host's variables, as a script host keeps them.
    VARIANT channelVar, pitchVar, lengthVar, volumeVar;
    V_VT(&channelVar) = VT_I2;
    V_I2(&channelVar) = 0;
    V_VT(&pitchVar) = VT_I2;
    V_I2(&pitchVar) = 60;
    V_VT(&lengthVar) = VT_R8;
    V_R8(&lengthVar) = 0.2;
    V_VT(&volumeVar) = VT_I2;
    V_I2(&volumeVar) = 100;
    pitch = 60;
    OnHostMessage([&](UINT) {
      short panChannel = 0;
      long panning = 127;
      EXPECT_EQ(control->SetPan(&panChannel, &panning), S_OK);
      pitch = 62;
      V_I2(&pitchVar) = 62;
    });
    Log().Take();
    // Posted, so that the first run of the pump inside the hold handles it.
    ASSERT_TRUE(PostMessageW(window.Handle(), kPosted, 0, 0));
    if (c.throughDispatch) {
      VARIANT arguments[4];  // reverse order, each VT_BYREF|VT_VARIANT
      VARIANT* variables[4] = {&volumeVar, &lengthVar, &pitchVar, &channelVar};
      for (int i = 0; i < 4; ++i) {
        V_VT(&arguments[i]) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&arguments[i]) = variables[i];
      }
      DISPPARAMS params = {arguments, nullptr, 4, 0};
      EXPECT_EQ(control->Invoke(kPlayNote, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                nullptr),
                S_OK);
    } else {
      EXPECT_EQ(control->PlayNote(&channel, &pitch, &length, &volume), S_OK);
    }
    // The note-off is for the pitch the variable holds when the hold ends.
    EXPECT_EQ(Log().Take(), (std::vector<std::string>{kNoteOn60, "midiOutShortMsg 0x007F0AB0",
                                                      "midiOutShortMsg 0x00003E90"}));
  }
}

TEST_F(HoldFixture, ReleasedDuringTheHoldTheObjectLivesUntilPlayNoteReturns) {
  _CorvantaCtrl* raw = control.Detach();
  OnHostMessage([&](UINT) {
    EXPECT_GT(raw->Release(), 0u);  // the running method's own references are left
    EXPECT_EQ(Module::Get().canUnloadNow(), S_FALSE);
  });
  ASSERT_TRUE(PostMessageW(window.Handle(), kPosted, 0, 0));
  EXPECT_EQ(raw->PlayNote(&channel, &pitch, &length, &volume), S_OK);
  // Gone on return, and it closed its port as it went.
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK);
  EXPECT_EQ(Log().Take(),
            (std::vector<std::string>{kNoteOn60, kNoteOff60, "midiOutReset", "midiOutClose"}));
}

TEST_F(HoldFixture, AQuitDuringTheHoldIsLeftForTheHostsLoop) {
  PostQuitMessage(7);
  EXPECT_EQ(control->PlayNote(&channel, &pitch, &length, &volume), S_OK);
  EXPECT_EQ(Log().Take(), (std::vector<std::string>{kNoteOn60, kNoteOff60}));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

// A handler that posts its next message each time it runs, as an animation does: the note
// still ends while the storm goes on, and the handler runs through the hold.
TEST_F(HoldFixture, ASelfPostingHandlerDoesNotHoldTheNote) {
  int runs = 0;
  bool stopped = false;
  const DWORD start = GetTickCount();
  OnHostMessage([&](UINT) {
    ++runs;
    // It stops by itself after a while, so that a pump it traps fails this test, not hangs it.
    if (GetTickCount() - start < 10000) {
      PostMessageW(window.Handle(), kPosted, 0, 0);
    } else {
      stopped = true;
    }
  });
  ASSERT_TRUE(PostMessageW(window.Handle(), kPosted, 0, 0));
  length = 0.05;
  EXPECT_EQ(control->PlayNote(&channel, &pitch, &length, &volume), S_OK);
  EXPECT_FALSE(stopped) << "the hold lasted until the storm stopped by itself";
  EXPECT_GT(runs, 1);
  EXPECT_EQ(Log().Take(), (std::vector<std::string>{kNoteOn60, kNoteOff60}));
  OnHostMessage(nullptr);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// After a quit the hold still serves the apartment: another thread's SendMessage calls are
// answered while the note sounds, one after the other (a hold that only sleeps after the quit
// answers the first at the end of the note and the rest after it), and the quit reaches the
// host's loop once, with its exit code.
TEST_F(HoldFixture, AfterAQuitTheHoldStillServesSentMessages) {
  constexpr int kSends = 10;
  int servedBeforeNoteOff = 0;
  bool noteOffSent = false;
  OnHostMessage([&](UINT message) {
    if (message != kSent) return;
    for (const auto& line : Log().Take()) noteOffSent = noteOffSent || line == kNoteOff60;
    if (!noteOffSent) ++servedBeforeNoteOff;
  });
  PostQuitMessage(7);
  std::atomic<bool> done = false;
  Thread sender([&] {
    for (int i = 0; i < kSends; ++i) {
      Sleep(10);
      SendMessageW(window.Handle(), kSent, 0, 0);
    }
    done = true;
  });
  length = 1.0;
  EXPECT_EQ(control->PlayNote(&channel, &pitch, &length, &volume), S_OK);
  // The host's own loop: serves what the hold left unanswered until the sender is through, and
  // counts the quits it finds.
  MSG msg;
  std::vector<WPARAM> quits;
  for (;;) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) quits.push_back(msg.wParam);
    } else if (done) {
      break;
    } else {
      MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
  sender.Join();
  EXPECT_EQ(servedBeforeNoteOff, kSends) << "sent messages waited for the end of the note";
  EXPECT_EQ(quits, std::vector<WPARAM>{7});
  OnHostMessage(nullptr);
}

}  // namespace
}  // namespace corvanta::testing
