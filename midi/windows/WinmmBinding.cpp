// The winmm binding: LoadLibraryW once, GetProcAddress per function, both cached.
#include "midi/windows/WinmmBinding.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "control/RuntimeError.h"

namespace corvanta {
namespace {

// The four functions as winmm exports them; declared here so that no mmsystem prototypes are
// needed. A MIDI output handle is an opaque pointer-sized value.
using MidiOutOpenFn = UINT(WINAPI*)(HANDLE* handle, UINT deviceId, DWORD_PTR callback,
                                    DWORD_PTR instance, DWORD flags);
using MidiOutShortMsgFn = UINT(WINAPI*)(HANDLE handle, DWORD message);
using MidiOutHandleFn = UINT(WINAPI*)(HANDLE handle);

HANDLE ToHandle(Long handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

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

WinmmBinding::Address WinmmBinding::Bind(std::atomic<Address>& slot, const char* name,
                                         std::u16string_view wideName) {
  if (Address known = slot.load(std::memory_order_acquire)) return known;
  void* module = module_.load(std::memory_order_acquire);
  if (module == nullptr) {
    const std::wstring path(dll_.begin(), dll_.end());
    HMODULE loaded = LoadLibraryW(path.c_str());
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
  HANDLE opened = ToHandle(*handle);
  const UINT result = open(&opened, static_cast<UINT>(deviceId), static_cast<DWORD_PTR>(callback),
                           static_cast<DWORD_PTR>(instance), static_cast<DWORD>(flags));
  // A 32-bit module: the handle fits the Long field it is kept in.
  *handle = static_cast<Long>(reinterpret_cast<std::intptr_t>(opened));
  return result;
}

MmResult WinmmBinding::MidiOutShortMsg(Long handle, Long message) {
  const auto shortMsg =
      As<MidiOutShortMsgFn>(Bind(shortMsg_, "midiOutShortMsg", u"midiOutShortMsg"));
  return shortMsg(ToHandle(handle), static_cast<DWORD>(message));
}

MmResult WinmmBinding::MidiOutReset(Long handle) {
  const auto reset = As<MidiOutHandleFn>(Bind(reset_, "midiOutReset", u"midiOutReset"));
  return reset(ToHandle(handle));
}

MmResult WinmmBinding::MidiOutClose(Long handle) {
  const auto close = As<MidiOutHandleFn>(Bind(close_, "midiOutClose", u"midiOutClose"));
  return close(ToHandle(handle));
}

}  // namespace corvanta
