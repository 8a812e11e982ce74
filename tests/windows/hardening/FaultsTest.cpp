// The control against what goes wrong around it: every failure code of the MIDI mapper's open,
// a winmm lacking one of its four functions, registration from a folder whose path has spaces
// and letters beyond ASCII (with some keys already gone at unregistration), and two apartment
// threads each playing on a control of its own at the same time.
//
// Each suite needs a winmm of its own or the registry, so the program runs as several ctest
// tests, each with its own GTEST_FILTER and stand-in switches (see CMakeLists.txt).
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>

#include "NoteLedger.h"
#include "support/ComClient.h"
#include "support/HostWindow.h"
#include "support/MessageBoxSeen.h"
#include "support/ScriptCall.h"
#include "support/Thread.h"

namespace corvanta::testing {
namespace {

constexpr wchar_t kBoxTitle[] = L"TALMIRE Corvanta - Run-time Error #1";
constexpr wchar_t kBoxText[] =
    L"The MIDI Mapper can't be opened, please make sure it's installed correctly and not "
    L"currently in use.";

WinmmLog& Log() {
  static WinmmLog log(ProcessLogName(L"corvanta-faults-winmm-"));
  return log;
}

Answer PlayNote(IDispatch* control, short channel, short pitch, double length) {
  return Call(control, kPlayNote, {I2(channel), I2(pitch), R8(length), I2(100)});
}

// The stand-in's export that changes a function's result from now on.
void SetWinmmResult(const char* function, UINT code) {
  using SetResult = void(WINAPI*)(const char*, UINT);
  HMODULE winmm = LoadLibraryW(L"winmm.dll");
  ASSERT_NE(winmm, nullptr);
  const auto set = reinterpret_cast<SetResult>(
      reinterpret_cast<void (*)()>(GetProcAddress(winmm, "CorvantaWinmmFixtureSetResult")));
  ASSERT_NE(set, nullptr) << "not the stand-in winmm";
  set(function, code);
}

// Closes the warning box from a timer of this thread, which the box's own loop runs, and counts
// the boxes it closed; it notes what the last one showed.
class BoxCloser {
 public:
  using Seen = corvanta::testing::MessageBoxSeen;

  // Leaves each box open for this many ticks first, so that the host's own timers run in it.
  explicit BoxCloser(int ticksOpen = 0) : ticksOpen_(ticksOpen) {
    instance_ = this;
    timer_ = SetTimer(nullptr, 0, 20, Tick);
  }
  BoxCloser(const BoxCloser&) = delete;
  BoxCloser& operator=(const BoxCloser&) = delete;
  ~BoxCloser() {
    KillTimer(nullptr, timer_);
    instance_ = nullptr;
  }
  std::size_t Closed() const { return boxes_.size(); }
  const Seen& Last() const { return seen_; }

 private:
  // Asks every tick until the box is gone: a request posted while it is still being built
  // may be lost.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = OwnBox();
    if (box == nullptr || instance_ == nullptr) return;
    if (instance_->boxes_.insert(box).second) {
      instance_->seen_ = corvanta::testing::ReadMessageBox(box);
      instance_->ticksSeen_ = 0;
    }
    if (++instance_->ticksSeen_ > instance_->ticksOpen_) PostMessageW(box, WM_COMMAND, IDOK, 0);
  }

  // The box of this thread only: other test programs on the same display show the same box.
  static BOOL CALLBACK FindBox(HWND window, LPARAM out) {
    wchar_t className[16] = {}, title[64] = {};
    GetClassNameW(window, className, 16);
    GetWindowTextW(window, title, 64);
    if (std::wstring(className) != L"#32770" || std::wstring(title) != kBoxTitle) return TRUE;
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
  }
  static HWND OwnBox() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  static inline BoxCloser* instance_ = nullptr;
  int ticksOpen_;
  int ticksSeen_ = 0;
  UINT_PTR timer_ = 0;
  std::set<HWND> boxes_;
  Seen seen_;
};

TEST(OpenFailures, EveryCodeShowsTheBoxOnceAndInitializeSucceeds) {
  Log();
  // The host's active window owns the box.
  const HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  SetActiveWindow(host);
  ComPtr<IDispatch> control = CreateControl<IDispatch>();
  ASSERT_TRUE(control);
  const ComPtr<_CorvantaCtrl> early = Query<_CorvantaCtrl>(control.Get(), kIid);
  ASSERT_TRUE(early);
  ASSERT_EQ(GetActiveWindow(), host);
  std::vector<UINT> codes;
  for (UINT code = 1; code <= 11; ++code) codes.push_back(code);   // MMSYSERR_*
  for (UINT code = 64; code <= 71; ++code) codes.push_back(code);  // MIDIERR_*
  for (UINT code : codes) {
    SCOPED_TRACE("midiOutOpen returns " + std::to_string(code));
    SetWinmmResult("midiOutOpen", code);
    Log().Take();
    BoxCloser closer;
    EXPECT_EQ(Call(control.Get(), kInitialize).hr, S_OK);
    // No port: the rest goes on without winmm and without another box.
    EXPECT_EQ(PlayNote(control.Get(), 0, 60, 0).hr, S_OK);
    EXPECT_EQ(Call(control.Get(), kSetPan, {I2(0), I2(64)}).hr, S_OK);
    short count = 0;
    EXPECT_EQ(early->GetInstrumentCount(&count), S_OK);
    EXPECT_EQ(count, 128);
    EXPECT_EQ(Call(control.Get(), kDeActivate).hr, S_OK);
    EXPECT_EQ(closer.Closed(), 1u);
    const BoxCloser::Seen& box = closer.Last();
    EXPECT_EQ(Narrow(box.text), Narrow(kBoxText));
    EXPECT_EQ(box.owner, host);
    EXPECT_TRUE(box.hasIcon);
    EXPECT_TRUE(box.okVisible);
    EXPECT_FALSE(box.cancelVisible);
    EXPECT_EQ(Log().Take(), std::vector<std::string>{"midiOutOpen -> " + std::to_string(code)});
  }
  // And the port opens again once the device is back.
  SetWinmmResult("midiOutOpen", 0);
  EXPECT_EQ(Call(control.Get(), kInitialize).hr, S_OK);
  EXPECT_EQ(PlayNote(control.Get(), 0, 60, 0).hr, S_OK);
  EXPECT_EQ(Call(control.Get(), kDeActivate).hr, S_OK);
  EXPECT_EQ(Log().Take(), (std::vector<std::string>{
                              "midiOutOpen -> 0", "midiOutShortMsg 0x00643C90",
                              "midiOutShortMsg 0x00003C90", "midiOutReset", "midiOutClose"}));
  DestroyWindow(host);
}

// The warning box of an Initialize run during a hold runs the host's timers in its own loop:
// there the host plays another note and lets go of the control; all of it unwinds cleanly.
TEST(OpenFailures, TheHostPlaysAndLetsGoInsideTheBoxOfANestedInitialize) {
  Log();
  SetWinmmResult("midiOutOpen", 0);
  IDispatch* control = CreateControl<IDispatch>().Detach();
  ASSERT_NE(control, nullptr);
  ASSERT_EQ(Call(control, kInitialize).hr, S_OK);
  const std::size_t linesBefore = Log().Lines().size();

  int ticks = 0;
  HRESULT initialize = E_FAIL, nested = E_FAIL, canUnloadInside = E_FAIL;
  BoxCloser closer(10);
  HostWindow host([&](UINT message, WPARAM, LPARAM) {
    if (message != WM_TIMER) return false;
    const int tick = ++ticks;
    if (tick == 1) {
      SetWinmmResult("midiOutOpen", 2);
      initialize = Call(control, kInitialize).hr;  // returns once the box is closed
    } else if (tick == 2) {
      nested = PlayNote(control, 1, 70, 0.01).hr;  // inside the box
    } else if (tick == 3) {
      control->Release();
      canUnloadInside = Module::Get().canUnloadNow();
    }
    return true;
  });
  host.StartTimer(1, 10);
  EXPECT_EQ(PlayNote(control, 0, 60, 0.5).hr, S_OK);
  host.StopTimer(1);
  SetWinmmResult("midiOutOpen", 0);

  ASSERT_GE(ticks, 3) << "the host's timer did not run inside the box";
  EXPECT_EQ(initialize, S_OK);
  EXPECT_EQ(nested, S_OK);
  EXPECT_EQ(closer.Closed(), 1u);
  EXPECT_EQ(canUnloadInside, S_FALSE) << "the object went while its calls were running";
  EXPECT_EQ(Module::Get().canUnloadNow(), S_OK) << "the object outlived the outermost call";
  std::vector<std::string> lines = Log().Lines();
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(linesBefore));
  NoteLedger ledger;
  ledger.Feed(lines);
  EXPECT_EQ(ledger.Faults(), std::vector<std::string>{});
  EXPECT_EQ(ledger.NoteOns(), 1);
}

// One row: which function the stand-in hides (CORVANTA_WINMM_HIDE of the ctest test), the call
// that first needs it, and what winmm sees of a session.
struct HiddenCase {
  std::wstring function;
  std::vector<DISPID> failingCalls;
  std::vector<std::string> log;
};

TEST(HiddenFunction, RaisesEntryPointNotFoundNamingItAndTheControlStaysUsable) {
  const HiddenCase cases[] = {
      {L"midiOutOpen", {kInitialize}, {}},
      {L"midiOutShortMsg",
       {kPlayNote, kSetPan},
       {"midiOutOpen -> 0", "midiOutReset", "midiOutClose"}},
      // Without the reset, closing still closes.
      {L"midiOutReset",
       {},
       {"midiOutOpen -> 0", "midiOutShortMsg 0x00643C90", "midiOutShortMsg 0x00003C90",
        "midiOutShortMsg 0x00400AB0", "midiOutClose"}},
      // The port is reset and forgotten even though it cannot be closed.
      {L"midiOutClose",
       {kDeActivate},
       {"midiOutOpen -> 0", "midiOutShortMsg 0x00643C90", "midiOutShortMsg 0x00003C90",
        "midiOutShortMsg 0x00400AB0", "midiOutReset"}},
  };
  const std::wstring hidden = Environment(L"CORVANTA_WINMM_HIDE");
  const HiddenCase* found = nullptr;
  for (const auto& c : cases) {
    if (c.function == hidden) found = &c;
  }
  if (found == nullptr) GTEST_SKIP() << "run with CORVANTA_WINMM_HIDE set to one of the four";
  const HiddenCase& c = *found;
  SCOPED_TRACE(Narrow(c.function) + " hidden");

  Log();
  ComPtr<IDispatch> control = CreateControl<IDispatch>();
  ASSERT_TRUE(control);
  const HRESULT kEntryPointNotFound = static_cast<HRESULT>(0x800A01C5);
  const std::wstring description = L"Can't find DLL entry point " + c.function + L" in winmm.dll";
  const auto expect = [&](DISPID member, const Answer& answer) {
    if (std::find(c.failingCalls.begin(), c.failingCalls.end(), member) != c.failingCalls.end()) {
      EXPECT_EQ(answer.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(Hex(answer.scode), Hex(kEntryPointNotFound));
      EXPECT_EQ(Narrow(answer.description), Narrow(description));
    } else {
      EXPECT_EQ(Hex(answer.hr), Hex(S_OK));
    }
  };
  // Where Initialize fails, a compiled host's early-bound call fails the same way, with the
  // thread's error object saying why.
  if (std::find(c.failingCalls.begin(), c.failingCalls.end(), kInitialize) !=
      c.failingCalls.end()) {
    const ComPtr<_CorvantaCtrl> early = Query<_CorvantaCtrl>(control.Get(), kIid);
    ASSERT_TRUE(early);
    EXPECT_EQ(Hex(early->Initialize()), Hex(kEntryPointNotFound));
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    Bstr text;
    info->GetDescription(text.Put());
    EXPECT_EQ(Narrow(text.Text()), Narrow(description));
  }
  expect(kInitialize, Call(control.Get(), kInitialize));
  expect(kPlayNote, PlayNote(control.Get(), 0, 60, 0.01));
  expect(kSetPan, Call(control.Get(), kSetPan, {I2(0), I2(64)}));
  // What needs no winmm keeps working.
  EXPECT_EQ(Call(control.Get(), kGetNote, {Str(L"C"), I2(4)}).hr, S_OK);
  EXPECT_EQ(Call(control.Get(), kGetInstrumentCount).hr, S_OK);
  expect(kDeActivate, Call(control.Get(), kDeActivate));
  // A second DeActivate finds no port: nothing more for winmm, no error.
  EXPECT_EQ(Call(control.Get(), kDeActivate).hr, S_OK);
  EXPECT_EQ(Log().Take(), c.log);
}

// Two apartments, two controls, notes at the same time: each port carries only its own
// control's channel, keys and pan, and every note ends.
TEST(TwoApartments, EachControlKeepsItsOwnPortAndFields) {
  Log();
  Module::Get();
  const std::size_t linesBefore = Log().Lines().size();
  struct Player {
    short channel;
    short firstPitch;
    short panning;
  };
  const Player players[] = {{0, 40, 10}, {9, 80, 117}};
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  const auto play = [&](const Player& player) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) ++failures;
    {
      ComPtr<IClassFactory> factory;
      if (Module::Get().getClassObject(kClsid, IID_IClassFactory,
                                       reinterpret_cast<void**>(factory.Put())) != S_OK) {
        ++failures;
      }
      ComPtr<IDispatch> control;
      if (!factory || factory->CreateInstance(nullptr, IID_IDispatch,
                                              reinterpret_cast<void**>(control.Put())) != S_OK) {
        ++failures;
      }
      if (control) {
        if (Call(control.Get(), kInitialize).hr != S_OK) ++failures;
        ++ready;
        while (ready.load() < 2) Sleep(1);
        for (short i = 0; i < 20; ++i) {
          const short pitch = static_cast<short>(player.firstPitch + i);
          if (PlayNote(control.Get(), player.channel, pitch, 0.005).hr != S_OK) ++failures;
          if (Call(control.Get(), kSetPan, {I2(player.channel), I2(player.panning)}).hr != S_OK) {
            ++failures;
          }
          if (Call(control.Get(), kSetInstrument, {I2(player.channel), Str(L"Marimba")}).hr !=
              S_OK) {
            ++failures;
          }
        }
        if (Call(control.Get(), kDeActivate).hr != S_OK) ++failures;
      }
    }
    CoUninitialize();
  };
  Thread first([&] { play(players[0]); });
  Thread second([&] { play(players[1]); });
  first.Join();
  second.Join();
  EXPECT_EQ(failures.load(), 0);

  // The raw lines, grouped by the handle each names.
  std::map<std::string, std::vector<unsigned long>> messagesByHandle;
  std::vector<std::string> lines = Log().Lines();
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(linesBefore));
  NoteLedger ledger;
  ledger.Feed(lines);
  EXPECT_EQ(ledger.Faults(), std::vector<std::string>{});
  for (const auto& line : lines) {
    if (line.rfind("midiOutShortMsg", 0) != 0) continue;
    const std::size_t handleAt = line.find("handle=");
    const std::string handle = line.substr(handleAt, line.find(' ', handleAt) - handleAt);
    messagesByHandle[handle].push_back(
        std::strtoul(line.c_str() + line.find("message=0x") + 10, nullptr, 16));
  }
  ASSERT_EQ(messagesByHandle.size(), 2u) << "two ports, one per control";
  for (const auto& [handle, messages] : messagesByHandle) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(messages.size(), 80u);  // 20 of: note-on, note-off, pan, program change
    const unsigned channel = messages.front() & 0x0F;
    const Player& player = channel == 0 ? players[0] : players[1];
    ASSERT_EQ(channel, static_cast<unsigned>(player.channel));
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const unsigned long m = messages[i];
      const unsigned status = m & 0xFF, data1 = (m >> 8) & 0xFF, data2 = (m >> 16) & 0xFF;
      const unsigned pitch =
          static_cast<unsigned>(player.firstPitch) + static_cast<unsigned>(i / 4);
      const unsigned long expected[] = {
          0x90u + channel + pitch * 256 + 100 * 65536, 0x90u + channel + pitch * 256,
          0xB0u + channel + 10 * 256 + static_cast<unsigned>(player.panning) * 65536,
          0xC0u + channel + 12 * 256};
      EXPECT_EQ(m, expected[i % 4])
          << "message " << i << ": status " << status << " data " << data1 << ", " << data2;
    }
  }
}

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

std::wstring DefaultValue(const std::wstring& path) {
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return L"";
  }
  return data;
}

HRESULT CallExport(const std::wstring& module, const char* name) {
  HMODULE loaded = LoadLibraryW(module.c_str());
  if (loaded == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  const auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(loaded, name)));
  const HRESULT hr = entry ? entry() : E_NOTIMPL;
  FreeLibrary(loaded);
  return hr;
}

// Installed where users install programs, under a name with spaces and letters beyond ASCII:
// registered, created by its ProgID through COM, unregistered after some of its keys were
// removed by hand. Starts and ends with the module unregistered.
TEST(AwkwardFolder, RegisterCreateByProgIdAndUnregisterWithKeysAlreadyGone) {
  const std::wstring folder = L"C:\\Program Files\\C\u00F3rvanta T\u00E9st";
  const std::wstring module = folder + L"\\Corvanta.ocx";
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(Environment(L"CORVANTA_MODULE").c_str(), module.c_str(), FALSE));
  // However the test ends, the copy leaves no registration and no file behind.
  struct Uninstall {
    const std::wstring& module;
    const std::wstring& folder;
    ~Uninstall() {
      CallExport(module, "DllUnregisterServer");
      DeleteFileW(module.c_str());
      RemoveDirectoryW(folder.c_str());
    }
  } uninstall{module, folder};
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  const std::wstring clsid = L"CLSID\\" + GuidText(kClsid);
  const std::wstring libid = L"TypeLib\\" + GuidText(com::kLibIdGuid);

  ASSERT_EQ(Hex(CallExport(module, "DllRegisterServer")), Hex(S_OK));
  EXPECT_EQ(GetModuleHandleW(module.c_str()), nullptr);
  EXPECT_EQ(Narrow(DefaultValue(clsid + L"\\InprocServer32")), Narrow(module));
  EXPECT_TRUE(DefaultValue(clsid + L"\\InprocServer32") == module) << "letters beyond ASCII";
  EXPECT_EQ(DefaultValue(clsid + L"\\ToolboxBitmap32").rfind(module, 0), 0u);
  {
    CLSID fromProgId = {};
    ASSERT_EQ(CLSIDFromProgID(L"Corvanta.CorvantaCtrl", &fromProgId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(fromProgId, kClsid));
    ComPtr<IDispatch> control;
    ASSERT_EQ(CoCreateInstance(fromProgId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(control.Put())),
              S_OK);
    EXPECT_NE(GetModuleHandleW(module.c_str()), nullptr) << "COM loaded another module";
    VARIANT name = Str(L"C");
    VARIANT octave = I2(4);
    VARIANT arguments[2] = {octave, name};
    DISPPARAMS params = {arguments, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(
        control->Invoke(kGetNote, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(V_I2(&result), 60);
    VariantClear(&name);
    ComPtr<ITypeLib> library;
    EXPECT_EQ(LoadRegTypeLib(com::kLibIdGuid, 9, 0, 0, library.Put()), S_OK);
  }
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(GetModuleHandleW(module.c_str()), nullptr) << "still loaded after the last release";

  // Some entries removed by hand before the uninstaller runs.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Corvanta.CorvantaCtrl");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (clsid + L"\\ToolboxBitmap32").c_str());
  EXPECT_EQ(Hex(CallExport(module, "DllUnregisterServer")), Hex(S_OK));
  CLSID gone = {};
  EXPECT_NE(CLSIDFromProgID(L"Corvanta.CorvantaCtrl", &gone), S_OK);
  EXPECT_FALSE(KeyExists(clsid));
  EXPECT_FALSE(KeyExists(libid));
  EXPECT_FALSE(KeyExists(L"Interface\\" + GuidText(kIid)));

  CoUninitialize();
}

}  // namespace
}  // namespace corvanta::testing
