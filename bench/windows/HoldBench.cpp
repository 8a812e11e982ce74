// How PlayNote's hold behaves under Wine with the built module, as a host drives it:
//   - precision and CPU: 200 notes of 20 ms (a little more on some), p50, p90 and p99 of
//     |actual - requested| length, each note followed by one of the same length held by the
//     bare strategy (the thread's high-resolution timer set the pump's margin before the end, a
//     wait on it alone, then a spin: no pump), so that both see the same machine; and the CPU of
//     this process and of wineserver as a share of the wall time of the control's holds (Linux's
//     own accounting, read through Z:\proc, since the tick-sampled process times miss short
//     bursts; wineserver's idle rate is taken first and subtracted);
//   - a storm: a 50 ms note while a window's handler posts its next message each time, for
//     a second;
//   - a quit: a 300 ms note, a quit posted at 50 ms, and another thread's SendMessage to a
//     window of this thread at 100 ms.
//   hold_bench_windows.exe [--load[=N]] [path\to\Corvanta.ocx] [notes] [base length in ms]
// --load keeps N processes of its own busy meanwhile (by default one per processor), each a
// copy of this program spinning until this one ends. Run with the stand-in winmm.dll as the
// prefix's system winmm and CORVANTA_WINE_OVERRIDES=winmm=n (bench/windows/CMakeLists.txt), so
// that Initialize opens a port without a sound device, and with a display
// (tools/with-display.sh): the storm and the quit need a window. Prints figures only; it asserts
// nothing.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "bench/windows/BenchClock.h"
#include "control/MessagePump.h"
#include "control/windows/CorvantaInterface.h"
#include "ground/windows/ComBase.h"
#include "ground/windows/ComTypes.h"
#include "ground/windows/Win32.h"
#include "support/HostWindow.h"
#include "support/Thread.h"

namespace {

using corvanta::_CorvantaCtrl;
using corvanta::com::ComPtr;

using corvanta::bench::Seconds;

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

void ReportErrors(const char* name, const std::vector<double>& errorsMs) {
  std::printf("%s: p50 %.4f ms, p90 %.4f ms, p99 %.4f ms, max %.4f ms\n", name,
              Percentile(errorsMs, 0.50), Percentile(errorsMs, 0.90), Percentile(errorsMs, 0.99),
              *std::max_element(errorsMs.begin(), errorsMs.end()));
}

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which the pump's timer has too.
constexpr DWORD kHighResolutionTimer = 0x2;

// The anchor: the pump's timer-and-spin strategy without the pump. Returns the time held.
double BareHold(HANDLE timer, double seconds) {
  const double start = Seconds();
  const double end = start + seconds;
  LARGE_INTEGER due;
  due.QuadPart =
      -std::max<LONGLONG>(1, std::llround((seconds - corvanta::MessagePump::kTimerMargin) * 1e7));
  if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(timer, static_cast<DWORD>(std::ceil(seconds * 1000.0)) + 20);
  }
  while (Seconds() < end) {
  }
  return Seconds() - start;
}

// The load: copies of this program, each spinning on a core until this one ends (the job kills
// whatever is left when this process goes, however it goes).
class Load {
 public:
  explicit Load(int processes) : job_(CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_ != nullptr) {
      SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        std::wstring(L"\"") + self + L"\" --spin " + std::to_wstring(GetCurrentProcessId());
    for (int i = 0; i < processes; ++i) {
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION started{};
      std::vector<wchar_t> line(command.begin(), command.end());
      line.push_back(L'\0');
      if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started)) {
        continue;
      }
      if (job_ != nullptr) AssignProcessToJobObject(job_, started.hProcess);
      CloseHandle(started.hThread);
      spinners_.push_back(started.hProcess);
    }
    if (!spinners_.empty()) Sleep(1000);  // until every copy is up and spinning
  }
  ~Load() {
    for (const HANDLE spinner : spinners_) {
      TerminateProcess(spinner, 0);
      WaitForSingleObject(spinner, 5000);
      CloseHandle(spinner);
    }
    if (job_ != nullptr) CloseHandle(job_);
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

  std::size_t Running() const { return spinners_.size(); }

 private:
  HANDLE job_;
  std::vector<HANDLE> spinners_;
};

// A copy's work: spins, looking every 50 ms whether the program that started it still runs.
int Spin(DWORD parentId) {
  HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parentId);
  if (parent == nullptr) return 1;
  volatile unsigned long long turns = 0;
  for (;;) {
    const double until = Seconds() + 0.05;
    while (Seconds() < until) turns = turns + 1;
    if (WaitForSingleObject(parent, 0) != WAIT_TIMEOUT) break;
  }
  CloseHandle(parent);
  return 0;
}

std::string ReadText(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  CloseHandle(file);
  return text;
}

// Nanoseconds on a CPU of every thread of a Linux process: the first field of each schedstat.
double CpuSeconds(const std::wstring& process) {
  double total = 0;
  WIN32_FIND_DATAW found;
  const std::wstring tasks = L"Z:\\proc\\" + process + L"\\task\\";
  HANDLE search = FindFirstFileW((tasks + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  do {
    if (found.cFileName[0] < L'0' || found.cFileName[0] > L'9') continue;
    const std::string stat = ReadText(tasks + found.cFileName + L"\\schedstat");
    total += std::strtod(stat.c_str(), nullptr) * 1e-9;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return total;
}

// A Linux process of this prefix (its environment has our WINEPREFIX; other prefixes on the
// machine have their own) whose comm starts with the name given. Z:\proc\self is no help: Wine
// opens files in wineserver, so "self" is the server.
std::wstring FindLinuxProcess(const std::string& commStart) {
  wchar_t prefix[1024];
  const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, 1024);
  std::string wanted = "WINEPREFIX=";
  for (DWORD i = 0; i < length && i < 1024; ++i) wanted += static_cast<char>(prefix[i]);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::wstring result;
  do {
    if (found.cFileName[0] < L'0' || found.cFileName[0] > L'9') continue;
    const std::wstring dir = std::wstring(L"Z:\\proc\\") + found.cFileName;
    if (ReadText(dir + L"\\comm").rfind(commStart, 0) != 0) continue;
    const std::string environment = ReadText(dir + L"\\environ");
    if (length > 0 && environment.find(wanted + '\0') == std::string::npos) continue;
    result = found.cFileName;
    break;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return result;
}

struct CpuSample {
  double self;
  double server;
};

CpuSample SampleCpu(const std::wstring& self, const std::wstring& server) {
  return {self.empty() ? 0.0 : CpuSeconds(self), server.empty() ? 0.0 : CpuSeconds(server)};
}

constexpr UINT kStorm = WM_APP + 1;
constexpr UINT kPing = WM_APP + 2;
constexpr UINT_PTR kQuitTimer = 1;

int stormRuns = 0;
double stormEnds = 0;  // a storm that stops by itself, so that a pump it traps still returns

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"--spin") == 0) {
    return Spin(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  }
  int loadProcesses = 0;
  std::vector<const wchar_t*> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::wcsncmp(argv[i], L"--load", 6) == 0) {
      SYSTEM_INFO system;
      GetSystemInfo(&system);
      loadProcesses = argv[i][6] == L'=' ? static_cast<int>(std::wcstol(argv[i] + 7, nullptr, 10))
                                         : static_cast<int>(system.dwNumberOfProcessors);
    } else {
      positional.push_back(argv[i]);
    }
  }
  const wchar_t* path = positional.size() > 0 ? positional[0] : CORVANTA_DEFAULT_MODULE;
  const int notes = positional.size() > 1
                        ? std::max(1, static_cast<int>(std::wcstol(positional[1], nullptr, 10)))
                        : 200;
  const double baseMs = positional.size() > 2 ? std::wcstod(positional[2], nullptr) : 20.0;

  // The host's window first: without a display Wine cannot make it, and the storm and the quit
  // below would only measure its absence.
  auto host = std::make_unique<corvanta::testing::HostWindow>();
  const HWND window = host->Handle();
  if (window == nullptr) {
    std::printf(
        "cannot make the host's window (error %lu): is there a display? "
        "tools/with-display.sh gives a command one\n",
        GetLastError());
    return 1;
  }
  CoInitialize(nullptr);

  HMODULE module = LoadLibraryW(path);
  if (module == nullptr) {
    std::printf("cannot load the module\n");
    return 1;
  }
  const auto getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
  ComPtr<IClassFactory> factory;
  ComPtr<_CorvantaCtrl> control;
  if (FAILED(getClassObject(corvanta::com::kClsid, IID_IClassFactory,
                            reinterpret_cast<void**>(factory.Put()))) ||
      FAILED(factory->CreateInstance(nullptr, corvanta::com::kIid,
                                     reinterpret_cast<void**>(control.Put()))) ||
      FAILED(control->Initialize())) {
    std::printf("cannot create and initialise the control\n");
    return 1;
  }

  // The host's window: the storm's handler posts its next message each time, as an
  // animation's does; the quit timer asks to quit once.
  host->SetHandler([window](UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
      case kStorm:
        ++stormRuns;
        if (Seconds() < stormEnds) PostMessageW(window, kStorm, 0, 0);
        return true;
      case kPing: return true;
      case WM_TIMER:
        if (wParam == kQuitTimer) {
          KillTimer(window, kQuitTimer);
          PostQuitMessage(5);
        }
        return true;
      default: return false;
    }
  });

  // Precision and CPU.
  // comm holds the first 15 characters of the program's name.
  const std::wstring self = FindLinuxProcess("hold_bench_wind");
  const std::wstring server = FindLinuxProcess("wineserver");
  short channel = 0, pitch = 60, volume = 100;
  double length = 0.02;
  control->PlayNote(&channel, &pitch, &length, &volume);  // warm-up: the first hold's set-up
  const CpuSample idleStart = SampleCpu(self, server);
  const double idleWallStart = Seconds();
  Sleep(1000);
  const CpuSample idleEnd = SampleCpu(self, server);
  const double serverIdleRate = (idleEnd.server - idleStart.server) / (Seconds() - idleWallStart);

  const auto load = std::make_unique<Load>(loadProcesses);
  std::vector<double> errorsMs;
  double heldWall = 0;
  const CpuSample start = SampleCpu(self, server);
  for (int i = 0; i < notes; ++i) {
    pitch = static_cast<short>(60 + i % 12);
    length = (baseMs + 0.37 * (i % 11)) / 1000.0;
    const double before = Seconds();
    control->PlayNote(&channel, &pitch, &length, &volume);
    const double actual = Seconds() - before;
    heldWall += actual;
    errorsMs.push_back(std::fabs(actual - length) * 1000.0);
  }
  const CpuSample end = SampleCpu(self, server);
  const double selfCpu = end.self - start.self;
  const double serverCpu = end.server - start.server - serverIdleRate * heldWall;

  // The same notes again, each followed by one of the bare strategy.
  const HANDLE bareTimer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer,
                                                  TIMER_MODIFY_STATE | SYNCHRONIZE);
  std::vector<double> turnErrorsMs, bareErrorsMs;
  for (int i = 0; i < notes; ++i) {
    pitch = static_cast<short>(60 + i % 12);
    length = (baseMs + 0.37 * (i % 11)) / 1000.0;
    const double before = Seconds();
    control->PlayNote(&channel, &pitch, &length, &volume);
    turnErrorsMs.push_back(std::fabs(Seconds() - before - length) * 1000.0);
    bareErrorsMs.push_back(std::fabs(BareHold(bareTimer, length) - length) * 1000.0);
  }
  CloseHandle(bareTimer);

  std::printf("notes %d, lengths %.2f..%.2f ms, load: %zu busy processes\n", notes, baseMs,
              baseMs + 0.37 * 10, load->Running());
  std::printf("|actual - requested| length\n");
  ReportErrors("PlayNote", errorsMs);
  ReportErrors("PlayNote, in turn with the bare strategy", turnErrorsMs);
  ReportErrors("bare timer and spin, in turn with PlayNote", bareErrorsMs);
  if (self.empty()) std::printf("this process not found in Z:\\proc\n");
  std::printf("CPU over %.1f ms of holds: this process %.1f ms (%.2f %%)", heldWall * 1000.0,
              selfCpu * 1000.0, 100.0 * selfCpu / heldWall);
  if (server.empty()) {
    std::printf(", wineserver not found\n");
  } else {
    std::printf(", wineserver %.1f ms (%.2f %%, idle rate %.2f %% subtracted), together %.2f %%\n",
                serverCpu * 1000.0, 100.0 * serverCpu / heldWall, 100.0 * serverIdleRate,
                100.0 * (selfCpu + serverCpu) / heldWall);
  }

  // A storm: every run of the handler posts the next one, for one second.
  stormRuns = 0;
  stormEnds = Seconds() + 1.0;
  PostMessageW(window, kStorm, 0, 0);
  length = 0.05;
  double before = Seconds();
  control->PlayNote(&channel, &pitch, &length, &volume);
  const double stormHold = Seconds() - before;
  const int runsInHold = stormRuns;
  stormEnds = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  std::printf("storm: a 50 ms note held %.2f ms, the handler ran %d times\n", stormHold * 1000.0,
              runsInHold);

  std::fflush(stdout);
  // A quit at 50 ms, and another thread's SendMessage at 100 ms.
  std::atomic<double> sendWaited = -1;
  SetTimer(window, kQuitTimer, 50, nullptr);
  corvanta::testing::Thread sender([&] {
    Sleep(100);
    const double sent = Seconds();
    SendMessageW(window, kPing, 0, 0);
    sendWaited = Seconds() - sent;
  });
  length = 0.3;
  const CpuSample quitStart = SampleCpu(self, server);
  before = Seconds();
  control->PlayNote(&channel, &pitch, &length, &volume);
  const double quitHold = Seconds() - before;
  const CpuSample quitEnd = SampleCpu(self, server);
  const double quitCpu =
      quitEnd.self - quitStart.self + quitEnd.server - quitStart.server - serverIdleRate * quitHold;
  // The host's loop, until the sender is through: it may still wait for an answer.
  bool quitKept = false;
  int quitCode = -1;
  while (sendWaited < 0 || PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quitKept = true;
        quitCode = static_cast<int>(msg.wParam);
      }
    } else {
      MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
  sender.Join();
  std::printf(
      "quit: a 300 ms note held %.2f ms (CPU %.2f %%); another thread's SendMessage waited "
      "%.2f ms; the quit %s (exit code %d)\n",
      quitHold * 1000.0, 100.0 * quitCpu / quitHold, sendWaited.load() * 1000.0,
      quitKept ? "was kept" : "was lost", quitCode);

  control->DeActivate();
  host.reset();
  control = ComPtr<_CorvantaCtrl>();
  factory = ComPtr<IClassFactory>();
  CoUninitialize();
  return 0;
}
