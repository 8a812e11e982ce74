// The one hold loop of the control and the native host.
#include "control/Hold.h"

namespace corvanta {

namespace {

// Closes the bracket of the hold on every way out.
class HoldBracket {
 public:
  explicit HoldBracket(HostRuntime& runtime) : runtime_(runtime) { runtime_.BeginHold(); }
  ~HoldBracket() { runtime_.EndHold(); }
  HoldBracket(const HoldBracket&) = delete;
  HoldBracket& operator=(const HoldBracket&) = delete;

 private:
  HostRuntime& runtime_;
};

}  // namespace

void HoldFor(HostRuntime& runtime, Double seconds) {
  HoldBracket bracket(runtime);
  // Elapsed time on the monotonic clock; the test comes before the first run of the pump.
  const Double start = runtime.Now();
  for (;;) {
    const Double left = seconds - (runtime.Now() - start);
    if (!(left > 0)) break;
    runtime.DoEvents(left);
  }
}

}  // namespace corvanta
