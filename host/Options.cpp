// The command lines, through CLI11, and the checks of the shared options.
#include "host/Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <ostream>

#include "ground/Text.h"
#include "host/SoundCommands.h"

namespace corvanta::host {

CommandLine::CommandLine(std::string command)
    : command_(std::move(command)), app_(std::make_unique<CLI::App>("", command_)) {
  // Each command prints a help text of its own; an unknown option is reported in our words.
  app_->set_help_flag();
  app_->add_flag("-h,--help", help_);
  app_->allow_extras();
  app_->add_option("operands", operands_);
}

CommandLine::~CommandLine() = default;

void CommandLine::Value(const std::string& name, std::optional<std::string>& target) {
  app_->add_option_function<std::string>(name, [&target](const std::string& v) { target = v; })
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void CommandLine::Flag(const std::string& names, bool& target) { app_->add_flag(names, target); }

std::optional<int> CommandLine::Parse(std::span<const std::string> tokens, Console& console) {
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(tokens.rbegin(), tokens.rend());
  try {
    app_->parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    // "--wav: 1 required TEXT missing": the option's name comes first.
    const std::string what = e.what();
    return Usage(console, command_, what.substr(0, what.find(':')) + " needs a value");
  } catch (const CLI::ParseError& e) {
    return Usage(console, command_, e.what());
  }
  if (help_) return std::nullopt;
  // With the operands collected, all that remains are options of no command.
  if (const auto extras = app_->remaining(); !extras.empty()) {
    return Usage(console, command_, "unknown option " + extras.front());
  }
  return std::nullopt;
}

int Usage(Console& console, const std::string& command, const std::string& message) {
  const std::string name = command.empty() ? "corvanta" : "corvanta " + command;
  console.err << name << ": " << message << "\nTry '" << name << " --help'.\n";
  return kExitUsage;
}

void ReportRunTimeError(Console& console, const std::string& where, const RuntimeError& error) {
  console.err << where << ": run-time error " << error.Number() << ": "
              << ToUtf8(error.Description()) << "\n";
}

std::optional<Literal> NumberOperand(Console& console, const std::string& command,
                                     const std::string& what, const std::string& text, int* exit) {
  if (!ParseNumber(text)) {
    *exit = Usage(console, command, what + " must be a number, not '" + text + "'");
    return std::nullopt;
  }
  return Literal{false, text};
}

void AddOutputOptions(CommandLine& line, OutputArguments& arguments) {
  line.Value("--wav", arguments.wav);
  line.Value("--midi", arguments.midi);
  line.Value("--soundfont", arguments.soundFont);
  line.Value("--gain", arguments.gain);
  line.Value("--sample-rate", arguments.sampleRate);
  line.Value("--audio-driver", arguments.audioDriver);
  line.Value("--port", arguments.port);
  line.Flag("-q,--quiet", arguments.quiet);
  line.Flag("-v,--verbose", arguments.verbose);
}

std::optional<int> ReadOutputOptions(const OutputArguments& arguments, Console& console,
                                     const std::string& command, OutputOptions& options) {
  options.wav = arguments.wav;
  options.midi = arguments.midi;
  options.port = arguments.port;
  if (arguments.soundFont) {
    options.soundFont = *arguments.soundFont;
    options.soundFontFrom = OutputOptions::From::Option;
  } else if (console.soundFontVariable && !console.soundFontVariable->empty()) {
    options.soundFont = *console.soundFontVariable;
    options.soundFontFrom = OutputOptions::From::Variable;
  } else {
    options.soundFont = console.defaultSoundFont.value_or(kDefaultSoundFont);
  }
  options.quiet = arguments.quiet;
  options.verbose = arguments.verbose;
  if (options.quiet && options.verbose) {
    return Usage(console, command, "--quiet and --verbose exclude each other");
  }
  // FluidSynth's own ranges for the two settings.
  if (arguments.gain) {
    const auto gain = ParseNumber(*arguments.gain);
    if (!gain || !(*gain >= 0 && *gain <= 10)) {
      return Usage(console, command,
                   "--gain must be a number from 0 to 10, not '" + *arguments.gain + "'");
    }
    options.synth.gain = *gain;
  }
  if (arguments.sampleRate) {
    const auto rate = ParseNumber(*arguments.sampleRate);
    if (!rate || *rate != std::floor(*rate) || !(*rate >= 8000 && *rate <= 96000)) {
      return Usage(console, command,
                   "--sample-rate must be a whole number of Hz from 8000 to 96000, not '" +
                       *arguments.sampleRate + "'");
    }
    options.synth.sampleRate = static_cast<int>(*rate);
  }
  options.synth.soundFont = options.soundFont;
  const std::optional<std::string> driver =
      arguments.audioDriver ? arguments.audioDriver : console.audioDriverVariable;
  if (driver && !driver->empty()) {
    const auto drivers = AudioDrivers();
    if (std::find(drivers.begin(), drivers.end(), *driver) == drivers.end()) {
      std::string names;
      for (const auto& name : drivers) names += (names.empty() ? "" : ", ") + name;
      return Usage(console, command,
                   (arguments.audioDriver ? "--audio-driver " : "CORVANTA_AUDIO_DRIVER ") +
                       *driver + " is no audio driver of FluidSynth's here; there are " + names);
    }
    options.audioDriver = *driver;
  }
  return std::nullopt;
}

}  // namespace corvanta::host
