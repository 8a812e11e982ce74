// The hold: the host's event pump run for a stretch of the runtime's clock, as PlayNote holds
// its note and the native host rests between notes.
#pragma once

#include "control/HostRuntime.h"

namespace corvanta {

// Runs the event pump until `seconds` have passed on the pump's clock, as one hold: bracketed
// by BeginHold and EndHold, the bracket closed however the hold ends. The time is measured from
// inside the bracket, and tested before each run of the pump, so a hold of 0 or less (or NaN)
// runs none. Whatever the pump throws ends the hold and goes on to the caller.
void HoldFor(HostPump& pump, Double seconds);

}  // namespace corvanta
