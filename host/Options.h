// The command line of each command, parsed by CLI11: options anywhere among the operands, "--"
// ends them, a negative number is an operand. Also the options play and run share, which
// choose the outputs and the synthesizer, and the usage errors of all commands.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ground/RuntimeError.h"
#include "host/Command.h"
#include "host/Script.h"
#include "midi/native/FluidSynthWinmm.h"

namespace CLI {
class App;
}

namespace corvanta::host {

// One command's options and operands; the parser's own --help is replaced by the command's
// text.
class CommandLine {
 public:
  explicit CommandLine(std::string command);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // An option with a value ("--wav FILE" or "--wav=FILE"); given twice, the last counts.
  void Value(const std::string& name, std::optional<std::string>& target);
  // A flag; names are "--long" or "-s,--long".
  void Flag(const std::string& names, bool& target);

  // Parses tokens; the exit code of a usage error, after saying so.
  std::optional<int> Parse(std::span<const std::string> tokens, Console& console);

  bool Help() const { return help_; }
  const std::vector<std::string>& Operands() const { return operands_; }
  const std::string& Command() const { return command_; }

 private:
  std::string command_;
  std::unique_ptr<CLI::App> app_;
  std::vector<std::string> operands_;
  bool help_ = false;
};

// A usage error: the message and where to find help; returns kExitUsage.
int Usage(Console& console, const std::string& command, const std::string& message);

// A run-time error of the control, where it happened.
void ReportRunTimeError(Console& console, const std::string& where, const RuntimeError& error);

// A number operand or option value: one that is no number is a usage error (nullopt, after
// saying so, its exit code in *exit); one out of range is the control's overflow, later.
std::optional<Literal> NumberOperand(Console& console, const std::string& command,
                                     const std::string& what, const std::string& text, int* exit);

// Where the output goes and what plays it.
struct OutputOptions {
  std::optional<std::string> wav;
  std::optional<std::string> midi;
  std::string soundFont;
  // Where the SoundFont was named, for the message when it cannot be loaded.
  enum class From { Option, Variable, Default } soundFontFrom = From::Default;
  SynthOptions synth;
  // FluidSynth's audio driver for live playing; empty: its default.
  std::string audioDriver;
  // The MIDI port the control's messages go to, instead of the synthesizer's audio device.
  std::optional<std::string> port;
  bool quiet = false;
  bool verbose = false;
};

// The options of play and run as given, before they are checked.
struct OutputArguments {
  std::optional<std::string> wav;
  std::optional<std::string> midi;
  std::optional<std::string> soundFont;
  std::optional<std::string> gain;
  std::optional<std::string> sampleRate;
  std::optional<std::string> audioDriver;
  std::optional<std::string> port;
  bool quiet = false;
  bool verbose = false;
};

void AddOutputOptions(CommandLine& line, OutputArguments& arguments);

// Checks the values and picks the SoundFont; the exit code of a usage error.
std::optional<int> ReadOutputOptions(const OutputArguments& arguments, Console& console,
                                     const std::string& command, OutputOptions& options);

}  // namespace corvanta::host
