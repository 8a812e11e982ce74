// The control against the multimedia library it binds by name: the binding's run-time errors
// when a DLL or one of its functions is missing, the warning box of a sited control (it belongs
// to the control's container), and Initialize without winmm.dll. Each suite needs its own winmm,
// so each runs in a process of its own (GTEST_FILTER and the stand-in's switches are set by the
// test's registration). Every failure code of the open, and a winmm lacking one of its
// functions, are tables of hardening/FaultsTest.cpp.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "midi/windows/WinmmBinding.h"
#include "support/ComClient.h"
#include "support/MessageBoxSeen.h"
#include "support/Thread.h"
#include "surface/TestContainer.h"

namespace corvanta::testing {
namespace {

struct BindingCase {
  const char* name;
  std::u16string dll;
  std::function<void(WinmmBinding&)> call;
  Long number;
  std::u16string description;
};

TEST(WinmmBinding, MissingLibraryAndMissingFunctionAreRunTimeErrors) {
  Long handle = 0;
  const BindingCase cases[] = {
      {"no such DLL", u"corvanta-no-such-library.dll",
       [&](WinmmBinding& b) { b.MidiOutOpen(&handle, kMidiMapper, 0, 0, kCallbackNull); }, 53,
       u"File not found: corvanta-no-such-library.dll"},
      {"a DLL without the function", u"kernel32.dll",
       [](WinmmBinding& b) { b.MidiOutShortMsg(0, 0x90); }, 453,
       u"Can't find DLL entry point midiOutShortMsg in kernel32.dll"},
      {"each function is bound on its own", u"kernel32.dll",
       [](WinmmBinding& b) { b.MidiOutReset(0); }, 453,
       u"Can't find DLL entry point midiOutReset in kernel32.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WinmmBinding binding(c.dll);
    for (int attempt = 0; attempt < 2; ++attempt) {  // and again: a failure is not cached away
      try {
        c.call(binding);
        ADD_FAILURE() << "no error";
      } catch (const RuntimeError& error) {
        EXPECT_EQ(error.Number(), c.number);
        EXPECT_EQ(ToUtf8(error.Description()), ToUtf8(c.description));
        EXPECT_EQ(Hex(error.HResult()), Hex(static_cast<HRESULT>(0x800A0000 + c.number)));
      }
    }
  }
}

constexpr wchar_t kBoxTitle[] = L"TALMIRE Corvanta - Run-time Error #1";
constexpr wchar_t kBoxText[] =
    L"The MIDI Mapper can't be opened, please make sure it's installed correctly and not "
    L"currently in use.";

// Watches from a second thread for the warning box, records what it shows and closes it.
class BoxWatcher {
 public:
  struct Seen : corvanta::testing::MessageBoxSeen {
    bool ownerEnabled = false;
    bool frameModeless = false;  // as atBox saw it
  };

  // atBox runs on the watcher's thread while the box is up, to note the host's state.
  explicit BoxWatcher(std::function<void(Seen&)> atBox = nullptr)
      : atBox_(std::move(atBox)), thread_([this] { Watch(); }) {}
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;
  ~BoxWatcher() { Stop(); }

  std::vector<Seen> Stop() {
    stop_ = true;
    thread_.Join();
    return seen_;
  }

 private:
  void Watch() {
    // Gives up after a while, so that a box never seen cannot hang the test.
    for (int i = 0; i < 2000 && !stop_; ++i) {
      HWND box = FindWindowW(L"#32770", kBoxTitle);
      if (box == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      Seen seen{corvanta::testing::ReadMessageBox(box)};
      seen.ownerEnabled = seen.owner != nullptr && IsWindowEnabled(seen.owner);
      seen.frameModeless = true;
      if (atBox_) atBox_(seen);
      seen_.push_back(seen);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      while (IsWindow(box) && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::function<void(Seen&)> atBox_;
  std::atomic<bool> stop_{false};
  std::vector<Seen> seen_;
  Thread thread_;
};

TEST(OpenRefused, ASitedControlsBoxBelongsToItsContainerKeptModalAroundIt) {
  WinmmLog log(L"corvanta-refused-winmm.log");
  struct Case {
    const char* name;
    bool activate;   // in place, with a frame; otherwise only the client site
    bool withFrame;  // the in-place site hands out a frame
    std::vector<std::string> frameCalls;
  };
  const Case cases[] = {
      {"in place, with a frame", true, true, {"EnableModeless FALSE", "EnableModeless TRUE"}},
      {"in place, the site offering no frame", true, false, {}},
      {"a client site, not yet in place", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostWindow host(480, 360, L"Corvanta sited host");
    // Another window is active: a form loading in the background, the box must not go there.
    const HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                       40, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    TestFrame frame(host.Handle());
    TestSite site(host.Handle(), RECT{0, 0, 271, 131}, false);
    if (c.withFrame) site.frame = &frame;
    {
      const ComPtr<IOleObject> object = CreateControl<IOleObject>(IID_IOleObject);
      ASSERT_TRUE(object);
      ASSERT_EQ(object->SetClientSite(&site), S_OK);
      if (c.activate) {
        ASSERT_EQ(
            object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, host.Handle(), &site.rect),
            S_OK);
      }
      const ComPtr<_CorvantaCtrl> control = Query<_CorvantaCtrl>(object.Get(), kIid);
      ASSERT_TRUE(control);
      BoxWatcher watcher([&frame](BoxWatcher::Seen& seen) { seen.frameModeless = frame.modeless; });
      EXPECT_EQ(control->Initialize(), S_OK);
      const std::vector<BoxWatcher::Seen> boxes = watcher.Stop();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, kBoxText);
      EXPECT_EQ(boxes[0].owner, host.Handle()) << "not the container's window";
      EXPECT_FALSE(boxes[0].ownerEnabled) << "the container stayed enabled behind the box";
      EXPECT_EQ(boxes[0].frameModeless, !c.withFrame || !c.activate);
      EXPECT_EQ(frame.log, c.frameCalls);
      EXPECT_TRUE(frame.modeless);
      EXPECT_TRUE(IsWindowEnabled(host.Handle()));
      EXPECT_EQ(control->DeActivate(), S_OK);
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
    }
    EXPECT_EQ(frame.references, 0) << "the control still holds the frame";
    DestroyWindow(other);
  }
  EXPECT_EQ(log.Take(),
            (std::vector<std::string>{"midiOutOpen -> 2", "midiOutOpen -> 2", "midiOutOpen -> 2"}));
}

struct MissingFixture : ::testing::Test {
  void SetUp() override {
    control = CreateControl<_CorvantaCtrl>(kIid);
    ASSERT_TRUE(control);
  }

  // Initialize fails with the error once the catalogue is complete, through both bindings,
  // and the control goes on working without a port.
  void ExpectInitializeFails(HRESULT expected, const std::wstring& description) {
    EXPECT_EQ(Hex(control->Initialize()), Hex(expected));
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    BSTR text = nullptr;
    info->GetDescription(&text);
    EXPECT_EQ(Text(text), description);
    SysFreeString(text);

    DISPPARAMS none = {};
    EXCEPINFO exception = {};
    EXPECT_EQ(control->Invoke(kInitialize, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &exception,
                              nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(Hex(exception.scode), Hex(expected));
    EXPECT_EQ(Text(exception.bstrDescription), description);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);

    short count = 0;
    EXPECT_EQ(control->GetInstrumentCount(&count), S_OK);
    EXPECT_EQ(count, 128);
    EXPECT_EQ(control->DeActivate(), S_OK);
  }

  ComPtr<_CorvantaCtrl> control;
};

using WinmmMissing = MissingFixture;
TEST_F(WinmmMissing, InitializeRaisesFileNotFound) {
  ExpectInitializeFails(static_cast<HRESULT>(0x800A0035), L"File not found: winmm.dll");
}

}  // namespace
}  // namespace corvanta::testing
