// The main of the Wine tests: GoogleTest's own, except that the process ends only once every
// other thread of this program has ended by itself.
//
// GoogleTest keeps a watcher thread for each thread that has used its per-thread state (one
// SCOPED_TRACE is enough). The main thread's watcher waits for the main thread to end, so it is
// still there when main returns, and ExitProcess has to kill it. Wine 8 now and then faults in its
// own code while it kills a thread during the exit, and the process dies of SIGSEGV after every
// check has passed (Windows ends such threads in the kernel). So here the main thread ends first,
// the watchers see it and return, and a last thread of ours ends the process with the result.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

namespace {

// How long the end waits for the program's other threads: far beyond a watcher's cleanup, and
// short of the tests' timeouts, so that a thread left running is reported, not a hang.
constexpr DWORD kThreadsEndWithinMs = 30000;

// Where a thread began, as the system recorded it at its start.
void* StartAddress(HANDLE thread) {
  using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  constexpr int kThreadQuerySetWin32StartAddress = 9;
  void* start = nullptr;
  if (query == nullptr ||
      query(thread, kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) < 0) {
    return nullptr;
  }
  return start;
}

// Whether the address lies in this program's image: the main thread, GoogleTest's watchers and
// the tests' own threads begin there; helper threads of the system's DLLs do not, and are the
// system's to end.
bool InThisProgram(const void* address) {
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto* at = static_cast<const BYTE*>(address);
  return at >= base && at < base + nt->OptionalHeader.SizeOfImage;
}

// Waits until no thread of this program but the caller is left; false when one is still
// running at the deadline.
bool OtherThreadsEnded() {
  const DWORD process = GetCurrentProcessId();
  const DWORD self = GetCurrentThreadId();
  const ULONGLONG deadline = GetTickCount64() + kThreadsEndWithinMs;
  for (;;) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool waited = false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
      HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
      if (thread == nullptr) continue;  // it has gone meanwhile
      // One that has ended already may still be listed while a handle to it is open.
      if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0 && InThisProgram(StartAddress(thread))) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(thread, left) != WAIT_OBJECT_0) {
          std::fprintf(stderr, "thread %lu of this program is still running at its end\n",
                       static_cast<unsigned long>(entry.th32ThreadID));
          CloseHandle(thread);
          CloseHandle(snapshot);
          return false;
        }
        waited = true;
      }
      CloseHandle(thread);
    }
    CloseHandle(snapshot);
    // An ended thread may have started another before it went: look once more.
    if (!waited) return true;
  }
}

struct Ending {
  HANDLE mainThread;
  int result;
};

DWORD WINAPI EndProcess(void* parameter) {
  const Ending& ending = *static_cast<const Ending*>(parameter);
  WaitForSingleObject(ending.mainThread, INFINITE);
  CloseHandle(ending.mainThread);
  const bool alone = OtherThreadsEnded();
  std::fflush(nullptr);
  std::exit(alone ? ending.result : EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  static Ending ending{};
  ending.result = RUN_ALL_TESTS();
  HANDLE ender = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                      &ending.mainThread, SYNCHRONIZE, FALSE, 0)) {
    ender = CreateThread(nullptr, 0, &EndProcess, &ending, 0, nullptr);
  }
  // Without the thread that ends the process, the usual end.
  if (ender == nullptr) return ending.result;
  CloseHandle(ender);
  std::fflush(nullptr);
  ExitThread(0);
}
