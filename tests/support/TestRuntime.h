// Test doubles of the runtime layer: a clock the test drives, an event pump that runs the
// test's callback, recorded message boxes and extents, and a list that fails on request.
#pragma once

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "catalogue/ListControl.h"
#include "control/HostRuntime.h"

namespace corvanta::testing {

class TestRuntime : public HostRuntime {
 public:
  struct Box {
    String text;
    String title;
    Long style;
  };

  void MessageBox(const String& text, const String& title, Long style) override;
  Double Now() override { return now; }
  // Counts the run, then runs onEvents; without one, advances the clock by step. A hold that
  // would never end fails the test instead of hanging it: past maxPumpRuns the pump throws.
  void DoEvents(Double secondsLeft) override;
  void SetExtentWidth(Single twips) override;
  void SetExtentHeight(Single twips) override;
  String UpperCase(const String& text) override {
    ++upperCaseCalls;
    return AsciiUpperCase(text);
  }
  String LowerCase(const String& text) override { return AsciiLowerCase(text); }

  Double now = 1000.0;
  Double step = 0.01;
  std::function<void(Double secondsLeft)> onEvents;
  int pumpRuns = 0;
  int maxPumpRuns = 100000;
  int upperCaseCalls = 0;
  std::vector<Box> boxes;
  // Extents set, in order: 'W' or 'H' and the value.
  std::vector<std::pair<char, Single>> extents;
  // When set, the extent refuses with this error.
  bool refuseWidth = false;
  bool refuseHeight = false;
};

// A String list whose Nth operation (counting every call from 1) throws failure.
class FailingList : public ListControl {
 public:
  explicit FailingList(int failAt = 0, RuntimeError failure = RuntimeError::OutOfMemory())
      : failAt_(failAt), failure_(std::move(failure)) {}

  void Clear() override;
  void AddItem(const String& item) override;
  Integer ListCount() const override;
  String List(Integer position) const override;

  void FailAt(int operation) {
    failAt_ = operation;
    operations_ = 0;
  }
  // Positions asked for by List(), in order.
  mutable std::vector<Integer> reads;
  const StringList& Items() const { return items_; }

 private:
  void Count() const;

  int failAt_;
  RuntimeError failure_;
  mutable int operations_ = 0;
  StringList items_;
};

}  // namespace corvanta::testing
