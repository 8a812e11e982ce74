// The command's MIDI port for what plays nothing (the catalogue, a note number, the checks
// before a performance): every call succeeds and nothing is kept.
#pragma once

#include "midi/Winmm.h"

namespace corvanta::host {

class NullWinmm final : public Winmm {
 public:
  MmResult MidiOutOpen(Long* handle, Long /*deviceId*/, std::uintptr_t /*callback*/,
                       std::uintptr_t /*instance*/, std::uint32_t /*flags*/) override {
    *handle = kHandle;
    return kMmSysErrNoError;
  }
  MmResult MidiOutShortMsg(Long /*handle*/, Long /*message*/) override { return kMmSysErrNoError; }
  MmResult MidiOutReset(Long /*handle*/) override { return kMmSysErrNoError; }
  MmResult MidiOutClose(Long /*handle*/) override { return kMmSysErrNoError; }

 private:
  static constexpr Long kHandle = 1;
};

}  // namespace corvanta::host
