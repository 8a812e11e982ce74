// The offline runtime layer.
#include "control/native/OfflineRuntime.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvanta {

OfflineRuntime::OfflineRuntime(SampleRenderer& renderer, std::ostream& messageStream,
                               Double maxSeconds)
    : ConsoleRuntime(messageStream),
      renderer_(renderer),
      maxFrames_(static_cast<std::int64_t>(maxSeconds * renderer.SampleRate())),
      now_(static_cast<Double>(renderer.RenderedFrames()) / renderer.SampleRate()) {}

Double OfflineRuntime::Now() {
  // Frames rendered without the pump (the tail of a closing port) move the clock with them.
  const Double rendered = static_cast<Double>(renderer_.RenderedFrames()) / renderer_.SampleRate();
  if (rendered > now_) now_ = rendered;
  return now_;
}

void OfflineRuntime::DoEvents(Double secondsLeft) {
  const Double rate = renderer_.SampleRate();
  // At most a second a call, so a long hold reaches the limit a slice at a time.
  const Double step = secondsLeft > kMinStep ? std::min(secondsLeft, 1.0) : kMinStep;
  const Double target = Now() + step;
  const auto targetFrame = static_cast<std::int64_t>(std::llround(target * rate));
  if (targetFrame > maxFrames_) BeyondTheLimit();
  if (checkpoint_) checkpoint_();
  const std::int64_t frames = targetFrame - renderer_.RenderedFrames();
  if (frames > 0) renderer_.Render(frames);
  now_ = target;
}

void OfflineRuntime::CheckHold(Double seconds) {
  if (!(seconds > 0)) return;
  const Double end = Now() + seconds;
  // Compared in seconds: a length far beyond the limit must not overflow a frame count.
  if (end * renderer_.SampleRate() >= static_cast<Double>(maxFrames_) + 0.5) BeyondTheLimit();
}

void OfflineRuntime::BeyondTheLimit() const {
  throw RuntimeError(7, u"Out of memory: the performance would outgrow the offline limit of " +
                            FromUtf8(std::to_string(maxFrames_ / renderer_.SampleRate())) +
                            u" seconds");
}

}  // namespace corvanta
