// One run of the message pump inside a hold, and the bracket of a hold.
#include "control/MessagePump.h"

#include <cmath>

namespace corvanta {

void MessagePump::BeginHold() { ++depth_; }

void MessagePump::EndHold() noexcept {
  if (depth_ == 0 || --depth_ > 0) return;
  if (raised_) platform_.RestoreResolution();
  raiseAsked_ = false;
  raised_ = false;
  if (quitKept_) {
    quitKept_ = false;
    platform_.PostQuit(quitCode_);
  }
}

void MessagePump::RunOnce(Double secondsLeft) {
  const Double deadline = platform_.Now() + secondsLeft;

  // What is waiting, up to the deadline: a handler that posts its next message each time is
  // served on every run, but cannot hold the note beyond its end. At least one message is taken,
  // however little time is left, so that every run moves on.
  bool dispatched = false;
  for (bool first = true; first || platform_.Now() < deadline; first = false) {
    Long code = 0;
    const PumpPlatform::Taken taken = platform_.DispatchNext(code);
    if (taken == PumpPlatform::Taken::Nothing) break;
    if (taken == PumpPlatform::Taken::Quit) {
      // Kept, not put back now: the queue would hand it out again at once, and the rest of the
      // hold would spin on it instead of waiting.
      quitKept_ = true;
      quitCode_ = code;
    } else {
      dispatched = true;
    }
  }
  if (quitKept_ && depth_ == 0) {
    // A pump run outside a hold has no end of hold to put the quit back at.
    quitKept_ = false;
    platform_.PostQuit(quitCode_);
    return;
  }
  // The hold tests its time again before anything waits.
  if (dispatched) return;

  const Double left = deadline - platform_.Now();
  if (!(left > 0)) return;
  if (platform_.HasPreciseTimer()) {
    if (left > timerMargin_) {
      platform_.WaitPrecise(left - timerMargin_);
      // A wait that ended before the last stretch was ended by a message (or woke early): the
      // hold's next run serves the queue. Once inside the stretch, nothing is asked of it.
      if (deadline - platform_.Now() > timerMargin_) return;
    }
  } else {
    // Waits end on the system's tick, raised for this hold where that can be done; the last
    // tick and a little more are spun.
    if (!raiseAsked_ && depth_ > 0) {
      raiseAsked_ = true;
      raised_ = platform_.RaiseResolution();
    }
    const Double waitMs = TickWaitMilliseconds(left);
    if (waitMs >= 1.0) {
      // Capped far below the platform's "wait for ever"; the hold's own test goes on after it.
      platform_.WaitMilliseconds(static_cast<Long>(std::fmin(waitMs, 86400000.0)));
      if (TickWaitMilliseconds(deadline - platform_.Now()) >= 1.0) return;
    }
  }

  // The last stretch on the clock alone: asking the queue here would cost a call into the
  // window system (under Wine a round trip to its server, which the scheduler can preempt) and
  // so the precision the stretch is there for.
  while (platform_.Now() < deadline) {
  }
}

Double MessagePump::TickWaitMilliseconds(Double left) const {
  const Double tick = raised_ ? kRaisedTick : kDefaultTick;
  return std::floor((left - tick - kTickMargin) * 1000.0);
}

}  // namespace corvanta
