// The corvanta command's subcommands.
#include "host/Command.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

#include "catalogue/Catalogue.h"
#include "control/CorvantaCtrl.h"
#include "control/native/NativeRuntime.h"
#include "control/native/OfflineRuntime.h"
#include "host/Script.h"
#include "midi/RecordingWinmm.h"
#include "midi/native/FluidSynthWinmm.h"
#include "notes/NoteNames.h"

namespace corvanta::host {
namespace {

constexpr char kMainHelp[] =
    R"(Usage: corvanta COMMAND [OPTIONS] ...

Drives the Corvanta control on Linux, with FluidSynth and a General MIDI SoundFont as the
MIDI mapper. Output goes to the audio device, or with --wav/--midi to files, rendered as
fast as the machine can.

Commands:
  instruments     list the instrument catalogue, numbered as GetInstrument numbers it
  note            the note number of a note name and an octave (GetNote)
  play            play notes given on the command line
  run             run a script of method calls, one a line

Run 'corvanta COMMAND --help' for a command's options.
The SoundFont is --soundfont FILE, else $CORVANTA_SOUNDFONT, else
/usr/share/sounds/sf2/default-GM.sf2.
Exit codes: 0 done, 1 a run-time error, 2 a usage error.
)";

constexpr char kInstrumentsHelp[] =
    R"(Usage: corvanta instruments

Prints the control's instrument catalogue after Initialize, numbered 1 to 128 as
GetInstrument numbers it; program number = number - 1. Needs no SoundFont.
)";

constexpr char kNoteHelp[] =
    R"(Usage: corvanta note NAME OCTAVE

Prints GetNote(NAME, OCTAVE): 12 * (OCTAVE + 1) + the semitone of NAME, so "A" 4 is 69.
Names, in any letter case: C C# CIS DES D D# DIS ES E FES F F# FIS GES G G# GIS AS
A A# AIS BES B CES. A name the control does not know counts as C.
Example: corvanta note CIS 4
)";

constexpr char kPlayHelp[] =
    R"(Usage: corvanta play [OPTIONS] NOTE...

Initialize, then GetNote and PlayNote for each NOTE, one after the other.
A NOTE is NAME OCTAVE[:SECONDS], for instance C4:0.5, CIS4:0.25, Bes3, C-1:1;
R:SECONDS is a rest. SECONDS defaults to 0.5.

Options:
  --instrument NAME   SetInstrument first, with a catalogue name such as "Violin"
  --channel N         MIDI channel for every call (default 0)
  --pan N             SetPan first (0 left, 64 centre, 127 right)
  --volume N          note-on velocity (default 100)
  --wav FILE          render to a 16-bit stereo 44.1 kHz WAV file instead of playing
  --midi FILE         also write the performance as a Standard MIDI File
  --soundfont FILE    the General MIDI SoundFont to play with
Example: corvanta play --instrument Flute --wav tune.wav E4:0.25 D4:0.25 C4:0.5
)";

constexpr char kRunHelp[] =
    R"(Usage: corvanta run [OPTIONS] SCRIPT

Runs SCRIPT, a file of the control's method calls, one a line, as a script host writes
them; the script calls Initialize itself:

  ' a comment
  Initialize
  SetInstrument 0, "Violin"
  SetPan 0, 64
  PlayNote 0, 69, 0.5, 100      channel, pitch, seconds, volume
  GetNote "A", 4                prints 69
  GetInstrument(41)             prints Violin

Arguments are literals (no variables or expressions).

Numbers are converted as the control's hosts convert them (an Integer beyond -32768..32767
is run-time error 6 Overflow); strings are in double quotes, "" for a quote. A result is
printed on a line of its own. A run-time error names its line, as in
  song.txt:3: run-time error 6: Overflow
and ends the run unless --keep-going is given.

Options:
  --wav FILE          render to a 16-bit stereo 44.1 kHz WAV file instead of playing
  --midi FILE         also write the performance as a Standard MIDI File
  --keep-going        go on after a run-time error (the exit code is still 1)
  --soundfont FILE    the General MIDI SoundFont to play with
Example: corvanta run examples/ode-to-joy.txt --wav ode.wav
)";

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  bool help = false;
};

bool LooksLikeNumber(const std::string& token) {
  return token.size() > 1 && (token[0] == '-' || token[0] == '+') &&
         (std::isdigit(static_cast<unsigned char>(token[1])) || token[1] == '.');
}

// Options anywhere among the operands; "--" ends them. A negative number is an operand.
bool ParseArguments(std::span<const std::string> tokens, const std::set<std::string>& valued,
                    const std::set<std::string>& flagged, Arguments& parsed, std::string* error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (optionsEnded || token.empty() || token[0] != '-' || token == "-" ||
        LooksLikeNumber(token)) {
      parsed.positional.push_back(token);
      continue;
    }
    if (token == "--") {
      optionsEnded = true;
      continue;
    }
    if (token == "-h" || token == "--help") {
      parsed.help = true;
      continue;
    }
    std::string name = token;
    std::optional<std::string> value;
    if (const auto equals = token.find('='); equals != std::string::npos) {
      name = token.substr(0, equals);
      value = token.substr(equals + 1);
    }
    if (valued.count(name) != 0) {
      if (!value) {
        if (i + 1 >= tokens.size()) {
          *error = name + " needs a value";
          return false;
        }
        value = tokens[++i];
      }
      parsed.values[name] = *value;
    } else if (flagged.count(name) != 0 && !value) {
      parsed.flags.insert(name);
    } else {
      *error = "unknown option " + token;
      return false;
    }
  }
  return true;
}

int Usage(Console& console, const std::string& command, const std::string& message) {
  console.err << "corvanta" << (command.empty() ? "" : " " + command) << ": " << message
              << "\nTry 'corvanta" << (command.empty() ? "" : " " + command) << " --help'.\n";
  return kExitUsage;
}

void ReportRunTimeError(Console& console, const std::string& where, const RuntimeError& error) {
  console.err << where << ": run-time error " << error.Number() << ": "
              << ToUtf8(error.Description()) << "\n";
}

// Where the output goes and what plays it.
struct OutputOptions {
  std::optional<std::string> wav;
  std::optional<std::string> midi;
  std::string soundFont;
};

// The control with its runtime and MIDI mapper: live on the audio device, or offline into the
// files whenever output goes to a file.
class Session {
 public:
  Session(Console& console, OutputOptions options)
      : console_(console), options_(std::move(options)), offline_(options_.wav || options_.midi) {}

  // Opens the files or checks the audio device; false after saying why it cannot play.
  bool Begin() {
    SynthOptions synth;
    synth.soundFont = options_.soundFont;
    const ProblemReport report = [this](OpenProblem problem, const std::string& detail) {
      Explain(problem, detail);
    };
    if (offline_) {
      if (options_.wav) {
        std::string error;
        if (!wav_.Open(*options_.wav, synth.sampleRate, &error)) {
          console_.err << "corvanta: cannot write " << *options_.wav << ": " << error << "\n";
          return false;
        }
      }
      winmm_ = std::make_unique<FluidSynthWinmm>(synth, SynthMode::Offline, report,
                                                 options_.wav ? &wav_ : nullptr, &performance_);
      runtime_ = std::make_unique<OfflineRuntime>(*winmm_, console_.err);
    } else {
      std::string why;
      if (!FluidSynthWinmm::ProbeAudioDevice(&why)) {
        Explain(OpenProblem::AudioDevice, why);
        return false;
      }
      winmm_ = std::make_unique<FluidSynthWinmm>(synth, SynthMode::Live, report);
      runtime_ = std::make_unique<NativeRuntime>(console_.err);
    }
    control_ = std::make_unique<CorvantaCtrl>(*runtime_, *winmm_);
    return true;
  }

  CorvantaCtrl& Control() { return *control_; }
  HostRuntime& Runtime() { return *runtime_; }

  // Holds through the runtime without a note, as a rest.
  void Hold(Double seconds) {
    const Double start = runtime_->Now();
    for (;;) {
      const Double left = seconds - (runtime_->Now() - start);
      if (!(left > 0)) break;
      runtime_->DoEvents(left);
    }
  }

  // Lets the last notes ring out, closes the port with the control and completes the files.
  bool Finish() {
    if (!control_) return true;
    if (!offline_ && winmm_->IsOpen()) {
      try {
        Hold(SynthOptions().tailSeconds);
      } catch (const RuntimeError&) {
        // The tail is a courtesy; the port closes below in any case.
      }
    }
    control_.reset();
    if (!offline_) return true;
    bool written = true;
    performance_.endFrame = winmm_->RenderedFrames();
    const double seconds = static_cast<double>(performance_.endFrame) / winmm_->SampleRate();
    std::string error;
    if (options_.wav) {
      if (wav_.Finish(&error)) {
        console_.err << "corvanta: wrote " << *options_.wav << " (" << std::fixed
                     << std::setprecision(2) << seconds << " s)\n";
      } else {
        console_.err << "corvanta: cannot write " << *options_.wav << ": " << error << "\n";
        written = false;
      }
    }
    if (options_.midi) {
      if (WriteFile(*options_.midi, StandardMidiFile(performance_, winmm_->SampleRate()), &error)) {
        console_.err << "corvanta: wrote " << *options_.midi << " (" << performance_.messages.size()
                     << " messages)\n";
      } else {
        console_.err << "corvanta: cannot write " << *options_.midi << ": " << error << "\n";
        written = false;
      }
    }
    return written;
  }

 private:
  void Explain(OpenProblem problem, const std::string& detail) {
    const std::string reason = detail.empty() ? "" : " (" + detail + ")";
    switch (problem) {
      case OpenProblem::SoundFont:
        console_.err << "corvanta: cannot load the SoundFont " << options_.soundFont << reason
                     << "; name one with --soundfont FILE or CORVANTA_SOUNDFONT\n";
        break;
      case OpenProblem::Synthesizer:
        console_.err << "corvanta: FluidSynth cannot start" << reason << "\n";
        break;
      case OpenProblem::AudioDevice:
        console_.err << "corvanta: no audio device can be opened" << reason
                     << "; add --wav FILE to render to a file instead\n";
        break;
    }
  }

  Console& console_;
  OutputOptions options_;
  bool offline_;
  WavFileWriter wav_;
  Performance performance_;
  std::unique_ptr<FluidSynthWinmm> winmm_;
  std::unique_ptr<HostRuntime> runtime_;
  std::unique_ptr<CorvantaCtrl> control_;
};

OutputOptions Outputs(const Arguments& arguments, const Console& console) {
  OutputOptions options;
  if (auto it = arguments.values.find("--wav"); it != arguments.values.end())
    options.wav = it->second;
  if (auto it = arguments.values.find("--midi"); it != arguments.values.end())
    options.midi = it->second;
  if (auto it = arguments.values.find("--soundfont"); it != arguments.values.end()) {
    options.soundFont = it->second;
  } else if (console.soundFontVariable && !console.soundFontVariable->empty()) {
    options.soundFont = *console.soundFontVariable;
  } else {
    options.soundFont = kDefaultSoundFont;
  }
  return options;
}

bool KnownInstrument(const std::string& name) {
  const String wanted = AsciiLowerCase(FromUtf8(name));
  return std::any_of(
      kInstrumentNames.begin(), kInstrumentNames.end(),
      [&](std::u16string_view known) { return AsciiLowerCase(String(known)) == wanted; });
}

bool KnownNoteName(const String& name) {
  const String upper = AsciiUpperCase(name);
  return std::any_of(kNoteNames.begin(), kNoteNames.end(),
                     [&](const NoteName& note) { return note.name == upper; });
}

int Instruments(std::span<const std::string> tokens, Console& console) {
  Arguments arguments;
  std::string error;
  if (!ParseArguments(tokens, {}, {}, arguments, &error))
    return Usage(console, "instruments", error);
  if (arguments.help) {
    console.out << kInstrumentsHelp;
    return kExitOk;
  }
  if (!arguments.positional.empty()) return Usage(console, "instruments", "takes no operands");
  // The catalogue needs no synthesizer: a recording port stands in for the mapper.
  NativeRuntime runtime(console.err);
  RecordingWinmm winmm;
  CorvantaCtrl control(runtime, winmm);
  try {
    control.Initialize();
    const Integer count = control.GetInstrumentCount();
    for (Integer index = 1; index <= count; ++index) {
      console.out << std::setw(3) << index << "  " << ToUtf8(control.GetInstrument(index)) << "\n";
    }
  } catch (const RuntimeError& e) {
    ReportRunTimeError(console, "corvanta instruments", e);
    return kExitRunTimeError;
  }
  return kExitOk;
}

// A number operand or option value: not a number is a usage error (nullopt, after saying so);
// one out of range is the control's overflow, thrown.
std::optional<Literal> NumberOperand(Console& console, const std::string& command,
                                     const std::string& what, const std::string& text, int* exit) {
  if (!ParseNumber(text)) {
    *exit = Usage(console, command, what + " must be a number, not '" + text + "'");
    return std::nullopt;
  }
  return Literal{false, text};
}

int Note(std::span<const std::string> tokens, Console& console) {
  Arguments arguments;
  std::string error;
  if (!ParseArguments(tokens, {}, {}, arguments, &error)) return Usage(console, "note", error);
  if (arguments.help) {
    console.out << kNoteHelp;
    return kExitOk;
  }
  if (arguments.positional.size() != 2) return Usage(console, "note", "needs NAME and OCTAVE");
  int exit = kExitOk;
  const auto octave = NumberOperand(console, "note", "OCTAVE", arguments.positional[1], &exit);
  if (!octave) return exit;
  NativeRuntime runtime(console.err);
  RecordingWinmm winmm;
  CorvantaCtrl control(runtime, winmm);
  try {
    const String name = FromUtf8(arguments.positional[0]);
    const Integer octaveValue = ToIntegerArgument(*octave);
    console.out << control.GetNote(name, octaveValue) << "\n";
  } catch (const RuntimeError& e) {
    ReportRunTimeError(console, "corvanta note", e);
    return kExitRunTimeError;
  }
  return kExitOk;
}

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

int Play(std::span<const std::string> tokens, Console& console) {
  Arguments arguments;
  std::string error;
  if (!ParseArguments(
          tokens,
          {"--instrument", "--channel", "--pan", "--volume", "--wav", "--midi", "--soundfont"}, {},
          arguments, &error)) {
    return Usage(console, "play", error);
  }
  if (arguments.help) {
    console.out << kPlayHelp;
    return kExitOk;
  }
  if (arguments.positional.empty()) return Usage(console, "play", "needs at least one NOTE");
  std::vector<PlayedNote> notes;
  for (const auto& token : arguments.positional) {
    PlayedNote note;
    if (!ParseNote(token, note, &error)) return Usage(console, "play", error);
    notes.push_back(note);
  }
  int exit = kExitOk;
  const auto option = [&](const std::string& name, const std::string& fallback) {
    const auto it = arguments.values.find(name);
    return NumberOperand(console, "play", name,
                         it == arguments.values.end() ? fallback : it->second, &exit);
  };
  const auto channel = option("--channel", "0");
  if (!channel) return exit;
  const auto volume = option("--volume", "100");
  if (!volume) return exit;
  std::optional<Literal> pan;
  if (arguments.values.count("--pan") != 0) {
    pan = option("--pan", "");
    if (!pan) return exit;
  }
  const auto instrument = arguments.values.find("--instrument");
  if (instrument != arguments.values.end() && !KnownInstrument(instrument->second)) {
    console.err << "corvanta: warning: \"" << instrument->second
                << "\" is not in the catalogue; the control selects program 0\n";
  }
  for (const auto& note : notes) {
    if (!note.rest && !KnownNoteName(FromUtf8(note.name))) {
      console.err << "corvanta: warning: " << note.name
                  << " is no note name the control knows; it counts as C\n";
    }
  }

  Session session(console, Outputs(arguments, console));
  if (!session.Begin()) return kExitRunTimeError;
  std::string where = "corvanta play";
  try {
    CorvantaCtrl& control = session.Control();
    const Integer channelValue = ToIntegerArgument(*channel);
    const Integer volumeValue = ToIntegerArgument(*volume);
    control.Initialize();
    if (instrument != arguments.values.end()) {
      control.SetInstrument(channelValue, FromUtf8(instrument->second));
    }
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
    ReportRunTimeError(console, where, e);
    session.Finish();
    return kExitRunTimeError;
  }
  return session.Finish() ? kExitOk : kExitRunTimeError;
}

int Run(std::span<const std::string> tokens, Console& console) {
  Arguments arguments;
  std::string error;
  if (!ParseArguments(tokens, {"--wav", "--midi", "--soundfont"}, {"--keep-going"}, arguments,
                      &error)) {
    return Usage(console, "run", error);
  }
  if (arguments.help) {
    console.out << kRunHelp;
    return kExitOk;
  }
  if (arguments.positional.size() != 1) return Usage(console, "run", "needs one SCRIPT");
  const std::string& path = arguments.positional[0];
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    console.err << "corvanta: cannot read " << path << ": " << std::strerror(errno) << "\n";
    return kExitRunTimeError;
  }
  std::ostringstream text;
  text << file.rdbuf();
  const Script script = ParseScript(text.str());
  if (!script.errors.empty()) {
    // Nothing runs from a script that cannot be read as a whole, as a script host does.
    for (const auto& e : script.errors) {
      console.err << path << ":" << e.line << ": syntax error: " << e.message << "\n";
    }
    return kExitRunTimeError;
  }

  Session session(console, Outputs(arguments, console));
  if (!session.Begin()) return kExitRunTimeError;
  const bool keepGoing = arguments.flags.count("--keep-going") != 0;
  bool failed = false;
  for (const auto& statement : script.statements) {
    const std::string where = path + ":" + std::to_string(statement.line);
    try {
      const MethodResult result = Call(session.Control(), statement);
      if (!std::holds_alternative<std::monostate>(result)) {
        console.out << FormatResult(result) << std::endl;
      }
    } catch (const RuntimeError& e) {
      ReportRunTimeError(console, where, e);
      failed = true;
      if (!keepGoing) break;
    } catch (const std::bad_alloc&) {
      ReportRunTimeError(console, where, RuntimeError::OutOfMemory());
      failed = true;
      if (!keepGoing) break;
    }
  }
  if (!session.Finish()) failed = true;
  return failed ? kExitRunTimeError : kExitOk;
}

}  // namespace

int RunCommand(std::span<const std::string> arguments, Console& console) {
  if (arguments.empty()) return Usage(console, "", "needs a COMMAND");
  const std::string& command = arguments[0];
  const auto rest = arguments.subspan(1);
  if (command == "-h" || command == "--help") {
    console.out << kMainHelp;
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
  if (command == "run") return Run(rest, console);
  return Usage(console, "", "unknown command '" + command + "'");
}

}  // namespace corvanta::host
