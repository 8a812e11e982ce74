// The runtime test doubles.
#include "support/TestRuntime.h"

namespace corvanta::testing {

void TestRuntime::MessageBox(const String& text, const String& title, Long style) {
  boxes.push_back({text, title, style});
}

void TestRuntime::DoEvents(Double secondsLeft) {
  // Exactly maxPumpRuns runs pass and the next one throws. A logic_error is no RuntimeError, so
  // RaisesError reports it as foreign.
  if (++pumpRuns > maxPumpRuns) throw std::logic_error("the event pump ran without end");
  // A callback replaces the step, so it must move the clock itself if time is to pass.
  if (onEvents) {
    onEvents(secondsLeft);
  } else {
    now += step;
  }
}

void TestRuntime::SetExtentWidth(Single twips) {
  // Refusing comes before recording, so extents holds accepted values only.
  if (refuseWidth) throw RuntimeError(380, u"Invalid property value");
  extents.emplace_back('W', twips);
}

void TestRuntime::SetExtentHeight(Single twips) {
  if (refuseHeight) throw RuntimeError(380, u"Invalid property value");
  extents.emplace_back('H', twips);
}

// Equality makes the failure happen once; later operations succeed until FailAt restarts the
// count. A failAt of 0 matches none, as counting starts at 1.
void FailingList::Count() const {
  if (++operations_ == failAt_) throw failure_;
}

void FailingList::Clear() {
  // Counting first leaves the items untouched when this operation fails.
  Count();
  items_.Clear();
}

void FailingList::AddItem(const String& item) {
  Count();
  items_.AddItem(item);
}

Integer FailingList::ListCount() const {
  Count();
  return items_.ListCount();
}

String FailingList::List(Integer position) const {
  Count();
  // A read that fails in Count is not recorded.
  reads.push_back(position);
  return items_.List(position);
}

}  // namespace corvanta::testing
