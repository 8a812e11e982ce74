// The one hold loop of the control and the native host.
#include "control/Hold.h"

namespace corvanta {

namespace {

// Closes the bracket of the hold on every way out.
class HoldBracket {
 public:
  explicit HoldBracket(HostPump& pump) : pump_(pump) { pump_.BeginHold(); }
  ~HoldBracket() { pump_.EndHold(); }
  HoldBracket(const HoldBracket&) = delete;
  HoldBracket& operator=(const HoldBracket&) = delete;

 private:
  HostPump& pump_;
};

}  // namespace

void HoldFor(HostPump& pump, Double seconds) {
  HoldBracket bracket(pump);
  // Elapsed time on the monotonic clock; the test comes before the first run of the pump.
  const Double start = pump.Now();
  for (;;) {
    const Double left = seconds - (pump.Now() - start);
    if (!(left > 0)) break;
    pump.DoEvents(left);
  }
}

}  // namespace corvanta
