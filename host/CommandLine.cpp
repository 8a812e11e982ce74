// The declarations of the command line and the usage errors in the command's words.
#include "host/CommandLine.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <functional>
#include <ostream>

#include "host/Help.h"
#include "host/Script.h"
#include "host/Warnings.h"
#include "midi/native/LiveAudio.h"
#include "midi/native/SynthLoader.h"

namespace corvanta::host {
namespace {

// std::to_string gives six decimals, so 10 arrives as "10.000000", loses its zeros to become "10."
// and then its dot. The decimal point stops the search, so 0 ends as "0" and not as an empty text.
std::string Number(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// A validator in the command's words: check gives the fault, empty for a value that is right.
CLI::Validator Checked(const std::function<std::string(const std::string&)>& check) {
  // The description is left empty because CLI11 adds a validator's description to the option's
  // type name, which the help prints after the option.
  return CLI::Validator([check](std::string& value) { return check(value); }, "");
}

// A number literal, converted later as the control's hosts convert it (one beyond the range of
// its parameter is the control's overflow, at the call).
CLI::Validator NumberLiteral() {
  return Checked([](const std::string& value) -> std::string {
    if (ParseNumber(value)) return {};
    return "must be a number, not '" + value + "'";
  });
}

// Both bounds are allowed, and a NaN fails the comparisons. The arguments are captured by value
// because the validator runs after this call has returned. A unit brings its own leading space: a
// rate of 44100.5 gives "must be a whole number of Hz from 8000 to 96000, not '44100.5'".
CLI::Validator NumberFrom(double low, double high, bool whole, const std::string& unit) {
  return Checked([=](const std::string& value) -> std::string {
    const auto number = ParseNumber(value);
    if (number && (!whole || *number == std::floor(*number)) && *number >= low && *number <= high) {
      return {};
    }
    return std::string("must be a ") + (whole ? "whole " : "") + "number" + unit + " from " +
           Number(low) + " to " + Number(high) + ", not '" + value + "'";
  });
}

// The match is exact, letter case included. The fault starts with the value because the option's
// name is put before it: "--audio-driver foo is no live audio driver; there are ...".
CLI::Validator LiveDriver() {
  return Checked([](const std::string& value) -> std::string {
    for (const auto driver : kLiveDrivers) {
      if (driver == value) return {};
    }
    std::string names;
    for (const auto driver : kLiveDrivers)
      names += (names.empty() ? "" : ", ") + std::string(driver);
    return value + " is no live audio driver; there are " + names;
  });
}

// An option whose value is kept as given; the last of several counts.
CLI::Option* Text(CLI::App& command, const std::string& names, std::optional<std::string>& target,
                  const std::string& value, const std::string& description) {
  // The callback holds a reference to target, so target must outlive the app: the ones passed here
  // are members of arguments_, which is declared before app_ and so destroyed after it. Without
  // TakeLast, CLI11 would refuse a repeated option.
  return command
      .add_option_function<std::string>(
          names, [&target](const std::string& v) { target = v; }, description)
      ->type_name(value)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

}  // namespace

CommandLine::CommandLine() : app_(std::make_unique<CLI::App>("", "corvanta")) {
  CLI::App& app = *app_;
  // Takes away CLI11's own help flag, which would end the parse with an exception. The flag
  // declared next only sets a bool, and RunCommand prints the help.
  app.set_help_flag();
  app.add_flag("-h,--help", arguments_.help, "the commands, the exit codes and the outputs' rules");
  app.add_flag("--version", arguments_.version, "the version, and FluidSynth's");
  // A command that is none, and an option of none, are reported in the command's words.
  app.allow_extras();
  // One command a line: after it, a word that names another command is an operand.
  app.require_subcommand(0, 1);
  for (const CommandText& text : kCommandTexts) {
    CLI::App& command = *app.add_subcommand(text.name, text.summary);
    command.set_help_flag();
    command.add_flag("-h,--help", arguments_.help, "this help")->group("");
    command.allow_extras();
    // Operands collected here stay out of the extras, where Parse looks for unknown options. The
    // empty group hides this entry from the help and the man page.
    command.add_option("operands", arguments_.operands)->group("");
    const std::string name = text.name;
    if (name == "play") {
      Text(command, "--instrument", arguments_.instrument, "NAME",
           "SetInstrument first, with a catalogue name such as \"Violin\"");
      // The range is only told, not enforced: the check accepts any number literal, so 99 passes
      // here.
      Text(command, "--channel", arguments_.channel, "N",
           "the MIDI channel of every call, 0 to " +
               std::to_string(*CallWarnings::MidiHigh(u"Channel")) + " (default " +
               kDefaultChannel + ")")
          ->check(NumberLiteral());
      Text(command, "--pan", arguments_.pan, "N", "SetPan first: 0 left, 64 centre, 127 right")
          ->check(NumberLiteral());
      Text(command, "--volume", arguments_.volume, "N",
           "the notes' velocity, 0 to " + std::to_string(*CallWarnings::MidiHigh(u"Volume")) +
               " (default " + kDefaultVolume + ")")
          ->check(NumberLiteral());
    }
    if (name == "run") {
      command.add_flag("--keep-going", arguments_.keepGoing,
                       "go on after a run-time error (the exit code is still 1)");
    }
    if (text.outputs) DeclareOutputs(command);
  }
}

// Defined here because the header only declares CLI::App, and unique_ptr needs the complete type
// to delete it.
CommandLine::~CommandLine() = default;

void CommandLine::DeclareOutputs(CLI::App& command) {
  OutputArguments& o = arguments_.outputs;
  const SynthOptions synth;
  // Must be the same text as kOutputGroup in Help.cpp, which finds these options by their group's
  // name.
  const std::string group = "Outputs and synthesizer";
  Text(command, "--wav", o.wav, "FILE",
       "render to a 16-bit stereo WAV file instead of playing; - is standard output (everything "
       "else then goes to standard error)")
      ->group(group);
  Text(command, "--midi", o.midi, "FILE",
       "also write the performance as a Standard MIDI File, one tick a sample (- as for --wav)")
      ->group(group);
  Text(command, "--soundfont", o.soundFont, "FILE",
       std::string("the General MIDI SoundFont to play with (default $CORVANTA_SOUNDFONT, else ") +
           kDefaultSoundFont + ")")
      ->group(group);
  // ParseNumber's result can be dereferenced untested: CLI11 runs the check before the callback,
  // and NumberFrom has refused what is no number.
  command
      .add_option_function<std::string>(
          "--gain", [&o](const std::string& v) { o.gain = *ParseNumber(v); },
          "the synthesizer's gain, 0 to " + Number(kHighestGain) + " (default " +
              Number(synth.gain) + ")")
      ->type_name("G")
      ->check(NumberFrom(0, kHighestGain, false, ""))
      ->group(group);
  // The check lets only whole numbers from 8000 to 96000 through, so the cast to int drops
  // nothing. The --midi limit depends on another option and is not part of this check.
  command
      .add_option_function<std::string>(
          "--sample-rate",
          [&o](const std::string& v) { o.sampleRate = static_cast<int>(*ParseNumber(v)); },
          std::to_string(kLowestSampleRate) + " to " + std::to_string(kHighestSampleRate) +
              " (default " + std::to_string(synth.sampleRate) + "); even and at most " +
              std::to_string(kHighestMidiSampleRate) +
              " with --midi; live, the device's own rate where it sets "
              "one (JACK's)")
      ->type_name("HZ")
      ->check(NumberFrom(kLowestSampleRate, kHighestSampleRate, true, " of Hz"))
      ->group(group);
  std::string drivers;
  for (const auto driver : kLiveDrivers)
    drivers += (drivers.empty() ? "" : ", ") + std::string(driver);
  Text(command, "--audio-driver", o.audioDriver, "NAME",
       "live, FluidSynth's audio driver: " + drivers +
           " (default $CORVANTA_AUDIO_DRIVER, else FluidSynth's own choice)")
      ->check(LiveDriver())
      ->group(group);
  Text(command, "--port", o.port, "NAME",
       "send the control's messages to that MIDI port as they happen, instead of playing them: "
       "its name, ALSA's CLIENT:PORT numbers or a part of its name that one port has (see "
       "corvanta ports); with --wav or --midi the files are rendered as well, in time with the "
       "port")
      ->group(group);
  auto* quiet = command
                    .add_flag("-q,--quiet", o.quiet,
                              "print results and errors only: no "
                              "warnings, no progress, no \"wrote\" lines")
                    ->group(group);
  auto* verbose = command
                      .add_flag("-v,--verbose", o.verbose,
                                "also print the SoundFont, the settings and the "
                                "render speed")
                      ->group(group);
  quiet->excludes(verbose);
}

// The filter that accepts all makes CLI11 list the declared commands; without it, only those met
// in a parse would come back, and Parse asks before parsing. Null means no such command.
const CLI::App* CommandLine::Command(const std::string& name) const {
  for (const CLI::App* command : app_->get_subcommands([](const CLI::App*) { return true; })) {
    if (command->get_name() == name) return command;
  }
  return nullptr;
}

std::optional<int> CommandLine::Parse(std::span<const std::string> arguments, Console& console) {
  // The command is looked for in first place only, and before CLI11 runs, so that a failed parse
  // can still be reported under the command's name.
  const std::string command =
      !arguments.empty() && Command(arguments[0]) != nullptr ? arguments[0] : "";
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  // The special errors derive from ParseError, so its handler has to stay last.
  try {
    app_->parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    // "--wav: 1 required TEXT missing": the option's name comes first.
    const std::string what = e.what();
    return Usage(console, command, what.substr(0, what.find(':')) + " needs a value");
  } catch (const CLI::ValidationError& e) {
    // "--gain: must be ...": the option's name, then the fault in the command's words.
    std::string what = e.what();
    // Only the colon goes and the space stays: "--gain: must be a number" becomes "--gain must be
    // a number".
    if (const auto colon = what.find(": "); colon != std::string::npos) what.erase(colon, 1);
    return Usage(console, command, what);
  } catch (const CLI::ExcludesError& e) {
    // "--quiet excludes --verbose".
    std::string what = e.what();
    if (const auto at = what.find(" excludes "); at != std::string::npos) {
      // 10 is the length of " excludes ", so the user reads "--quiet and --verbose exclude each
      // other".
      what = what.substr(0, at) + " and " + what.substr(at + 10) + " exclude each other";
    }
    return Usage(console, command, what);
  } catch (const CLI::ParseError& e) {
    return Usage(console, command, e.what());
  }
  arguments_.command = command;
  // Returns ahead of the extras, so "corvanta --help xyz" shows the help and not an unknown
  // command.
  if (arguments_.help && command.empty()) return std::nullopt;
  const CLI::App* chosen = command.empty() ? nullptr : Command(command);
  // With the operands collected, all that remains are options of no command.
  if (chosen != nullptr && !arguments_.help) {
    if (const auto extras = chosen->remaining(); !extras.empty()) {
      return Usage(console, command, "unknown option " + extras.front());
    }
  }
  // The first word left over decides: "plya C4" reports the unknown command 'plya'. This must come
  // before the test for a missing command, which would hide the misspelt word.
  if (const auto extras = app_->remaining(); !extras.empty() && chosen == nullptr) {
    const std::string& first = extras.front();
    return Usage(
        console, "",
        first.rfind('-', 0) == 0 ? "unknown option " + first : "unknown command '" + first + "'");
  }
  if (chosen == nullptr && !arguments_.version) return Usage(console, "", "needs a COMMAND");
  return std::nullopt;
}

// An empty command names the program alone, as in "corvanta: needs a COMMAND", and the hint then
// points to the main help.
int Usage(Console& console, const std::string& command, const std::string& message) {
  const std::string name = command.empty() ? "corvanta" : "corvanta " + command;
  console.err << name << ": " << message << "\nTry '" << name << " --help'.\n";
  return kExitUsage;
}

}  // namespace corvanta::host
