// The winmm binding: winmm.dll loaded once from the system folder, GetProcAddress per function,
// both cached; the table of open ports by token.
//
// Why a token for every port, also where the handle would fit: a value that is sometimes the
// handle and sometimes a token could not tell the two apart, and one way for both widths keeps
// the 32-bit module on the same, tested path.
#include "midi/windows/WinmmBinding.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <new>

#include "ground/RuntimeError.h"
#include "midi/windows/SystemLibrary.h"

namespace corvanta {
namespace {

// The four functions as winmm exports them; declared here so that no mmsystem prototypes are
// needed. A MIDI output handle is an opaque pointer-sized value.
using MidiOutOpenFn = UINT(WINAPI*)(HANDLE* handle, UINT deviceId, DWORD_PTR callback,
                                    DWORD_PTR instance, DWORD flags);
using MidiOutShortMsgFn = UINT(WINAPI*)(HANDLE handle, DWORD message);
using MidiOutHandleFn = UINT(WINAPI*)(HANDLE handle);
using TimePeriodFn = UINT(WINAPI*)(UINT milliseconds);

constexpr Long kLastToken = 0x7FFFFFFF;

template <typename Fn>
Fn As(void (*address)()) {
  return reinterpret_cast<Fn>(address);
}

}  // namespace

WinmmBinding& WinmmBinding::Process() {
  static WinmmBinding binding(u"winmm.dll");
  return binding;
}

WinmmBinding::WinmmBinding(std::u16string dll) : dll_(std::move(dll)) {}

Long WinmmBinding::AddPort(void* handle) {
  const std::lock_guard lock(portsLock_);
  // Tokens count up from 1 and wrap; one still in use is skipped. There cannot be 2^31 ports.
  for (;;) {
    const Long token = nextToken_;
    nextToken_ = token == kLastToken ? 1 : token + 1;
    if (ports_.emplace(token, handle).second) return token;
  }
}

void* WinmmBinding::Port(Long token) {
  const std::lock_guard lock(portsLock_);
  const auto found = ports_.find(token);
  return found == ports_.end() ? nullptr : found->second;
}

void* WinmmBinding::RemovePort(Long token) {
  const std::lock_guard lock(portsLock_);
  const auto found = ports_.find(token);
  if (found == ports_.end()) return nullptr;
  void* handle = found->second;
  ports_.erase(found);
  return handle;
}

WinmmBinding::Address WinmmBinding::Bind(std::atomic<Address>& slot, const char* name,
                                         std::u16string_view wideName) {
  if (Address known = slot.load(std::memory_order_acquire)) return known;
  void* module = module_.load(std::memory_order_acquire);
  if (module == nullptr) {
    const std::wstring path(dll_.begin(), dll_.end());
    HMODULE loaded = LoadSystemLibrary(path);
    if (loaded == nullptr) throw RuntimeError::FileNotFound(dll_);
    void* expected = nullptr;
    // Two apartments binding at once: the first load is kept, the second reference dropped.
    if (module_.compare_exchange_strong(expected, loaded)) {
      module = loaded;
    } else {
      FreeLibrary(loaded);
      module = expected;
    }
  }
  const FARPROC found = GetProcAddress(static_cast<HMODULE>(module), name);
  if (found == nullptr) throw RuntimeError::EntryPointNotFound(wideName, dll_);
  const auto address = reinterpret_cast<Address>(found);
  slot.store(address, std::memory_order_release);
  return address;
}

MmResult WinmmBinding::MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                                   std::uintptr_t instance, std::uint32_t flags) {
  const auto open = As<MidiOutOpenFn>(Bind(open_, "midiOutOpen", u"midiOutOpen"));
  HANDLE opened = nullptr;
  const UINT result = open(&opened, static_cast<UINT>(deviceId), static_cast<DWORD_PTR>(callback),
                           static_cast<DWORD_PTR>(instance), static_cast<DWORD>(flags));
  if (result != kMmSysErrNoError) {
    *handle = 0;
    return result;
  }
  try {
    *handle = AddPort(opened);
  } catch (const std::bad_alloc&) {
    // A port nobody could name again would stay open until the process ends.
    try {
      As<MidiOutHandleFn>(Bind(close_, "midiOutClose", u"midiOutClose"))(opened);
    } catch (const RuntimeError&) {
      // Without midiOutClose the port cannot be closed; the lack of memory is the error to report.
    }
    throw RuntimeError::OutOfMemory();
  }
  return result;
}

MmResult WinmmBinding::MidiOutShortMsg(Long handle, Long message) {
  const auto shortMsg =
      As<MidiOutShortMsgFn>(Bind(shortMsg_, "midiOutShortMsg", u"midiOutShortMsg"));
  HANDLE port = Port(handle);
  return port == nullptr ? kMmSysErrInvalHandle : shortMsg(port, static_cast<DWORD>(message));
}

MmResult WinmmBinding::MidiOutReset(Long handle) {
  const auto reset = As<MidiOutHandleFn>(Bind(reset_, "midiOutReset", u"midiOutReset"));
  HANDLE port = Port(handle);
  return port == nullptr ? kMmSysErrInvalHandle : reset(port);
}

MmResult WinmmBinding::MidiOutClose(Long handle) {
  const auto close = As<MidiOutHandleFn>(Bind(close_, "midiOutClose", u"midiOutClose"));
  // The token goes whatever the close returns: the control has already forgotten it.
  HANDLE port = RemovePort(handle);
  return port == nullptr ? kMmSysErrInvalHandle : close(port);
}

MmResult WinmmBinding::TimeBeginPeriod(std::uint32_t milliseconds) {
  return As<TimePeriodFn>(Bind(beginPeriod_, "timeBeginPeriod", u"timeBeginPeriod"))(milliseconds);
}

MmResult WinmmBinding::TimeEndPeriod(std::uint32_t milliseconds) {
  return As<TimePeriodFn>(Bind(endPeriod_, "timeEndPeriod", u"timeEndPeriod"))(milliseconds);
}

}  // namespace corvanta
