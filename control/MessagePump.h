// The message pump of a hold: how one run dispatches the thread's messages and then waits, apart
// from the platform that carries it out (the Windows thread's queue, or the native task queue).
//
// One run dispatches what is waiting, but never past the hold's time left, so handlers that
// keep posting cannot keep a note sounding. A quit met on the way is kept and put back when the
// outermost hold ends, and the rest of the hold serves the thread as before. The waits come from
// the platform: a precise timer where it has one, else whole milliseconds on the system's timer
// tick, raised to 1 ms for the length of the hold where that can be done. The last stretch (the
// timer's margin, or a tick and a little more) is spun on the clock alone: a wait that ends
// inside it goes straight on to the spin, without asking the queue again.
//
// The platform sits behind PumpPlatform, so that tests can model the ticks and timers of real
// Windows, which Wine does not show. How early a precise timer is set is the pump's own: each
// platform's timers end late by their own amount.
#pragma once

#include "ground/Arithmetic.h"

namespace corvanta {

class PumpPlatform {
 public:
  enum class Taken { Nothing, Message, Quit };

  // Seconds on a monotonic clock.
  virtual Double Now() = 0;
  // Takes the next waiting message off the thread's queue and dispatches it (sent messages are
  // served on the way). A quit is taken but not dispatched: Quit, its exit code in quitCode.
  virtual Taken DispatchNext(Long& quitCode) = 0;
  // Puts a quit back on the thread's queue for the host's own loop.
  virtual void PostQuit(Long exitCode) = 0;
  // Whether the thread has a precise timer; the first call on a thread tries to make it.
  virtual bool HasPreciseTimer() = 0;
  // Waits until a message arrives or `seconds` have passed, on the thread's precise timer.
  virtual void WaitPrecise(Double seconds) = 0;
  // Waits until a message arrives or whole milliseconds have passed, which the system counts in
  // its timer ticks.
  virtual void WaitMilliseconds(Long milliseconds) = 0;
  // Asks for a timer tick of 1 ms; false when the platform cannot give it. Each raise that
  // succeeded is undone by one RestoreResolution.
  virtual bool RaiseResolution() = 0;
  virtual void RestoreResolution() noexcept = 0;

 protected:
  ~PumpPlatform() = default;
};

class MessagePump {
 public:
  // The precise timer is set timerMargin before the end and the rest is spun; by default
  // Windows' margin, which the models of a Windows thread share.
  explicit MessagePump(PumpPlatform& platform, Double timerMargin = kTimerMargin)
      : platform_(platform), timerMargin_(timerMargin) {}
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;

  // Brackets one hold; holds nest when host code plays a note inside one. EndHold undoes a
  // raised resolution and, at the end of the outermost hold, puts back a quit kept meanwhile.
  void BeginHold();
  void EndHold() noexcept;

  // One run of the event pump with secondsLeft still to hold.
  void RunOnce(Double secondsLeft);

  // The timer margin on Windows: its precise timer may end its wait this much late. Wine's timers
  // end about 0.3-0.4 ms late, rarely more than 1.5 ms.
  static constexpr Double kTimerMargin = 0.0006;
  // The system's timer tick when nobody raised it, and the raised one.
  static constexpr Double kDefaultTick = 0.015625;
  static constexpr Double kRaisedTick = 0.001;
  // A tick wait can end a little after its tick as well (the thread must still get its core).
  static constexpr Double kTickMargin = 0.0005;

 private:
  // The whole milliseconds a tick wait may take with `left` to go before the last stretch.
  Double TickWaitMilliseconds(Double left) const;

  PumpPlatform& platform_;
  Double timerMargin_;
  int depth_ = 0;
  // Within the hold: whether a raise was asked for, and whether it was given.
  bool raiseAsked_ = false;
  bool raised_ = false;
  bool quitKept_ = false;
  Long quitCode_ = 0;
};

}  // namespace corvanta
