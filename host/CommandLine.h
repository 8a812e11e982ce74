// The corvanta command's command line, declared once through CLI11: its commands, each with its
// options, their values' types and ranges, the exclusions and the words that describe them. The
// parser, the help and the man page all read these declarations. Options go anywhere among the
// operands, "--" ends them, and a negative number is an operand.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/Command.h"

namespace CLI {
class App;
}

namespace corvanta::host {

// The options of play and run that choose the outputs and the synthesizer, as given.
struct OutputArguments {
  std::optional<std::string> wav;
  std::optional<std::string> midi;
  std::optional<std::string> soundFont;
  std::optional<double> gain;
  std::optional<int> sampleRate;
  std::optional<std::string> audioDriver;
  std::optional<std::string> port;
  bool quiet = false;
  bool verbose = false;
};

// What the command line asked for.
struct Arguments {
  // The command chosen; empty for none.
  std::string command;
  std::vector<std::string> operands;
  bool help = false;
  bool version = false;
  // play: literals, converted as the control's hosts convert them when the notes play.
  std::optional<std::string> instrument;
  std::optional<std::string> channel;
  std::optional<std::string> pan;
  std::optional<std::string> volume;
  // run
  bool keepGoing = false;
  OutputArguments outputs;
};

// play's channel and volume when not given, as literals the control's conversions take.
inline constexpr char kDefaultChannel[] = "0";
inline constexpr char kDefaultVolume[] = "100";

// The lowest and highest --sample-rate, and the highest --gain: FluidSynth's own ranges.
inline constexpr int kLowestSampleRate = 8000;
inline constexpr int kHighestSampleRate = 96000;
inline constexpr double kHighestGain = 10;
// With --midi the rate is also the file's ticks a second, whose 16-bit division takes half of
// it: so it is even and at most this.
inline constexpr int kHighestMidiSampleRate = 65534;

class CommandLine {
 public:
  CommandLine();
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Parses the arguments (without the program's name); the exit code of a usage error, after
  // saying so.
  std::optional<int> Parse(std::span<const std::string> arguments, Console& console);
  const Arguments& Parsed() const { return arguments_; }

  // The command as a whole, and each command's declaration, in the order of kCommandTexts.
  const CLI::App& Main() const { return *app_; }
  const CLI::App* Command(const std::string& name) const;

 private:
  void DeclareOutputs(CLI::App& command);

  Arguments arguments_;
  std::unique_ptr<CLI::App> app_;
};

// A usage error: the message and where to find help; returns kExitUsage.
int Usage(Console& console, const std::string& command, const std::string& message);

}  // namespace corvanta::host
