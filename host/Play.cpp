// corvanta play NOTE...: Initialize, then GetNote and PlayNote for each note given, with the
// warnings of what the control will make of them, before anything plays.
#include <cctype>
#include <functional>
#include <ostream>
#include <vector>

#include "control/CorvantaCtrl.h"
#include "control/native/NativeRuntime.h"
#include "host/Commands.h"
#include "host/NullWinmm.h"
#include "host/Options.h"
#include "host/Session.h"
#include "host/Warnings.h"

namespace corvanta::host {
namespace {

// Each argument is split into a PlayedNote and the options are turned into numbers; only when all
// of them parse does a Session begin and play the list in order through its control. Usage faults
// therefore end the command before a session exists, while a RuntimeError from the control or a
// conversion ends the performance partway. Octaves stay text after parsing, because Warn and Play
// each convert them under their own handling of overflow. Warn looks up its pitches on a control
// of its own, not on the session's.
struct PlayedNote {
  bool rest = false;
  std::string name;
  std::string octave;
  Double seconds = 0.5;
};

// NAME OCTAVE[:SECONDS] or R[:SECONDS]; false with the fault in *error.
bool ParseNote(const std::string& token, PlayedNote& note, std::string* error) {
  // The text after the last colon is the length and is read first, so a rest takes one as well:
  // R:2 holds for two seconds, while a token with no colon keeps the default of 0.5.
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
  // The search for the octave starts at the second character, so the name is never empty. A sign
  // starts the octave only when a digit follows it: C-1 splits into C and -1, C#4 into C# and 4,
  // and C- has no octave and is refused.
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

// What the control will make of the instrument, the values and the notes, before anything plays.
void Warn(Console& console, const std::optional<std::string>& instrument, const Literal& channel,
          const Literal& volume, const std::optional<Literal>& pan,
          const std::vector<PlayedNote>& notes) {
  CallWarnings warnings(console.err);
  std::vector<std::optional<std::string>> found;
  if (instrument) found.push_back(warnings.Instrument(*instrument));
  // The value arrives as a function so that its conversion runs inside the try. A conversion that
  // throws adds no warning, and the remaining checks still run.
  const auto range = [&](const std::string& what, const std::function<long()>& value, long high) {
    try {
      const long v = value();
      found.push_back(CallWarnings::Range(what, v, high));
    } catch (const RuntimeError&) {
      // A value beyond the Integer range is the run's own overflow error, not a warning.
    }
  };
  range(
      "--channel " + channel.text, [&] { return ToIntegerArgument(channel); },
      *CallWarnings::MidiHigh(u"Channel"));
  range(
      "--volume " + volume.text, [&] { return ToIntegerArgument(volume); },
      *CallWarnings::MidiHigh(u"Volume"));
  if (pan) {
    range(
        "--pan " + pan->text, [&] { return ToLongArgument(*pan); },
        *CallWarnings::MidiHigh(u"Panning"));
  }
  NativeRuntime runtime(console.err);
  NullWinmm winmm;
  CorvantaCtrl control(runtime, winmm);
  for (const auto& note : notes) {
    if (note.rest) continue;
    found.push_back(warnings.NoteName(note.name));
    try {
      // Either the octave's conversion or GetNote may throw; only this note's range check is then
      // dropped, since the result of the name check is already in the list.
      const Integer pitch =
          control.GetNote(FromUtf8(note.name), ToIntegerArgument(Literal{false, note.octave}));
      found.push_back(
          CallWarnings::Range(note.name + note.octave + " (pitch " + std::to_string(pitch) + ")",
                              pitch, *CallWarnings::MidiHigh(u"Pitch")));
    } catch (const RuntimeError&) {
      // An octave or pitch beyond the Integer range is the run's own overflow error.
    }
  }
  for (const auto& warning : found) {
    if (warning) console.err << "corvanta: warning: " << *warning << "\n";
  }
}

}  // namespace

int Play(const Arguments& arguments, Console& console) {
  if (arguments.operands.empty()) return Usage(console, "play", "needs at least one NOTE");
  std::vector<PlayedNote> notes;
  std::string error;
  for (const auto& token : arguments.operands) {
    PlayedNote note;
    if (!ParseNote(token, note, &error)) return Usage(console, "play", error);
    notes.push_back(note);
  }
  int exit = kExitOk;
  const auto channel = NumberOperand(console, "play", "--channel",
                                     arguments.channel.value_or(kDefaultChannel), &exit);
  if (!channel) return exit;
  const auto volume =
      NumberOperand(console, "play", "--volume", arguments.volume.value_or(kDefaultVolume), &exit);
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
  // Has to come before the session is built, because outputs is moved into it.
  if (!outputs.quiet) Warn(console, arguments.instrument, *channel, *volume, pan, notes);

  Session session(console, std::move(outputs));
  if (const auto stop = session.Begin(nullptr)) return *stop;
  return session.Perform([&] {
    std::string where = "corvanta play";
    try {
      CorvantaCtrl& control = session.Control();
      // Converted inside the try and ahead of Initialize: a channel or volume too large for an
      // Integer is reported under the plain "corvanta play", before the control is initialized.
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
        // An octave out of range surfaces only when its turn comes, after the earlier notes were
        // played; where already names this note for the report.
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
