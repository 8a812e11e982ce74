// The native runtime layer.
#include "control/native/NativeRuntime.h"

#include <iostream>

namespace corvanta {

NativeRuntime::NativeRuntime() : NativeRuntime(std::cerr) {}

// The pump works on queue_, which the class declares before pump_ so that it is constructed first.
NativeRuntime::NativeRuntime(std::ostream& messageStream)
    : ConsoleRuntime(messageStream), pump_(queue_, kSpinMargin) {}

Double NativeRuntime::Now() { return queue_.Now(); }

void NativeRuntime::DoEvents(Double secondsLeft) { pump_.RunOnce(secondsLeft); }

// A delay of 0 makes the task due at once, yet it runs only when the pump dispatches it.
void NativeRuntime::Post(std::function<void()> task) { queue_.Post(0, std::move(task)); }

void NativeRuntime::PostDelayed(Double delaySeconds, std::function<void()> task) {
  queue_.Post(delaySeconds, std::move(task));
}

}  // namespace corvanta
