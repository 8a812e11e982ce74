// The runtime of live playing.
#include "host/LiveRuntime.h"

#include <algorithm>
#include <cmath>

namespace corvanta::host {

Double LiveRuntime::Now() {
  // The timeline counts whole frames; the clock keeps the fraction, so that a hold of whole
  // frames ends on its frame and a run of fractional holds does not drift. Where the timeline
  // has moved on by itself (the stream ran ahead of an idle control), the clock follows.
  const Double rate = live_.SampleRate();
  const Double timeline = static_cast<Double>(live_.Timeline().Position()) / rate;
  if (timeline > now_ + 0.5 / rate) now_ = timeline;
  return now_;
}

void LiveRuntime::DoEvents(Double secondsLeft) {
  // At most a second a wait, so a length far beyond any performance never overflows a frame
  // count; the smallest step still ends a hold with only a floating-point rest left.
  const Double step = secondsLeft > kMinStep ? std::min(secondsLeft, 1.0) : kMinStep;
  const Double target = Now() + step;
  const auto frame = static_cast<std::int64_t>(std::llround(target * live_.SampleRate()));
  if (live_.Timeline().AdvanceTo(frame) != LiveAudio::Wait::Reached) {
    if (checkpoint_) checkpoint_();
    return;
  }
  now_ = target;
}

}  // namespace corvanta::host
