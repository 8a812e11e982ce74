// The three (and, for resetting, four) functions of the Windows multimedia library that the
// MIDI output port uses, as a small interface.
//
// The Windows module binds the real winmm.dll by name on first use; the native build puts its
// own output port behind the same interface, and the tests a recording one. A function that
// cannot be bound throws the RuntimeError 53 or 453 from the call that first needs it.
#pragma once

#include <cstdint>

#include "ground/Arithmetic.h"

namespace corvanta {

// MMRESULT: 0 is success; every other code is the platform's.
using MmResult = std::uint32_t;

inline constexpr MmResult kMmSysErrNoError = 0;
// The results the outputs give, as winmm names them (MMSYSERR_*, MIDIERR_*).
inline constexpr MmResult kMmSysErrError = 1;
inline constexpr MmResult kMmSysErrBadDeviceId = 2;
inline constexpr MmResult kMmSysErrAllocated = 4;
inline constexpr MmResult kMmSysErrInvalHandle = 5;
inline constexpr MmResult kMmSysErrNoDriver = 6;
inline constexpr MmResult kMmSysErrNoMem = 7;
inline constexpr MmResult kMmSysErrInvalFlag = 10;
inline constexpr MmResult kMmSysErrInvalParam = 11;
inline constexpr MmResult kMidiErrNoDevice = 68;
inline constexpr Long kMidiMapper = -1;  // MIDI_MAPPER: all 32 bits set
inline constexpr std::uint32_t kCallbackNull = 0;

// A result as the control reads it: a signed 32-bit Long, before any narrowing to 16 bits. So
// 0xFFFF8000 is -32768, which fits an Integer.
constexpr Long ResultCode(MmResult result) { return static_cast<Long>(result); }

class Winmm {
 public:
  virtual ~Winmm() = default;
  // Writes the handle of the opened device into *handle.
  virtual MmResult MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                               std::uintptr_t instance, std::uint32_t flags) = 0;
  virtual MmResult MidiOutShortMsg(Long handle, Long message) = 0;
  // Ends every sounding note and resets the controllers.
  virtual MmResult MidiOutReset(Long handle) = 0;
  virtual MmResult MidiOutClose(Long handle) = 0;
};

}  // namespace corvanta
