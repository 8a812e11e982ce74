// Whatever turns the passing of time into samples: the offline runtime's clock.
#pragma once

#include <cstdint>

namespace corvanta {

// The synthesizer of the native host, as the offline runtime counts it.
class SampleRenderer {
 public:
  virtual ~SampleRenderer() = default;
  // Renders the next frames (one sample per channel each) and counts them.
  virtual void Render(std::int64_t frames) = 0;
  virtual std::int64_t RenderedFrames() const = 0;
  virtual int SampleRate() const = 0;
};

}  // namespace corvanta
