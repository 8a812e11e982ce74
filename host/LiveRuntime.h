// The clock and pump of live playing: the clock is the audio stream's timeline, so a hold lasts
// the frames it should whenever the device takes them. The control's other jobs are the
// console's.
#pragma once

#include <functional>

#include "control/HostRuntime.h"
#include "midi/native/LiveAudio.h"

namespace corvanta::host {

class LiveRuntime final : public HostPump {
 public:
  explicit LiveRuntime(LiveAudio& live) : live_(live) {}

  // Called when a wait on the stream ends without reaching its time (a stop was asked for, or
  // the stream failed); what it throws ends the running method.
  void SetCheckpoint(std::function<void()> checkpoint) { checkpoint_ = std::move(checkpoint); }

  // Seconds on the stream's timeline.
  Double Now() override;
  // Waits until the stream has taken the audio up to secondsLeft from now (to the nearest
  // frame).
  void DoEvents(Double secondsLeft) override;

 private:
  LiveAudio& live_;
  std::function<void()> checkpoint_;
  Double now_ = 0;

  static constexpr Double kMinStep = 1e-9;
};

}  // namespace corvanta::host
