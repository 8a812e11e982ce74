// corvanta instruments: the catalogue, numbered as GetInstrument numbers it.
#include <iomanip>
#include <ostream>

#include "control/CorvantaCtrl.h"
#include "control/native/NativeRuntime.h"
#include "host/Commands.h"
#include "host/NullWinmm.h"

namespace corvanta::host {

// Prints the numbered instrument list of a control that is built for this one call on a port that
// plays nothing, so no sound device is opened.
int Instruments(const Arguments& arguments, Console& console) {
  if (!arguments.operands.empty()) return Usage(console, "instruments", "takes no operands");
  // The catalogue needs no synthesizer.
  NativeRuntime runtime(console.err);
  NullWinmm winmm;
  CorvantaCtrl control(runtime, winmm);
  try {
    control.Initialize();
    const Integer count = control.GetInstrumentCount();
    // Numbers run from 1 to count inclusive; a width of 3 keeps the names aligned up to 999.
    for (Integer index = 1; index <= count; ++index) {
      console.out << std::setw(3) << index << "  " << ToUtf8(control.GetInstrument(index)) << "\n";
    }
  } catch (const RuntimeError& e) {
    // Lines printed before the error stay in the output.
    ReportRunTimeError(console, "corvanta instruments", e);
    return kExitRunTimeError;
  }
  return kExitOk;
}

}  // namespace corvanta::host
