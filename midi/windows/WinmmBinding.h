// The Windows multimedia library bound by name: "winmm.dll" is loaded from the system folder at
// the first call that needs it, and each function is looked up on its own first use and kept.
//
// The control keeps its MIDI output in the 32-bit field MidiOutHandle, while winmm's handle is
// pointer-sized (64 bits in a 64-bit process). So the binding hands the control a token instead:
// a nonzero 32-bit number that it maps to the real handle from the open to the close.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "ground/windows/SlimLock.h"
#include "midi/Winmm.h"

namespace corvanta {

class WinmmBinding final : public Winmm {
 public:
  // The one binding of the process, to "winmm.dll", shared by every control.
  static WinmmBinding& Process();

  // A binding to another DLL name of the system folder, for the tests of the binding itself.
  explicit WinmmBinding(std::u16string dll);
  ~WinmmBinding() override = default;
  WinmmBinding(const WinmmBinding&) = delete;
  WinmmBinding& operator=(const WinmmBinding&) = delete;

  MmResult MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags) override;
  MmResult MidiOutShortMsg(Long handle, Long message) override;
  MmResult MidiOutReset(Long handle) override;
  MmResult MidiOutClose(Long handle) override;

  // The timer resolution, for the event pump's waits, bound by name like the MIDI functions:
  // throws 53 or 453 when winmm or the function cannot be found.
  MmResult TimeBeginPeriod(std::uint32_t milliseconds);
  MmResult TimeEndPeriod(std::uint32_t milliseconds);

 private:
  using Address = void (*)();
  // The function's address; throws 53 when the DLL cannot be loaded, 453 when it lacks name.
  Address Bind(std::atomic<Address>& slot, const char* name, std::u16string_view wideName);

  // The open ports by token. Every control of the process shares the binding, and controls may
  // live in several apartments, hence the lock.
  Long AddPort(void* handle);
  // The handle of a token, or null for one that is not open.
  void* Port(Long token);
  void* RemovePort(Long token);

  com::SlimLock portsLock_;
  std::map<Long, void*> ports_;
  Long nextToken_ = 1;

  std::u16string dll_;
  std::atomic<void*> module_{nullptr};
  std::atomic<Address> open_{nullptr};
  std::atomic<Address> shortMsg_{nullptr};
  std::atomic<Address> reset_{nullptr};
  std::atomic<Address> close_{nullptr};
  std::atomic<Address> beginPeriod_{nullptr};
  std::atomic<Address> endPeriod_{nullptr};
};

}  // namespace corvanta
