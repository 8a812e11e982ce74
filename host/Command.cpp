// The corvanta command: the command's own options and the choice of command.
#include "host/Command.h"

#include <fluidsynth.h>

#include <ostream>
#include <vector>

#include "host/Commands.h"
#include "host/Help.h"
#include "host/Options.h"

namespace corvanta::host {
namespace {

std::string VersionLine() {
  return std::string("corvanta ") + CORVANTA_VERSION + " (FluidSynth " + fluid_version_str() +
         ")\n";
}

}  // namespace

int RunCommand(std::span<const std::string> arguments, Console& console) {
  if (arguments.empty()) return Usage(console, "", "needs a COMMAND");
  const std::string& command = arguments[0];
  const auto rest = arguments.subspan(1);
  if (command == "-h" || command == "--help") {
    console.out << kMainHelp << "\n" << kOutputRules << "\n" << VersionLine();
    return kExitOk;
  }
  if (command == "--version") {
    console.out << VersionLine();
    return kExitOk;
  }
  if (command == "help") {
    if (rest.empty()) {
      console.out << kMainHelp;
      return kExitOk;
    }
    return RunCommand(std::vector<std::string>{rest[0], "--help"}, console);
  }
  if (command == "instruments") return Instruments(rest, console);
  if (command == "note") return Note(rest, console);
  if (command == "play") return Play(rest, console);
  if (command == "ports") return Ports(rest, console);
  if (command == "run") return Run(rest, console);
  return Usage(console, "", "unknown command '" + command + "'");
}

}  // namespace corvanta::host
