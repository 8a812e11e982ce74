// The corvanta command: the command's own options and the choice of command.
#include "host/Command.h"

#include <fluidsynth.h>

#include <ostream>

#include "ground/RuntimeError.h"
#include "ground/Text.h"
#include "host/CommandLine.h"
#include "host/Commands.h"
#include "host/Help.h"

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

void ReportRunTimeError(Console& console, const std::string& where, const RuntimeError& error) {
  console.err << where << ": run-time error " << error.Number() << ": "
              << ToUtf8(error.Description()) << "\n";
}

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
  CommandLine line;
  if (const auto exit = line.Parse(arguments, console)) return *exit;
  const Arguments& parsed = line.Parsed();
  const std::string& command = parsed.command;
  if (command.empty()) {
    console.out << (parsed.help ? MainHelp(true, VersionLine()) : VersionLine());
    return kExitOk;
  }
  if (parsed.help) {
    console.out << CommandHelp(line, command);
    return kExitOk;
  }
  if (command == "help") {
    if (parsed.operands.empty()) {
      console.out << MainHelp(false, VersionLine());
      return kExitOk;
    }
    const std::string& topic = parsed.operands[0];
    if (line.Command(topic) == nullptr)
      return Usage(console, "", "unknown command '" + topic + "'");
    console.out << CommandHelp(line, topic);
    return kExitOk;
  }
  if (command == "instruments") return Instruments(parsed, console);
  if (command == "note") return Note(parsed, console);
  if (command == "play") return Play(parsed, console);
  if (command == "ports") return Ports(parsed, console);
  return Run(parsed, console);
}

}  // namespace corvanta::host
