// A model of a Windows user-interface thread for the hold's event pump: a clock that moves only
// when the thread waits or reads it, a queue of messages that arrive at given times, and waits
// that end as real Windows ends them, which Wine does not show: a timeout on the system's timer
// tick (15.625 ms, or 1 ms once raised), a high-resolution timer a set time late, or no such
// timer at all.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "control/HostRuntime.h"
#include "control/MessagePump.h"

namespace corvanta::testing {

class HoldModel final : public PumpPlatform {
 public:
  struct Waits {
    const char* name;
    bool timer;        // CreateWaitableTimerExW with the high-resolution flag succeeds
    Double timerLate;  // how late such a timer ends its wait
    bool raise;        // timeBeginPeriod(1) is there and honoured
  };

  struct Message {
    Double at;
    bool quit = false;
    Long exitCode = 0;
    std::function<void()> handler;  // runs when dispatched; may post more
  };

  explicit HoldModel(Waits waits, Double start = 1000.0) : now(start), waits_(waits) {}

  // A message that arrives at a time (the quit of PostQuitMessage, or one for a window).
  void Post(Double at, std::function<void()> handler) { queue_.push_back({at, false, 0, handler}); }
  void PostQuitAt(Double at, Long exitCode) { queue_.push_back({at, true, exitCode, nullptr}); }

  Double Now() override {
    // Reading the clock takes a little time, so that a spin ends.
    now += kClockRead;
    return now;
  }

  Taken DispatchNext(Long& quitCode) override {
    ++dispatchCalls;
    ++asksSinceWait;
    // A quit comes out only once no other message is waiting, as on Windows.
    auto next = queue_.end();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->at > now) continue;
      if (next == queue_.end() || (next->quit && !it->quit) ||
          (next->quit == it->quit && it->at < next->at)) {
        next = it;
      }
    }
    if (next == queue_.end()) return Taken::Nothing;
    const Message message = *next;
    queue_.erase(next);
    if (message.quit) {
      quitCode = message.exitCode;
      return Taken::Quit;
    }
    ++dispatched;
    if (message.handler) message.handler();
    return Taken::Message;
  }

  void PostQuit(Long exitCode) override { reposted.push_back(exitCode); }

  bool HasPreciseTimer() override { return waits_.timer; }

  void WaitPrecise(Double seconds) override {
    if (!waits_.timer) throw std::logic_error("waited on a timer the thread does not have");
    ++preciseWaits;
    WakeAt(now + seconds + waits_.timerLate);
  }

  void WaitMilliseconds(Long milliseconds) override {
    ++tickWaits;
    if (milliseconds < 1) throw std::logic_error("a tick wait of under 1 ms");
    const Double tick = waits_.raise && raised > 0 ? 0.001 : 0.015625;
    // Ends on the first tick at or after the time it is due.
    WakeAt(std::ceil((now + milliseconds / 1000.0) / tick) * tick);
  }

  bool RaiseResolution() override {
    ++raiseCalls;
    if (!waits_.raise) return false;
    ++raised;
    return true;
  }
  void RestoreResolution() noexcept override { --raised; }

  Double now;
  int dispatchCalls = 0;
  int asksSinceWait = 0;  // calls of DispatchNext since the last wait ended
  int dispatched = 0;
  int preciseWaits = 0;
  int tickWaits = 0;
  int raiseCalls = 0;
  int raised = 0;     // raises not yet restored
  Double waited = 0;  // seconds spent in waits, the rest of a hold is spun
  std::vector<Long> reposted;

 private:
  static constexpr Double kClockRead = 1e-6;

  // A wait also ends when a message arrives, or at once when one is already waiting
  // (MWMO_INPUTAVAILABLE).
  void WakeAt(Double end) {
    for (const auto& m : queue_) end = std::min(end, std::max(m.at, now));
    const Double from = now;
    now = std::max(now, end);
    waited += now - from;
    asksSinceWait = 0;
  }

  Waits waits_;
  std::vector<Message> queue_;
};

// The host runtime the control sees, with the model as its thread and the hold's pump over it.
class HoldModelRuntime final : public HostRuntime {
 public:
  explicit HoldModelRuntime(HoldModel& model) : model_(model), pump_(model) {}
  void MessageBox(const String&, const String&, Long) override {}
  Double Now() override { return model_.Now(); }
  void DoEvents(Double secondsLeft) override {
    if (++passes > kMaxPasses) throw std::logic_error("the hold's pump ran without end");
    pump_.RunOnce(secondsLeft);
  }
  void BeginHold() override { pump_.BeginHold(); }
  void EndHold() noexcept override { pump_.EndHold(); }
  void SetExtentWidth(Single) override {}
  void SetExtentHeight(Single) override {}
  String UpperCase(const String& text) override { return AsciiUpperCase(text); }
  String LowerCase(const String& text) override { return AsciiLowerCase(text); }

  int passes = 0;
  static constexpr int kMaxPasses = 100000;

 private:
  HoldModel& model_;
  MessagePump pump_;
};

}  // namespace corvanta::testing
