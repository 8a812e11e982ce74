// A MIDI output port of one system (JACK, the ALSA sequencer), as the winmm over a port uses it:
// messages queued to leave at once, a wait until they have left, and the port's fault. A fault
// is final: the server went away or stopped answering, the reader went, or the system refused a
// message; from then on every message is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace corvanta {

class PortOutput {
 public:
  virtual ~PortOutput() = default;
  // Queues one message; false when it cannot leave (then Fault() says why).
  virtual bool Send(std::span<const std::uint8_t> bytes) = 0;
  // Waits until every message sent has reached the reader, the port fails or stop() holds.
  virtual void Drain(const std::function<bool()>& stop) = 0;
  // Why the port failed; empty while it works.
  virtual std::string Fault() = 0;
};

}  // namespace corvanta
