// The control against the multimedia library it binds by name: the binding's run-time errors
// when a DLL or one of its functions is missing, the warning box of a sited control (it belongs
// to the control's container), Initialize without winmm.dll, and winmm taken from the system
// folder alone, never from beside the host program. Each suite needs its own winmm,
// so each runs in a process of its own (GTEST_FILTER and the stand-in's switches are set by the
// test's registration). Every failure code of the open, and a winmm lacking one of its
// functions, are tables of hardening/FaultsTest.cpp.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "midi/windows/SystemLibrary.h"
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

// This program lives beside a planted winmm.dll (the stand-in marking itself 2); the prefix's
// system winmm is the stand-in marking itself 1.
TEST(SystemFolder, ThePlantedWinmmBesideTheProgramIsNeverBoundTheSystemOneIs) {
  wchar_t program[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::wstring planted(program, length);
  planted = planted.substr(0, planted.find_last_of(L"\\/") + 1) + L"winmm.dll";
  ASSERT_NE(GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES)
      << "nothing is planted beside the program, so this test shows nothing";

  // Through the control, as a host binds it.
  const ComPtr<_CorvantaCtrl> control = CreateControl<_CorvantaCtrl>(kIid);
  ASSERT_TRUE(control);
  EXPECT_EQ(Hex(control->Initialize()), Hex(S_OK));
  const HMODULE winmm = GetModuleHandleW(L"winmm.dll");
  ASSERT_NE(winmm, nullptr) << "Initialize bound no winmm";
  // Through void (*)(), which any function pointer may be cast to and from.
  const auto marker = reinterpret_cast<int(WINAPI*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(winmm, "CorvantaWinmmFixture")));
  ASSERT_NE(marker, nullptr) << "Wine's own winmm was bound, not the stand-in of the system folder";
  EXPECT_EQ(marker(), 1) << "the winmm.dll planted beside the program was bound";
  EXPECT_EQ(control->DeActivate(), S_OK);
}

// A system that stands in for Windows' loader: it records every load and answers each kind of
// load with the error of the case (0: it loads).
struct LoadRequest {
  std::wstring name;
  DWORD flags;
};
std::vector<LoadRequest> gRequests;
DWORD gSearchError = 0;    // a load with LOAD_LIBRARY_SEARCH_SYSTEM32
DWORD gFullPathError = 0;  // any other load
const HMODULE kLoaded = reinterpret_cast<HMODULE>(static_cast<UINT_PTR>(0x6D6D0000));
constexpr wchar_t kSystemFolder[] = L"C:\\windows\\system32";

HMODULE WINAPI FakeLoadLibraryEx(LPCWSTR name, HANDLE, DWORD flags) {
  gRequests.push_back({name, flags});
  const DWORD error = flags == LOAD_LIBRARY_SEARCH_SYSTEM32 ? gSearchError : gFullPathError;
  SetLastError(error);
  return error == 0 ? kLoaded : nullptr;
}

UINT WINAPI FakeSystemDirectory(LPWSTR buffer, UINT size) {
  const std::wstring folder = kSystemFolder;
  if (size <= folder.size()) return static_cast<UINT>(folder.size() + 1);
  folder.copy(buffer, folder.size());
  buffer[folder.size()] = L'\0';
  return static_cast<UINT>(folder.size());
}

TEST(SystemLibrary, SearchesTheSystemFolderAndFallsBackToItsFullPathOnlyWhereTheFlagIsRefused) {
  const LoadRequest search{L"winmm.dll", LOAD_LIBRARY_SEARCH_SYSTEM32};
  const LoadRequest fullPath{L"C:\\windows\\system32\\winmm.dll", LOAD_WITH_ALTERED_SEARCH_PATH};
  struct Case {
    const char* name;
    DWORD searchError;
    DWORD fullPathError;
    std::vector<LoadRequest> requests;
    bool loaded;
    DWORD lastError;  // when nothing was loaded
  };
  const Case cases[] = {
      {"the flag understood", 0, 0, {search}, true, 0},
      {"the flag refused (Windows 7 without KB2533623): the full path",
       ERROR_INVALID_PARAMETER,
       0,
       {search, fullPath},
       true,
       0},
      {"not in the system folder: no other folder is tried",
       ERROR_MOD_NOT_FOUND,
       0,
       {search},
       false,
       ERROR_MOD_NOT_FOUND},
      {"the flag refused and not at the full path either",
       ERROR_INVALID_PARAMETER,
       ERROR_MOD_NOT_FOUND,
       {search, fullPath},
       false,
       ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gRequests.clear();
    gSearchError = c.searchError;
    gFullPathError = c.fullPathError;
    const HMODULE module =
        LoadSystemLibrary(L"winmm.dll", SystemLibraryCalls{FakeLoadLibraryEx, FakeSystemDirectory});
    const DWORD lastError = GetLastError();
    EXPECT_EQ(module, c.loaded ? kLoaded : nullptr);
    if (!c.loaded) {
      EXPECT_EQ(lastError, c.lastError);
    }
    ASSERT_EQ(gRequests.size(), c.requests.size());
    for (std::size_t i = 0; i < gRequests.size(); ++i) {
      EXPECT_EQ(gRequests[i].name, c.requests[i].name) << "load " << i;
      EXPECT_EQ(gRequests[i].flags, c.requests[i].flags) << "load " << i;
    }
  }
}

}  // namespace
}  // namespace corvanta::testing
