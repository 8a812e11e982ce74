// The corvanta command's subcommands.
#include "host/Command.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "catalogue/Catalogue.h"
#include "control/CorvantaCtrl.h"
#include "control/native/NativeRuntime.h"
#include "control/native/OfflineRuntime.h"
#include "host/Interrupt.h"
#include "host/LiveRuntime.h"
#include "host/OutputFile.h"
#include "host/Script.h"
#include "midi/RecordingWinmm.h"
#include "midi/native/FluidSynthWinmm.h"
#include "midi/native/LiveAudio.h"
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

Run 'corvanta COMMAND --help' for a command's options; 'corvanta --version' for the version.
The SoundFont is --soundfont FILE, else $CORVANTA_SOUNDFONT, else
/usr/share/sounds/sf2/default-GM.sf2.
Exit codes: 0 done, 1 a run-time error or an output that could not be written, 2 a usage
error, 130 and 143 stopped by SIGINT (Ctrl-C) or SIGTERM, with no output written.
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

// The options of play and run that choose the output and the synthesizer, printed after each
// command's own.
constexpr char kOutputHelp[] =
    R"(  --wav FILE          render to a 16-bit stereo WAV file instead of playing; - is standard
                      output (a stream of unknown length; everything else goes to stderr)
  --midi FILE         also write the performance as a Standard MIDI File (- as for --wav)
  --soundfont FILE    the General MIDI SoundFont to play with (one that cannot be loaded
                      is a usage error)
  --gain G            the synthesizer's gain, 0 to 10 (default 0.2)
  --sample-rate HZ    8000 to 96000 (default 44100); even and at most 65534 with --midi
  -q, --quiet         print results and errors only
  -v, --verbose       also print the SoundFont, the settings and the render speed

A file is written whole or not at all: it is rendered into a temporary file next to it and
renamed when complete, so an error or an interrupt leaves an older file of that name as it
was. An offline performance is limited to 3600 seconds (a note that would end beyond is
run-time error 7, before it starts); after the last note, and after DeActivate, the notes
ring out until the audio stays below -90 dBFS for 0.1 s, for 10 s at most.
While rendering to a file, a progress line shows on stderr when it is a terminal.
)";

constexpr char kPlayHelp[] =
    R"(Usage: corvanta play [OPTIONS] NOTE...

Initialize, then GetNote and PlayNote for each NOTE, one after the other.
A NOTE is NAME OCTAVE[:SECONDS], for instance C4:0.5, CIS4:0.25, Bes3, C-1:1;
R:SECONDS is a rest. SECONDS defaults to 0.5. A note name the control does not know, and a
pitch, volume or channel beyond its MIDI range, are warned about before anything plays.

Options:
  --instrument NAME   SetInstrument first, with a catalogue name such as "Violin"
  --channel N         MIDI channel for every call, 0 to 15 (default 0)
  --pan N             SetPan first (0 left, 64 centre, 127 right)
  --volume N          note-on velocity, 0 to 127 (default 100)
)";
constexpr char kPlayExample[] =
    "\nExample: corvanta play --instrument Flute --wav tune.wav E4:0.25 D4:0.25 C4:0.5\n";

constexpr char kRunHelp[] =
    R"(Usage: corvanta run [OPTIONS] SCRIPT

Runs SCRIPT, a file of the control's method calls, one a line, as a script host writes
them (- reads it from standard input); the script calls Initialize itself:

  ' a comment
  Initialize
  SetInstrument 0, "Violin"
  SetPan 0, 64
  PlayNote 0, 69, 0.5, 100      channel, pitch, seconds, volume
  GetNote "A", 4                prints song.txt:6: GetNote "A", 4 = 69
  GetInstrument(41)             prints song.txt:7: GetInstrument(41) = Violin

Arguments are literals (no variables or expressions). The script is UTF-8, or UTF-16 with
its byte-order mark as Windows editors save it.

Numbers are converted as the control's hosts convert them (an Integer beyond -32768..32767
is run-time error 6 Overflow); strings are in double quotes, "" for a quote. A result is
printed on a line of its own, after the script's name, the line and the call. A run-time
error names its line, as in
  song.txt:3: run-time error 6: Overflow
and ends the run unless --keep-going is given.

Options:
  --keep-going        go on after a run-time error (the exit code is still 1)
)";
constexpr char kRunExample[] = "\nExample: corvanta run examples/ode-to-joy.txt --wav ode.wav\n";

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
    // The short forms other audio tools take.
    if ((token == "-q" || token == "-v") &&
        flagged.count(token == "-q" ? "--quiet" : "--verbose")) {
      parsed.flags.insert(token == "-q" ? "--quiet" : "--verbose");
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

std::string VersionLine() {
  return std::string("corvanta ") + CORVANTA_VERSION + " (FluidSynth " + fluid_version_str() +
         ")\n";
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

// Ends the run at the pump's next slice: a signal, an output that can no longer be written, or
// a live stream that failed (audioFault says why).
struct Stopped {
  explicit Stopped(int signalNumber = 0, std::string fault = {})
      : signal(signalNumber), audioFault(std::move(fault)) {}
  int signal;
  std::string audioFault;
};

// Where the output goes and what plays it.
struct OutputOptions {
  std::optional<std::string> wav;
  std::optional<std::string> midi;
  std::string soundFont;
  // Named by --soundfont or $CORVANTA_SOUNDFONT: one that cannot be loaded is a usage error.
  bool soundFontNamed = false;
  SynthOptions synth;
  // FluidSynth's audio driver for live playing; empty: its default.
  std::string audioDriver;
  bool quiet = false;
  bool verbose = false;
};

// The script's bytes and what it is, read before anything runs.
struct ScriptSource {
  std::string name;
  std::string bytes;
  std::optional<FileIdentity> identity;
};

// The control with its runtime and MIDI mapper: live on the audio device, or offline into the
// files whenever output goes to a file.
class Session {
 public:
  Session(Console& console, OutputOptions options)
      : console_(console), options_(std::move(options)), offline_(options_.wav || options_.midi) {
    options_.synth.soundFont = options_.soundFont;
  }

  // Where results go: with an output on standard output, everything else goes to stderr.
  std::ostream& Out() {
    return options_.wav == "-" || options_.midi == "-" ? console_.err : console_.out;
  }

  // Checks the outputs against each other and the script, creates their temporary files, loads
  // the SoundFont and opens the audio device; the exit code when the run cannot begin.
  std::optional<int> Begin(const ScriptSource* script) {
    // From before the first temporary file exists, so that no signal can leave one behind.
    interrupts_.emplace();
    if (auto exit = PrepareOutputs(script)) return exit;
    const ProblemReport report = [this](OpenProblem problem, const std::string& detail) {
      Explain(problem, detail);
    };
    if (!offline_) {
      // The stream opens first: it may take a while to start, and its rate is the synthesizer's.
      LiveAudioOptions liveOptions;
      liveOptions.driver = options_.audioDriver;
      liveOptions.sampleRate = options_.synth.sampleRate;
      std::string why;
      std::vector<std::string> warnings;
      live_ = LiveAudio::Open(liveOptions, &why, &warnings);
      if (!live_) {
        Explain(OpenProblem::AudioDevice, why);
        return kExitRunTimeError;
      }
      if (!options_.quiet) {
        for (const auto& warning : warnings) {
          console_.err << "corvanta: warning: " << warning << "\n";
        }
      }
      live_->SetStop([] { return InterruptGuard::Requested() != 0; });
      options_.synth.sampleRate = live_->SampleRate();
    }
    if (offline_) {
      winmm_ = std::make_unique<FluidSynthWinmm>(options_.synth, SynthMode::Offline, report,
                                                 options_.wav ? &wav_ : nullptr, &performance_);
    } else {
      winmm_ = std::make_unique<FluidSynthWinmm>(options_.synth, *live_, report);
    }
    std::string error;
    if (!winmm_->LoadSoundFont(&error) && options_.soundFontNamed) {
      console_.err << "corvanta: cannot load the SoundFont " << options_.soundFont << ": " << error
                   << "\n";
      return kExitUsage;
    }
    if (options_.verbose) {
      console_.err << "corvanta: SoundFont " << options_.soundFont << ", "
                   << options_.synth.sampleRate << " Hz, gain " << options_.synth.gain;
      if (live_) console_.err << ", audio driver " << live_->Driver();
      console_.err << "\n";
    }
    if (offline_) {
      auto offline = std::make_unique<OfflineRuntime>(*winmm_, console_.err);
      offline->SetCheckpoint([this] { Checkpoint(); });
      runtime_ = std::move(offline);
      started_ = std::chrono::steady_clock::now();
    } else {
      auto live = std::make_unique<LiveRuntime>(*live_, console_.err);
      live->SetCheckpoint([this] { LiveCheckpoint(); });
      runtime_ = std::move(live);
    }
    control_ = std::make_unique<CorvantaCtrl>(*runtime_, *winmm_);
    return std::nullopt;
  }

  CorvantaCtrl& Control() { return *control_; }

  // Holds through the runtime without a note, as a rest.
  void Hold(Double seconds) {
    runtime_->CheckHold(seconds);
    const Double start = runtime_->Now();
    for (;;) {
      const Double left = seconds - (runtime_->Now() - start);
      if (!(left > 0)) break;
      runtime_->DoEvents(left);
    }
  }

  // The progress line goes before anything else is printed.
  void ClearProgress() {
    if (!progressShown_) return;
    console_.err << "\r\033[K" << std::flush;
    progressShown_ = false;
  }

  // Gives the performance up: nothing more is synthesized, the port closes and no output is
  // written. The exit code for the signal that stopped it.
  int Interrupted(int signal) {
    if (live_) live_->Silence();
    GiveUp();
    console_.err << "corvanta: stopped by " << (signal == SIGINT ? "SIGINT" : "SIGTERM")
                 << (offline_ ? "; no output written" : "") << "\n";
    return 128 + signal;
  }

  // Lets the last notes ring out, closes the port with the control and completes the files;
  // false when an output could not be written (then none of them is).
  bool Finish() {
    if (!control_) return true;
    // The ring-out of a port still open renders (or, live, plays) here.
    control_.reset();
    ClearProgress();
    // A signal during the ring-out still means no output.
    if (const int signal = InterruptGuard::Requested()) throw Stopped{signal};
    if (live_ && !live_->Fault().empty()) throw Stopped{0, live_->Fault()};
    if (!offline_) return true;
    performance_.endFrame = winmm_->RenderedFrames();
    const double seconds = static_cast<double>(performance_.endFrame) / winmm_->SampleRate();
    std::string error;
    if (options_.wav && !wav_.Finish(&error)) return Failed(*options_.wav, error);
    std::vector<std::uint8_t> midi;
    if (options_.midi) {
      midi = StandardMidiFile(performance_, winmm_->SampleRate());
      if (!midiFile_.Write(midi.data(), midi.size(), &error)) return Failed(*options_.midi, error);
    }
    if (options_.wav && !wavFile_.Commit(&error)) return Failed(*options_.wav, error);
    if (options_.midi && !midiFile_.Commit(&error)) return Failed(*options_.midi, error);
    if (options_.verbose) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
      console_.err << "corvanta: rendered " << std::fixed << std::setprecision(2) << seconds
                   << " s in " << elapsed << " s (" << std::setprecision(0)
                   << seconds / std::max(elapsed, 1e-6) << "x real time)\n";
    }
    if (!options_.quiet) {
      if (options_.wav) {
        console_.err << "corvanta: wrote " << Shown(*options_.wav) << " (" << std::fixed
                     << std::setprecision(2) << seconds << " s)\n";
      }
      if (options_.midi) {
        console_.err << "corvanta: wrote " << Shown(*options_.midi) << " ("
                     << performance_.messages.size() << " messages)\n";
      }
    }
    return true;
  }

  // A run that a run-time error ended writes no output: the control closes its port, and the
  // temporary files go.
  void GiveUp() {
    ClearProgress();
    if (winmm_) winmm_->DropAudio();
    control_.reset();
    std::string ignored;
    wav_.Finish(&ignored);
    wavFile_.Abandon();
    midiFile_.Abandon();
  }

  // The exit code of a run that the checkpoint stopped.
  int Stop(const Stopped& stop) {
    if (stop.signal != 0) return Interrupted(stop.signal);
    if (!stop.audioFault.empty()) {
      GiveUp();
      console_.err << "corvanta: the audio output failed (" << stop.audioFault << ")\n";
      return kExitRunTimeError;
    }
    std::string error;
    wav_.Finish(&error);
    GiveUp();
    console_.err << "corvanta: cannot write " << Shown(*options_.wav) << ": " << error
                 << "; no output written\n";
    return kExitRunTimeError;
  }

 private:
  static std::string Shown(const std::string& path) {
    return path == "-" ? "standard output" : path;
  }

  int PathProblem(const std::string& path, const std::string& problem) {
    console_.err << "corvanta: " << path << ": " << problem << "\n";
    return kExitUsage;
  }

  std::optional<int> PrepareOutputs(const ScriptSource* script) {
    if (options_.wav == "-" && options_.midi == "-") {
      return PathProblem("-", "standard output can take only one of --wav and --midi");
    }
    if (options_.midi) {
      const int rate = options_.synth.sampleRate;
      if (rate % 2 != 0 || rate > 65534) {
        console_.err << "corvanta: --midi needs an even --sample-rate of at most 65534 (one "
                        "tick a sample), not "
                     << rate << "\n";
        return kExitUsage;
      }
    }
    std::vector<std::pair<std::string, FileIdentity>> seen;
    for (const auto* output : {&options_.wav, &options_.midi}) {
      if (!*output) continue;
      FileIdentity identity;
      std::string error;
      if (!OutputFile::Identify(**output, &identity, &error)) {
        return PathProblem(**output, "cannot be written: " + error);
      }
      if (script && script->identity == identity) {
        return PathProblem(**output, "is the script " + script->name + "; name another output");
      }
      for (const auto& [path, other] : seen) {
        if (other == identity) {
          return PathProblem(**output, "is the same file as " + path + "; name two files");
        }
      }
      seen.emplace_back(**output, identity);
    }
    std::string error;
    if (options_.wav && !wavFile_.Open(*options_.wav, &error)) {
      return PathProblem(*options_.wav, "cannot be written: " + error);
    }
    if (options_.midi && !midiFile_.Open(*options_.midi, &error)) {
      return PathProblem(*options_.midi, "cannot be written: " + error);
    }
    // A header that cannot be written is a failed write like any later one, not a usage error.
    if (options_.wav &&
        !wav_.Open(wavFile_.Descriptor(), wavFile_.Streamed(), options_.synth.sampleRate, &error)) {
      Failed(*options_.wav, error);
      return kExitRunTimeError;
    }
    return std::nullopt;
  }

  bool Failed(const std::string& path, const std::string& error) {
    ClearProgress();
    wavFile_.Abandon();
    midiFile_.Abandon();
    console_.err << "corvanta: cannot write " << Shown(path) << ": " << error
                 << "; no output written\n";
    return false;
  }

  // Live, a wait on the stream ended early: a signal, or the stream failed.
  void LiveCheckpoint() {
    if (const int signal = InterruptGuard::Requested()) throw Stopped{signal};
    const std::string fault = live_->Fault();
    if (!fault.empty()) throw Stopped{0, fault};
  }

  void Checkpoint() {
    if (const int signal = InterruptGuard::Requested()) throw Stopped{signal};
    if (wav_.Failed()) throw Stopped{};
    if (!console_.errIsTerminal || options_.quiet) return;
    const auto now = std::chrono::steady_clock::now();
    if (progressShown_ && now - lastProgress_ < std::chrono::milliseconds(200)) return;
    lastProgress_ = now;
    progressShown_ = true;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    const double rendered = static_cast<double>(winmm_->RenderedFrames()) / winmm_->SampleRate();
    console_.err << "\rcorvanta: rendering, " << std::fixed << std::setprecision(1) << rendered
                 << " s of audio in " << elapsed << " s\033[K" << std::flush;
  }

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
  OutputFile wavFile_;
  OutputFile midiFile_;
  WavFileWriter wav_;
  Performance performance_;
  std::optional<InterruptGuard> interrupts_;
  // Outlives the synthesizer and runtime that play on it.
  std::unique_ptr<LiveAudio> live_;
  std::unique_ptr<FluidSynthWinmm> winmm_;
  std::unique_ptr<HostRuntime> runtime_;
  std::unique_ptr<CorvantaCtrl> control_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastProgress_;
  bool progressShown_ = false;
};

// The options play and run share; false after a usage error, its exit code in *exit.
bool ReadOutputOptions(const Arguments& arguments, Console& console, const std::string& command,
                       OutputOptions& options, int* exit) {
  if (auto it = arguments.values.find("--wav"); it != arguments.values.end())
    options.wav = it->second;
  if (auto it = arguments.values.find("--midi"); it != arguments.values.end())
    options.midi = it->second;
  if (auto it = arguments.values.find("--soundfont"); it != arguments.values.end()) {
    options.soundFont = it->second;
    options.soundFontNamed = true;
  } else if (console.soundFontVariable && !console.soundFontVariable->empty()) {
    options.soundFont = *console.soundFontVariable;
    options.soundFontNamed = true;
  } else {
    options.soundFont = console.defaultSoundFont.value_or(kDefaultSoundFont);
  }
  options.quiet = arguments.flags.count("--quiet") != 0;
  options.verbose = arguments.flags.count("--verbose") != 0;
  if (options.quiet && options.verbose) {
    *exit = Usage(console, command, "--quiet and --verbose exclude each other");
    return false;
  }
  // FluidSynth's own ranges for the two settings.
  if (auto it = arguments.values.find("--gain"); it != arguments.values.end()) {
    const auto gain = ParseNumber(it->second);
    if (!gain || !(*gain >= 0 && *gain <= 10)) {
      *exit =
          Usage(console, command, "--gain must be a number from 0 to 10, not '" + it->second + "'");
      return false;
    }
    options.synth.gain = *gain;
  }
  if (auto it = arguments.values.find("--sample-rate"); it != arguments.values.end()) {
    const auto rate = ParseNumber(it->second);
    if (!rate || *rate != std::floor(*rate) || !(*rate >= 8000 && *rate <= 96000)) {
      *exit = Usage(console, command,
                    "--sample-rate must be a whole number of Hz from 8000 to 96000, not '" +
                        it->second + "'");
      return false;
    }
    options.synth.sampleRate = static_cast<int>(*rate);
  }
  return true;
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

const std::set<std::string> kOutputValues = {"--wav", "--midi", "--soundfont", "--gain",
                                             "--sample-rate"};
const std::set<std::string> kOutputFlags = {"--quiet", "--verbose"};

std::set<std::string> With(std::set<std::string> set, std::initializer_list<std::string> more) {
  set.insert(more);
  return set;
}

// The warning for a value the control passes on beyond its MIDI range: the port drops the note
// or the synthesizer hears another message.
void WarnRange(Console& console, const std::string& what, long value, long high) {
  if (value >= 0 && value <= high) return;
  console.err << "corvanta: warning: " << what << " is outside 0.." << high
              << "; the control wraps it into another message or the synthesizer drops it\n";
}

// Runs the statements of a session and reports how it ended.
int Played(Session& session, const std::function<bool()>& body) {
  try {
    const bool done = body();
    // A signal that came while nothing was rendered is heard here.
    if (const int signal = InterruptGuard::Requested()) throw Stopped{signal};
    if (done) return session.Finish() ? kExitOk : kExitRunTimeError;
  } catch (const Stopped& stop) {
    return session.Stop(stop);
  }
  session.GiveUp();
  return kExitRunTimeError;
}

int Play(std::span<const std::string> tokens, Console& console) {
  Arguments arguments;
  std::string error;
  if (!ParseArguments(tokens,
                      With(kOutputValues, {"--instrument", "--channel", "--pan", "--volume"}),
                      kOutputFlags, arguments, &error)) {
    return Usage(console, "play", error);
  }
  if (arguments.help) {
    console.out << kPlayHelp << kOutputHelp << kPlayExample;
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
  OutputOptions outputs;
  if (!ReadOutputOptions(arguments, console, "play", outputs, &exit)) return exit;

  const auto instrument = arguments.values.find("--instrument");
  if (!outputs.quiet) {
    if (instrument != arguments.values.end() && !KnownInstrument(instrument->second)) {
      console.err << "corvanta: warning: \"" << instrument->second
                  << "\" is not in the catalogue; the control selects program 0\n";
    }
    // The pitches as the control computes them, on a port of its own.
    NativeRuntime scratchRuntime(console.err);
    RecordingWinmm scratchWinmm;
    CorvantaCtrl scratch(scratchRuntime, scratchWinmm);
    const auto warnRange = [&](const std::function<std::string(Integer)>& what,
                               const std::function<Integer()>& value, long high) {
      try {
        const Integer v = value();
        WarnRange(console, what(v), v, high);
      } catch (const RuntimeError&) {
        // A value beyond the Integer range is the run's own overflow error, not a warning.
      }
    };
    warnRange([&](Integer) { return "--channel " + channel->text; },
              [&] { return ToIntegerArgument(*channel); }, 15);
    warnRange([&](Integer) { return "--volume " + volume->text; },
              [&] { return ToIntegerArgument(*volume); }, 127);
    for (const auto& note : notes) {
      if (note.rest) continue;
      if (!KnownNoteName(FromUtf8(note.name))) {
        console.err << "corvanta: warning: " << note.name
                    << " is no note name the control knows; it counts as C\n";
      }
      warnRange(
          [&](Integer pitch) {
            return note.name + note.octave + " (pitch " + std::to_string(pitch) + ")";
          },
          [&] {
            return scratch.GetNote(FromUtf8(note.name),
                                   ToIntegerArgument(Literal{false, note.octave}));
          },
          127);
    }
  }

  Session session(console, std::move(outputs));
  if (const auto stop = session.Begin(nullptr)) return *stop;
  return Played(session, [&] {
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
      session.ClearProgress();
      ReportRunTimeError(console, where, e);
      return false;
    }
    return true;
  });
}

// Reads the script named on the command line, or standard input for "-"; the exit code when
// it is no readable regular file.
std::optional<int> ReadScript(Console& console, const std::string& path, ScriptSource& script) {
  const auto problem = [&](const std::string& what) {
    console.err << "corvanta: " << path << ": " << what << "\n";
    return kExitUsage;
  };
  int fd = STDIN_FILENO;
  script.name = path == "-" ? "<stdin>" : path;
  if (path != "-") {
    // Not blocking, so a FIFO named as the script is refused instead of waited on.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return problem(std::string("cannot be read: ") + std::strerror(errno));
  }
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  if (path != "-") {
    if (!known || !S_ISREG(info.st_mode)) {
      close(fd);
      return problem(known && S_ISDIR(info.st_mode) ? "is a folder, not a script"
                                                    : "is not a regular file");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (known && S_ISREG(info.st_mode)) script.identity = FileIdentity{info.st_dev, info.st_ino, {}};
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      if (path != "-") close(fd);
      return problem(std::string("cannot be read: ") + std::strerror(error));
    }
    if (n == 0) break;
    script.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (path != "-") close(fd);
  return std::nullopt;
}

int Run(std::span<const std::string> tokens, Console& console) {
  Arguments arguments;
  std::string error;
  if (!ParseArguments(tokens, kOutputValues, With(kOutputFlags, {"--keep-going"}), arguments,
                      &error)) {
    return Usage(console, "run", error);
  }
  if (arguments.help) {
    console.out << kRunHelp << kOutputHelp << kRunExample;
    return kExitOk;
  }
  if (arguments.positional.size() != 1) return Usage(console, "run", "needs one SCRIPT");
  int exit = kExitOk;
  OutputOptions outputs;
  if (!ReadOutputOptions(arguments, console, "run", outputs, &exit)) return exit;
  ScriptSource source;
  if (const auto stop = ReadScript(console, arguments.positional[0], source)) return *stop;
  const Script script = ParseScript(source.bytes);
  if (!script.errors.empty()) {
    // Nothing runs from a script that cannot be read as a whole, as a script host does.
    // A file that is no script at all would fill the screen: the first few say so.
    constexpr std::size_t kShown = 10;
    for (std::size_t k = 0; k < std::min(script.errors.size(), kShown); ++k) {
      const auto& e = script.errors[k];
      console.err << source.name << ":" << e.line << ": syntax error: " << e.message << "\n";
    }
    if (script.errors.size() > kShown) {
      console.err << source.name << ": " << script.errors.size() - kShown
                  << " more syntax errors\n";
    }
    return kExitRunTimeError;
  }

  Session session(console, std::move(outputs));
  if (const auto stop = session.Begin(&source)) return *stop;
  const bool keepGoing = arguments.flags.count("--keep-going") != 0;
  bool failed = false;
  const int code = Played(session, [&] {
    for (const auto& statement : script.statements) {
      const std::string where = source.name + ":" + std::to_string(statement.line);
      try {
        const MethodResult result = Call(session.Control(), statement);
        if (!std::holds_alternative<std::monostate>(result)) {
          session.ClearProgress();
          session.Out() << where << ": " << statement.text << " = " << FormatResult(result)
                        << std::endl;
        }
        continue;
      } catch (const RuntimeError& e) {
        session.ClearProgress();
        ReportRunTimeError(console, where, e);
      } catch (const std::bad_alloc&) {
        session.ClearProgress();
        ReportRunTimeError(console, where, RuntimeError::OutOfMemory());
      }
      failed = true;
      if (!keepGoing) return false;
    }
    return true;
  });
  return code == kExitOk && failed ? kExitRunTimeError : code;
}

}  // namespace

int RunCommand(std::span<const std::string> arguments, Console& console) {
  if (arguments.empty()) return Usage(console, "", "needs a COMMAND");
  const std::string& command = arguments[0];
  const auto rest = arguments.subspan(1);
  if (command == "-h" || command == "--help") {
    console.out << kMainHelp << "\n" << VersionLine();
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
  if (command == "run") return Run(rest, console);
  return Usage(console, "", "unknown command '" + command + "'");
}

}  // namespace corvanta::host
