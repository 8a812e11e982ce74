// The control in a long-running host: cycles of create, Initialize, a short PlayNote,
// SetInstrument, SetPan, DeActivate and release in one process, alternately through the vtable
// and through IDispatch as a script host calls it. Prints the process's private bytes, handle
// count and GDI and USER objects at the start, after the warm-up and at the end; then checks that
// the module can unload, unloads it, loads it again and runs a second round.
//   soak.exe [cycles] [--check] [path of Corvanta.ocx]
// Run with the stand-in winmm.dll as the prefix's system winmm and winmm=n
// (bench/windows/CMakeLists.txt; the warning box of a real, closed MIDI mapper would wait for a
// user). With --check the exit status says whether everything stayed flat.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "bench/windows/BenchClock.h"
#include "control/windows/CorvantaInterface.h"
#include "ground/windows/ComBase.h"
#include "ground/windows/ComTypes.h"
#include "ground/windows/Win32.h"
#include "support/Members.h"
#include "support/ScriptCall.h"
// After <windows.h>, which it needs.
#include <psapi.h>

namespace {

using corvanta::_CorvantaCtrl;
using corvanta::com::ComPtr;
using corvanta::testing::Call;
using corvanta::testing::I2;
using corvanta::testing::I4;
using corvanta::testing::kDeActivate;
using corvanta::testing::kInitialize;
using corvanta::testing::kPlayNote;
using corvanta::testing::kSetInstrument;
using corvanta::testing::kSetPan;
using corvanta::testing::R8;
using corvanta::testing::Str;

struct Sample {
  unsigned long long privateBytes = 0;
  unsigned long long heapBytes = 0;
  unsigned long handles = 0;
  unsigned long gdiObjects = 0;
  unsigned long userObjects = 0;
  unsigned long threadWindows = 0;
};

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<unsigned long*>(count);
  return TRUE;
}

// Bytes in use in every heap of the process, block by block: finer than the committed pages.
unsigned long long HeapBytesInUse() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  unsigned long long total = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return total;
}

// The open handles, counted by asking for each possible value when the platform's count is not
// there (Wine answers GetProcessHandleCount with 0).
unsigned long HandleCount() {
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0) return handles;
  unsigned long probed = 0;
  for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++probed;
  }
  return probed;
}

Sample Measure() {
  Sample sample;
  PROCESS_MEMORY_COUNTERS_EX memory = {};
  memory.cb = sizeof memory;
  if (K32GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
    // Wine leaves PrivateUsage 0 and reports the private commit as PagefileUsage, which
    // Windows keeps equal to it.
    sample.privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
  }
  sample.heapBytes = HeapBytesInUse();
  sample.handles = HandleCount();
  sample.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  sample.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  EnumThreadWindows(GetCurrentThreadId(), CountWindow,
                    reinterpret_cast<LPARAM>(&sample.threadWindows));
  return sample;
}

void Print(const char* when, const Sample& s) {
  std::printf(
      "%-18s private %9llu B  heap in use %9llu B  handles %4lu  GDI %3lu  USER %3lu  "
      "thread windows %2lu\n",
      when, s.privateBytes, s.heapBytes, s.handles, s.gdiObjects, s.userObjects, s.threadWindows);
}

using corvanta::bench::Seconds;

// The module loaded as an in-process server is loaded by COM: by path, its class factory asked
// for directly.
class Module {
 public:
  explicit Module(const std::wstring& path) : handle_(LoadLibraryW(path.c_str())) {
    if (!handle_) return;
    getClassObject_ = reinterpret_cast<decltype(getClassObject_)>(
        reinterpret_cast<void (*)()>(GetProcAddress(handle_.Get(), "DllGetClassObject")));
    canUnloadNow_ = reinterpret_cast<decltype(canUnloadNow_)>(
        reinterpret_cast<void (*)()>(GetProcAddress(handle_.Get(), "DllCanUnloadNow")));
  }

  bool Loaded() const { return getClassObject_ != nullptr && canUnloadNow_ != nullptr; }
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }
  void Free() { handle_.Reset(); }

  HRESULT Create(ComPtr<_CorvantaCtrl>& control) const {
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject_(corvanta::com::kClsid, IID_IClassFactory,
                                 reinterpret_cast<void**>(factory.Put()));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, corvanta::com::kIid,
                                   reinterpret_cast<void**>(control.Put()));
  }

 private:
  corvanta::UniqueHandle<HMODULE, &FreeLibrary> handle_;
  HRESULT(STDAPICALLTYPE* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT(STDAPICALLTYPE* canUnloadNow_)() = nullptr;
};

class Failures {
 public:
  void Check(HRESULT hr, const char* what, long cycle) {
    if (SUCCEEDED(hr)) return;
    if (count_++ < 10) {
      std::printf("cycle %ld: %s failed: 0x%08lX\n", cycle, what, static_cast<unsigned long>(hr));
    }
  }
  long Count() const { return count_; }

 private:
  long count_ = 0;
};

void Cycle(const Module& module, long cycle, Failures& failures) {
  ComPtr<_CorvantaCtrl> control;
  failures.Check(module.Create(control), "create", cycle);
  if (!control) return;
  // Length 0 and 0.001 in turn: the hold's pump runs on every second note.
  const double length = (cycle / 2) % 2 == 0 ? 0.0 : 0.001;
  const short channel = static_cast<short>(cycle % 16);
  const short pitch = static_cast<short>(36 + cycle % 60);
  if (cycle % 2 == 0) {
    short ch = channel, p = pitch, volume = 100;
    double len = length;
    long panning = cycle % 128;
    BSTR instrument = SysAllocString(cycle % 3 == 0 ? L"Violin" : L"acoustic grand piano");
    failures.Check(control->Initialize(), "Initialize", cycle);
    failures.Check(control->PlayNote(&ch, &p, &len, &volume), "PlayNote", cycle);
    failures.Check(control->SetInstrument(&ch, &instrument), "SetInstrument", cycle);
    failures.Check(control->SetPan(&ch, &panning), "SetPan", cycle);
    failures.Check(control->DeActivate(), "DeActivate", cycle);
    SysFreeString(instrument);
  } else {
    IDispatch* dispatch = control.Get();
    failures.Check(Call(dispatch, kInitialize).hr, "Invoke Initialize", cycle);
    // The volume as JScript's integers come, converted on the way in.
    failures.Check(Call(dispatch, kPlayNote, {I2(channel), I2(pitch), R8(length), I4(100)}).hr,
                   "Invoke PlayNote", cycle);
    failures.Check(Call(dispatch, kSetInstrument, {I2(channel), Str(L"Electric Bass (finger)")}).hr,
                   "Invoke SetInstrument", cycle);
    // A string where a number goes: coerced into a local.
    failures.Check(Call(dispatch, kSetPan, {I2(channel), Str(L"64")}).hr, "Invoke SetPan", cycle);
    failures.Check(Call(dispatch, kDeActivate).hr, "Invoke DeActivate", cycle);
  }
}

// Growth from `from` to `to` in percent of `from`.
double Growth(double from, double to) { return from > 0 ? (to - from) * 100.0 / from : 0.0; }

bool StandInWinmm() {
  HMODULE winmm = LoadLibraryW(L"winmm.dll");
  return winmm != nullptr && GetProcAddress(winmm, "CorvantaWinmmFixture") != nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  long cycles = 10000;
  bool check = false;
  std::wstring path = CORVANTA_DEFAULT_MODULE;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--check") == 0) {
      check = true;
    } else if (argv[i][0] >= L'0' && argv[i][0] <= L'9') {
      cycles = std::wcstol(argv[i], nullptr, 10);
    } else {
      path = argv[i];
    }
  }
  if (!StandInWinmm()) {
    std::printf(
        "the stand-in winmm.dll is not loaded: put it in as the prefix's system winmm "
        "(tests/windows/fixtures/winmm/install-stand-in.sh) and run with winmm=n\n");
    return 2;
  }
  CoInitialize(nullptr);
  // Samples after this many cycles: the warm-up (the allocator's pools, the first binding of
  // winmm and of the type library) is over by then.
  const long warmUp = cycles >= 5000 ? 1000 : (cycles + 4) / 5;
  const Sample start = Measure();
  Sample warm = start;
  Sample end = start;
  Failures failures;
  double seconds = 0;
  HRESULT canUnload = E_FAIL;
  {
    Module module(path);
    if (!module.Loaded()) {
      std::printf("cannot load %ls\n", path.c_str());
      return 2;
    }
    Print("start", start);
    const double begin = Seconds();
    for (long cycle = 0; cycle < cycles; ++cycle) {
      Cycle(module, cycle, failures);
      if (cycle + 1 == warmUp) {
        warm = Measure();
        char when[32];
        std::snprintf(when, sizeof when, "after %ld cycles", warmUp);
        Print(when, warm);
      }
    }
    seconds = Seconds() - begin;
    end = Measure();
    canUnload = module.CanUnloadNow();
  }
  char when[32];
  std::snprintf(when, sizeof when, "after %ld cycles", cycles);
  Print(when, end);
  std::printf("%ld cycles in %.1f s (%.2f ms each)\n", cycles, seconds,
              seconds * 1e3 / static_cast<double>(cycles));

  const double privateGrowth =
      Growth(static_cast<double>(warm.privateBytes), static_cast<double>(end.privateBytes));
  const double heapGrowth =
      Growth(static_cast<double>(warm.heapBytes), static_cast<double>(end.heapBytes));
  const double handleGrowth =
      Growth(static_cast<double>(warm.handles), static_cast<double>(end.handles));
  std::printf(
      "growth after the warm-up: private bytes %+.2f %%, heap in use %+.2f %% (%+lld B), "
      "handles %+.2f %%, GDI %+ld, USER %+ld, windows %+ld\n",
      privateGrowth, heapGrowth,
      static_cast<long long>(end.heapBytes) - static_cast<long long>(warm.heapBytes), handleGrowth,
      static_cast<long>(end.gdiObjects) - static_cast<long>(warm.gdiObjects),
      static_cast<long>(end.userObjects) - static_cast<long>(warm.userObjects),
      static_cast<long>(end.threadWindows) - static_cast<long>(warm.threadWindows));
  const bool flat = privateGrowth < 1.0 && heapGrowth < 1.0 && handleGrowth < 1.0 &&
                    end.gdiObjects <= warm.gdiObjects && end.userObjects <= warm.userObjects &&
                    end.threadWindows <= warm.threadWindows;

  // Unload and load again: the module must let go of everything and start clean.
  bool reloaded = false;
  std::printf("DllCanUnloadNow after the last release: %s\n",
              canUnload == S_OK ? "S_OK" : "not S_OK");
  const bool unloaded = GetModuleHandleW(path.c_str()) == nullptr;
  std::printf("module unloaded by FreeLibrary: %s\n", unloaded ? "yes" : "no");
  {
    Module module(path);
    if (module.Loaded()) {
      const long again = cycles < 1000 ? cycles / 5 : 200;
      const long before = failures.Count();
      for (long cycle = 0; cycle < again; ++cycle) Cycle(module, cycle, failures);
      reloaded = failures.Count() == before && module.CanUnloadNow() == S_OK;
      std::printf("second round after reload: %ld cycles, %s\n", again,
                  reloaded ? "all calls succeeded, DllCanUnloadNow S_OK" : "FAILED");
    }
  }
  const Sample reloadedSample = Measure();
  Print("after the reload", reloadedSample);
  // What each further load and unload costs, if anything stays behind.
  constexpr int kReloads = 20;
  for (int i = 0; i < kReloads; ++i) {
    Module module(path);
    if (module.Loaded()) Cycle(module, i, failures);
  }
  const Sample reloadsSample = Measure();
  char reloadsWhen[32];
  std::snprintf(reloadsWhen, sizeof reloadsWhen, "after %d more reloads", kReloads);
  Print(reloadsWhen, reloadsSample);
  std::printf(
      "per reload: heap in use %+.0f B, handles %+.2f\n",
      (static_cast<double>(reloadsSample.heapBytes) -
       static_cast<double>(reloadedSample.heapBytes)) /
          kReloads,
      (static_cast<double>(reloadsSample.handles) - static_cast<double>(reloadedSample.handles)) /
          kReloads);
  std::printf("failed calls: %ld\n", failures.Count());
  CoUninitialize();

  const bool ok = failures.Count() == 0 && canUnload == S_OK && unloaded && reloaded;
  std::printf("verdict: %s, %s\n", flat ? "flat" : "NOT FLAT",
              ok ? "unload and reload clean" : "FAILURES");
  if (!ok) return 1;
  return check && !flat ? 1 : 0;
}
