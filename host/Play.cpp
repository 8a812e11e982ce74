// corvanta play NOTE...: Initialize, then GetNote and PlayNote for each note given, with the
// warnings of what the control will make of them, before anything plays.
#include <cctype>
#include <functional>
#include <ostream>
#include <vector>

#include "catalogue/Catalogue.h"
#include "control/CorvantaCtrl.h"
#include "control/native/NativeRuntime.h"
#include "host/Commands.h"
#include "host/Help.h"
#include "host/NullWinmm.h"
#include "host/Options.h"
#include "host/Session.h"
#include "notes/NoteNames.h"

namespace corvanta::host {
namespace {

struct PlayedNote {
  bool rest = false;
  std::string name;
  std::string octave;
  Double seconds = 0.5;
};

// NAME OCTAVE[:SECONDS] or R[:SECONDS]; false with the fault in *error.
bool ParseNote(const std::string& token, PlayedNote& note, std::string* error) {
  std::string pitch = token;
  if (const auto colon = token.rfind(':'); colon != std::string::npos) {
    pitch = token.substr(0, colon);
    const std::string length = token.substr(colon + 1);
    const auto seconds = ParseNumber(length);
    if (!seconds) {
      *error = "the length of " + token + " must be a number of seconds";
      return false;
    }
    note.seconds = *seconds;
  }
  if (pitch == "R" || pitch == "r") {
    note.rest = true;
    return true;
  }
  std::size_t at = 1;
  while (at < pitch.size() && !std::isdigit(static_cast<unsigned char>(pitch[at])) &&
         !((pitch[at] == '-' || pitch[at] == '+') && at + 1 < pitch.size() &&
           std::isdigit(static_cast<unsigned char>(pitch[at + 1])))) {
    ++at;
  }
  if (pitch.empty() || at >= pitch.size()) {
    *error = "'" + token + "' is no note: write NAME OCTAVE[:SECONDS], as in C4:0.5, or R:0.5";
    return false;
  }
  note.name = pitch.substr(0, at);
  note.octave = pitch.substr(at);
  if (!ParseNumber(note.octave)) {
    *error = "'" + token + "' is no note: the octave must be a number";
    return false;
  }
  return true;
}

struct PlayArguments {
  std::optional<std::string> instrument;
  std::optional<std::string> channel;
  std::optional<std::string> pan;
  std::optional<std::string> volume;
  OutputArguments outputs;
};

// The warning for a value the control passes on beyond its MIDI range: the port drops the note
// or the synthesizer hears another message.
void WarnRange(Console& console, const std::string& what, long value, long high) {
  if (value >= 0 && value <= high) return;
  console.err << "corvanta: warning: " << what << " is outside 0.." << high
              << "; the control wraps it into another message or the synthesizer drops it\n";
}

// What the control will make of the instrument and the notes, by its own look-ups and the case
// mapping of the runtime that plays them.
void Warn(Console& console, const std::optional<std::string>& instrument, const Literal& channel,
          const Literal& volume, const std::vector<PlayedNote>& notes) {
  NativeRuntime runtime(console.err);
  if (instrument) {
    StringList catalogue;
    FillCatalogue(catalogue);
    const String name = FromUtf8(*instrument);
    // Program 0 is also what a name that matches none selects.
    const bool known = FindProgram(catalogue, runtime, name) != 0 ||
                       TextEqual(runtime.LowerCase(catalogue.List(0)), runtime.LowerCase(name));
    if (!known) {
      console.err << "corvanta: warning: \"" << *instrument
                  << "\" is not in the catalogue; the control selects program 0\n";
    }
  }
  NullWinmm winmm;
  CorvantaCtrl control(runtime, winmm);
  const auto warnRange = [&](const std::function<std::string(Integer)>& what,
                             const std::function<Integer()>& value, long high) {
    try {
      const Integer v = value();
      WarnRange(console, what(v), v, high);
    } catch (const RuntimeError&) {
      // A value beyond the Integer range is the run's own overflow error, not a warning.
    }
  };
  warnRange([&](Integer) { return "--channel " + channel.text; },
            [&] { return ToIntegerArgument(channel); }, 15);
  warnRange([&](Integer) { return "--volume " + volume.text; },
            [&] { return ToIntegerArgument(volume); }, 127);
  for (const auto& note : notes) {
    if (note.rest) continue;
    const String upper = runtime.UpperCase(FromUtf8(note.name));
    // Semitone 0 is also what a name that matches none counts as.
    if (SemitoneIndex(upper) == 0 && !TextEqual(upper, String(kNoteNames[0].name))) {
      console.err << "corvanta: warning: " << note.name
                  << " is no note name the control knows; it counts as C\n";
    }
    warnRange(
        [&](Integer pitch) {
          return note.name + note.octave + " (pitch " + std::to_string(pitch) + ")";
        },
        [&] {
          return control.GetNote(FromUtf8(note.name),
                                 ToIntegerArgument(Literal{false, note.octave}));
        },
        127);
  }
}

}  // namespace

int Play(std::span<const std::string> tokens, Console& console) {
  CommandLine line("play");
  PlayArguments arguments;
  line.Value("--instrument", arguments.instrument);
  line.Value("--channel", arguments.channel);
  line.Value("--pan", arguments.pan);
  line.Value("--volume", arguments.volume);
  AddOutputOptions(line, arguments.outputs);
  if (const auto exit = line.Parse(tokens, console)) return *exit;
  if (line.Help()) {
    console.out << kPlayHelp << kOutputHelp << "\n" << kOutputRules << kPlayExample;
    return kExitOk;
  }
  if (line.Operands().empty()) return Usage(console, "play", "needs at least one NOTE");
  std::vector<PlayedNote> notes;
  std::string error;
  for (const auto& token : line.Operands()) {
    PlayedNote note;
    if (!ParseNote(token, note, &error)) return Usage(console, "play", error);
    notes.push_back(note);
  }
  int exit = kExitOk;
  const auto channel =
      NumberOperand(console, "play", "--channel", arguments.channel.value_or("0"), &exit);
  if (!channel) return exit;
  const auto volume =
      NumberOperand(console, "play", "--volume", arguments.volume.value_or("100"), &exit);
  if (!volume) return exit;
  std::optional<Literal> pan;
  if (arguments.pan) {
    pan = NumberOperand(console, "play", "--pan", *arguments.pan, &exit);
    if (!pan) return exit;
  }
  OutputOptions outputs;
  if (const auto usage = ReadOutputOptions(arguments.outputs, console, "play", outputs)) {
    return *usage;
  }
  if (!outputs.quiet) Warn(console, arguments.instrument, *channel, *volume, notes);

  Session session(console, std::move(outputs));
  if (const auto stop = session.Begin(nullptr)) return *stop;
  return session.Perform([&] {
    std::string where = "corvanta play";
    try {
      CorvantaCtrl& control = session.Control();
      const Integer channelValue = ToIntegerArgument(*channel);
      const Integer volumeValue = ToIntegerArgument(*volume);
      control.Initialize();
      if (arguments.instrument)
        control.SetInstrument(channelValue, FromUtf8(*arguments.instrument));
      if (pan) control.SetPan(channelValue, ToLongArgument(*pan));
      for (const auto& note : notes) {
        where = "corvanta play: " + (note.rest ? std::string("R") : note.name + note.octave);
        if (note.rest) {
          session.Hold(note.seconds);
          continue;
        }
        const Integer octave = ToIntegerArgument(Literal{false, note.octave});
        const Integer pitch = control.GetNote(FromUtf8(note.name), octave);
        control.PlayNote(channelValue, pitch, note.seconds, volumeValue);
      }
    } catch (const RuntimeError& e) {
      session.ClearProgress();
      ReportRunTimeError(console, where, e);
      return false;
    }
    return true;
  });
}

}  // namespace corvanta::host
