// The offline runtime layer.
#include "control/native/OfflineRuntime.h"

#include <algorithm>
#include <cmath>

namespace corvanta {

OfflineRuntime::OfflineRuntime(SampleRenderer& renderer, std::ostream& messageStream,
                               Double maxSeconds)
    : renderer_(renderer),
      text_(messageStream),
      maxFrames_(static_cast<std::int64_t>(maxSeconds * renderer.SampleRate())) {}

void OfflineRuntime::MessageBox(const String& text, const String& title, Long style) {
  text_.MessageBox(text, title, style);
}

Double OfflineRuntime::Now() {
  return static_cast<Double>(renderer_.RenderedFrames()) / renderer_.SampleRate() + subSample_;
}

void OfflineRuntime::DoEvents(Double secondsLeft) {
  const Double rate = renderer_.SampleRate();
  // A slice of at most a second keeps a long hold from rendering past the limit in one go;
  // the caller comes back for the rest.
  const Double samples = std::min(std::max(secondsLeft, 0.0) * rate, rate);
  auto frames = static_cast<std::int64_t>(std::llround(samples));
  if (frames == 0) {
    // The floating-point rest of a hold, or a hold that ends within half a sample: no sample
    // more is due. A step just past the rest ends the hold; a sample is rendered instead once
    // such steps add up to half a sample, so the clock never runs ahead of the audio.
    const Double step = std::max(secondsLeft, 0.0) * (1 + 1e-9) + 1e-12;
    if ((subSample_ + step) * rate < 0.5) {
      subSample_ += step;
      return;
    }
    frames = 1;
  }
  if (renderer_.RenderedFrames() + frames > maxFrames_) throw RuntimeError::OutOfMemory();
  renderer_.Render(frames);
  subSample_ = 0;
}

}  // namespace corvanta
