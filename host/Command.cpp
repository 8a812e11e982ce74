// The corvanta command: the command's own options and the choice of command.
#include "host/Command.h"

#include <fluidsynth.h>

#include <ostream>
#include <vector>

#include "ground/Text.h"
#include "host/Commands.h"
#include "host/Help.h"
#include "host/Options.h"

namespace corvanta::host {
namespace {

// The bytes of an argument that is no text, as a user can read and find them.
std::string Escaped(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return shown;
}

// The FluidSynth the command was built with: asking the library would load it, which the
// commands that make no sound never do.
std::string VersionLine() {
  return std::string("corvanta ") + CORVANTA_VERSION + " (FluidSynth " FLUIDSYNTH_VERSION ")\n";
}

}  // namespace

int RunCommand(std::span<const std::string> arguments, Console& console) {
  if (arguments.empty()) return Usage(console, "", "needs a COMMAND");
  // Names and paths reach the control and the file system only as the text they were meant as.
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    if (!IsUtf8(arguments[k])) {
      return Usage(console, "",
                   "argument " + std::to_string(k + 1) + " (" + Escaped(arguments[k]) +
                       ") is not UTF-8 text");
    }
  }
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
