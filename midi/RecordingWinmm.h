// A winmm stand-in that records every call, for the tests on both platforms.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "midi/Winmm.h"

namespace corvanta {

class RecordingWinmm final : public Winmm {
 public:
  enum class Function { Open, ShortMsg, Reset, Close };

  struct Call {
    Function function;
    Long handle;   // for Open: the device identifier
    Long message;  // ShortMsg: the packed message; Open: the flags
    friend bool operator==(const Call&, const Call&) = default;
  };

  MmResult MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags) override;
  MmResult MidiOutShortMsg(Long handle, Long message) override;
  MmResult MidiOutReset(Long handle) override;
  MmResult MidiOutClose(Long handle) override;

  // The result the next opens return; a failed open leaves the handle untouched.
  MmResult openResult = kMmSysErrNoError;
  // Runs at the start of every call, before it is recorded; a test throws from it to simulate a
  // function that cannot be bound.
  std::function<void(Function)> beforeCall;

  std::vector<Call> calls;
  // Short messages only, in order.
  std::vector<Long> Messages() const;
  // Handles of the ports open now.
  std::vector<Long> openHandles;
  // Whether any open had a callback or instance other than 0.
  bool sawCallback = false;

 private:
  Long nextHandle_ = 0x1000;
};

const char* ToString(RecordingWinmm::Function function);

}  // namespace corvanta
