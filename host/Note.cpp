// corvanta note NAME OCTAVE: GetNote.
#include <ostream>

#include "control/CorvantaCtrl.h"
#include "control/native/NativeRuntime.h"
#include "host/Commands.h"
#include "host/NullWinmm.h"
#include "host/Options.h"

namespace corvanta::host {

// Prints the number the control gives for a note name and octave. A malformed octave is a usage
// error before any control is built; what the control then rejects is a run-time error.
int Note(const Arguments& arguments, Console& console) {
  const auto& operands = arguments.operands;
  if (operands.size() != 2) return Usage(console, "note", "needs NAME and OCTAVE");
  int exit = kExitOk;
  const auto octave = NumberOperand(console, "note", "OCTAVE", operands[1], &exit);
  if (!octave) return exit;
  NativeRuntime runtime(console.err);
  NullWinmm winmm;
  CorvantaCtrl control(runtime, winmm);
  try {
    const String name = FromUtf8(operands[0]);
    // Converted inside the try, so that a RuntimeError from an octave that parses but does not fit
    // is reported too.
    const Integer octaveValue = ToIntegerArgument(*octave);
    console.out << control.GetNote(name, octaveValue) << "\n";
  } catch (const RuntimeError& e) {
    ReportRunTimeError(console, "corvanta note", e);
    return kExitRunTimeError;
  }
  return kExitOk;
}

}  // namespace corvanta::host
