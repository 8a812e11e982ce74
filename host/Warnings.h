// The command's warnings of what the control will make of a call that a user would not expect:
// an instrument not in the catalogue, a note name it does not know, a channel or data value
// outside its MIDI range, a message sent while the MIDI output is closed. play and run warn
// from the same look-ups, with the case mapping of the runtime that plays.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/native/ConsoleRuntime.h"
#include "host/Script.h"

namespace corvanta::host {

class CallWarnings {
 public:
  explicit CallWarnings(std::ostream& err);

  // "\"Kazoo\" is not in the catalogue; ...", or nothing for a name the control finds.
  std::optional<std::string> Instrument(const std::string& name);
  // "H is no note name the control knows; ...", or nothing for a name it knows.
  std::optional<std::string> NoteName(const std::string& name);
  // The warning for a value beyond 0..high, which the control passes on as it stands.
  static std::optional<std::string> Range(const std::string& what, long value, long high);
  // The highest value of a parameter that goes into a MIDI message (Channel 15, Pitch, Volume
  // and Panning 127); nothing for the others.
  static std::optional<long> MidiHigh(std::u16string_view parameter);

  // The warnings of one statement of a script, each naming the parameter and its value. A value
  // that will not convert is the call's own run-time error later, and is not warned of.
  std::vector<std::string> Of(const Statement& statement);

 private:
  ConsoleRuntime runtime_;
};

// Whether the method sends a MIDI message (which the control drops while its output is closed).
bool SendsMessages(std::u16string_view method);

// The line of a script's first call that sends a message while the output is closed (before any
// Initialize, or after DeActivate), with its warning; nothing when every such call has it open.
struct ClosedOutputCall {
  int line;
  std::string warning;
};
std::optional<ClosedOutputCall> FirstCallWithOutputClosed(const Script& script);

// The warning for such a call: before any Initialize, after DeActivate, or with an output that
// did not open.
enum class ClosedBy { NoInitialize, DeActivate, FailedOpen };
std::string ClosedOutputWarning(const std::string& method, ClosedBy why);

}  // namespace corvanta::host
