// Playing to a MIDI port together with the files: every message goes to both the offline
// synthesizer and the port, and the offline clock is held to the wall clock, so the port hears
// each message at its moment while the files are rendered exact to the sample.
#pragma once

#include <chrono>
#include <functional>

#include "control/HostRuntime.h"
#include "midi/Winmm.h"

namespace corvanta::host {

// Each call goes to both outputs; the control sees the first one's handle and results.
class TeeWinmm final : public Winmm {
 public:
  TeeWinmm(Winmm& first, Winmm& second) : first_(first), second_(second) {}

  MmResult MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags) override;
  MmResult MidiOutShortMsg(Long handle, Long message) override;
  MmResult MidiOutReset(Long handle) override;
  MmResult MidiOutClose(Long handle) override;

 private:
  Winmm& first_;
  Winmm& second_;
  Long firstHandle_ = 0;
  Long secondHandle_ = 0;
};

// The offline pump, held back so that its clock never runs ahead of the wall clock from its
// first hold on. stopped() is asked while it waits: true ends the wait at once.
class PacedRuntime final : public HostPump {
 public:
  PacedRuntime(HostPump& offline, std::function<bool()> stopped);

  Double Now() override { return offline_.Now(); }
  void DoEvents(Double secondsLeft) override;
  void CheckHold(Double seconds) override { offline_.CheckHold(seconds); }
  void BeginHold() override { offline_.BeginHold(); }
  void EndHold() noexcept override { offline_.EndHold(); }

 private:
  HostPump& offline_;
  std::function<bool()> stopped_;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_;
  Double startSeconds_ = 0;
};

}  // namespace corvanta::host
