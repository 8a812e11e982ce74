// The offline runtime layer: a clock that is the count of samples rendered so far, and an event
// pump that renders audio for the time still to hold, so a performance renders as fast as the
// machine can while every hold lasts exactly the samples it should.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>

#include "control/native/ConsoleRuntime.h"
#include "midi/native/SampleRenderer.h"

namespace corvanta {

class OfflineRuntime final : public HostPump, public ConsoleRuntime {
 public:
  // Message boxes go to messageStream. A render that would take the performance beyond
  // maxSeconds ends the running method with run-time error 7 (out of memory, with the limit
  // named) instead of filling the disk: a WAV file holds at most about 6.7 hours anyway.
  OfflineRuntime(SampleRenderer& renderer, std::ostream& messageStream,
                 Double maxSeconds = kDefaultMaxSeconds);

  // Called before each slice the pump renders; whatever it throws ends the running method the
  // way a failing host event would (an interrupt, an output that can no longer be written).
  void SetCheckpoint(std::function<void()> checkpoint) { checkpoint_ = std::move(checkpoint); }

  // Seconds on the performance's own clock: within half a sample of the frames rendered.
  Double Now() override;
  // Moves the clock on by secondsLeft (a second at most) and renders the frames up to the
  // sample nearest the new time.
  void DoEvents(Double secondsLeft) override;
  // A hold that would end beyond maxSeconds is the same run-time error 7, raised before the
  // note-on so that nothing of it is rendered.
  void CheckHold(Double seconds) override;

  static constexpr Double kDefaultMaxSeconds = 3600;

 private:
  [[noreturn]] void BeyondTheLimit() const;

  SampleRenderer& renderer_;
  std::int64_t maxFrames_;
  // The clock itself. Rendering follows it to the nearest sample, so a hold of whole samples
  // renders exactly that many and a run of fractional holds never drifts from the audio.
  Double now_;
  std::function<void()> checkpoint_;

  // The smallest step of the clock: a hold left with only a floating-point rest still ends.
  static constexpr Double kMinStep = 1e-9;
};

}  // namespace corvanta
