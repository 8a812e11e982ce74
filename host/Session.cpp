// The performance: its outputs, the synthesizer, the runtime, and how each way of ending it is
// reported.
#include "host/Session.h"

#include <algorithm>
#include <csignal>
#include <iomanip>
#include <vector>

#include "control/Hold.h"
#include "control/native/NativeRuntime.h"
#include "control/native/OfflineRuntime.h"
#include "host/LiveRuntime.h"
#include "host/PortNames.h"

namespace corvanta::host {

Session::Session(Console& console, OutputOptions options)
    : console_(console), options_(std::move(options)), offline_(options_.wav || options_.midi) {
  options_.synth.soundFont = options_.soundFont;
  options_.synth.messagesOnly = !NeedsSoundFont();
}

Session::~Session() = default;

std::ostream& Session::Out() {
  return options_.wav == "-" || options_.midi == "-" ? console_.err : console_.out;
}

std::optional<int> Session::Begin(const ScriptSource* script) {
  // From before the first temporary file exists, so that no signal can leave one behind.
  interrupts_.emplace();
  if (options_.port) {
    if (auto exit = ConnectPort()) return exit;
  }
  if (auto exit = PrepareOutputs(script)) return exit;
  const ProblemReport report = [this](OpenProblem problem, const std::string& detail) {
    Explain(problem, detail);
  };
  if (port_ && !offline_) {
    // The port alone: the messages leave as the control sends them, on the wall clock.
    auto live = std::make_unique<NativeRuntime>(console_.err);
    watcher_ = std::jthread([runtime = live.get(), port = port_.get()](std::stop_token stop) {
      while (!stop.stop_requested()) {
        if (const int signal = InterruptGuard::Requested()) {
          runtime->Post([signal] { throw Stopped{signal}; });
          return;
        }
        if (std::string fault = port->Fault(); !fault.empty()) {
          runtime->Post([fault] { throw Stopped{0, {}, fault}; });
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    runtime_ = std::move(live);
    control_ = std::make_unique<CorvantaCtrl>(*runtime_, *port_);
    return std::nullopt;
  }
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
      for (const auto& warning : warnings) console_.err << "corvanta: warning: " << warning << "\n";
    }
    live_->SetStop([] { return InterruptGuard::Requested() != 0; });
    options_.synth.sampleRate = live_->SampleRate();
    winmm_ = std::make_unique<FluidSynthWinmm>(options_.synth, *live_, report);
  } else {
    winmm_ = std::make_unique<FluidSynthWinmm>(options_.synth, SynthMode::Offline, report,
                                               options_.wav ? &wav_ : nullptr, &performance_);
  }
  std::string error;
  // A MIDI file needs no SoundFont: with no audio kept, nothing is synthesized. Audio asked for
  // without one would be silence reported as success: the run does not start.
  if (NeedsSoundFont() && !winmm_->LoadSoundFont(&error)) {
    using From = OutputOptions::From;
    const From from = options_.soundFontFrom;
    console_.err << "corvanta: cannot load the " << (from == From::Default ? "default " : "")
                 << "SoundFont " << options_.soundFont << ": " << error
                 << (from == From::Variable ? " (from CORVANTA_SOUNDFONT)" : "") << "; name "
                 << (from == From::Default ? "one" : "another")
                 << " with --soundfont FILE or CORVANTA_SOUNDFONT\n";
    return kExitUsage;
  }
  if (options_.verbose && NeedsSoundFont()) {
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
    if (port_) {
      // The files as ever, and the port in time with them.
      tee_ = std::make_unique<TeeWinmm>(*winmm_, *port_);
      paced_ = std::make_unique<PacedRuntime>(*runtime_, [this] {
        return InterruptGuard::Requested() != 0 || !port_->Fault().empty();
      });
      control_ = std::make_unique<CorvantaCtrl>(*paced_, *tee_);
      return std::nullopt;
    }
  } else {
    auto live = std::make_unique<LiveRuntime>(*live_, console_.err);
    live->SetCheckpoint([this] { LiveCheckpoint(); });
    runtime_ = std::move(live);
  }
  control_ = std::make_unique<CorvantaCtrl>(*runtime_, *winmm_);
  return std::nullopt;
}

void Session::Hold(Double seconds) {
  HostRuntime& runtime = paced_ ? *paced_ : *runtime_;
  // Refused as a note's hold is, before any of it runs.
  runtime.CheckHold(seconds);
  HoldFor(runtime, seconds);
}

std::optional<int> Session::ConnectPort() {
  port_ = std::make_unique<RtMidiWinmm>();
  port_->SetStop([] { return InterruptGuard::Requested() != 0; });
  std::vector<std::string> problems;
  const auto ports = RtMidiWinmm::Ports(&problems);
  const auto named = PortsNamed(ports, *options_.port);
  if (named.size() > 1) {
    console_.err << "corvanta: --port " << *options_.port << " matches " << named.size()
                 << " MIDI ports (" << Joined(named)
                 << "); name one whole or by its CLIENT:PORT numbers\n";
    return kExitUsage;
  }
  std::string why = "no MIDI port has that name or number";
  if (named.size() == 1 && port_->Connect(named.front(), &why)) return std::nullopt;
  console_.err << "corvanta: --port " << *options_.port << ": " << why
               << "; the MIDI ports there are: " << PortList(ports, problems) << "\n";
  return kExitUsage;
}

void Session::ClearProgress() {
  if (!progressShown_) return;
  console_.err << "\r\033[K" << std::flush;
  progressShown_ = false;
}

int Session::Perform(const std::function<bool()>& body) {
  try {
    const bool done = body();
    // A signal that came while nothing was rendered is heard here.
    if (const int signal = InterruptGuard::Requested()) throw Stopped{signal};
    if (done) return Finish() ? kExitOk : kExitRunTimeError;
  } catch (const Stopped& stop) {
    return Stop(stop);
  }
  GiveUp();
  return kExitRunTimeError;
}

int Session::Interrupted(int signal) {
  if (live_) live_->Silence();
  GiveUp();
  console_.err << "corvanta: stopped by " << SignalName(signal)
               << (offline_ ? "; no output written" : "") << "\n";
  return 128 + signal;
}

bool Session::Finish() {
  if (!control_) return true;
  // The ring-out of a port still open renders (or, live, plays) here.
  control_.reset();
  ClearProgress();
  // A signal during the ring-out still means no output.
  if (const int signal = InterruptGuard::Requested()) throw Stopped{signal};
  if (live_ && !live_->Fault().empty()) throw Stopped{0, live_->Fault()};
  // The run has ended when the last messages have left the port, or the port has failed.
  if (port_) {
    port_->Drain();
    PortCheckpoint();
  }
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
  if (!CommitOutputs()) return false;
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

void Session::GiveUp() {
  ClearProgress();
  if (winmm_) winmm_->DropAudio();
  control_.reset();
  std::string ignored;
  wav_.Finish(&ignored);
  wavFile_.Abandon();
  midiFile_.Abandon();
}

int Session::Stop(const Stopped& stop) {
  if (stop.signal != 0) return Interrupted(stop.signal);
  if (!stop.portFault.empty()) {
    GiveUp();
    console_.err << "corvanta: the MIDI port failed (" << stop.portFault << ")"
                 << (offline_ ? "; no output written" : "") << "\n";
    return kExitRunTimeError;
  }
  if (!stop.audioFault.empty()) {
    live_->Silence();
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

std::string Session::Shown(const std::string& path) {
  return path == "-" ? "standard output" : path;
}

int Session::PathProblem(const std::string& path, const std::string& problem) {
  console_.err << "corvanta: " << path << ": " << problem << "\n";
  return kExitUsage;
}

std::optional<int> Session::PrepareOutputs(const ScriptSource* script) {
  if (options_.midi) {
    const int rate = options_.synth.sampleRate;
    if (rate % 2 != 0 || rate > 65534) {
      console_.err << "corvanta: --midi needs an even --sample-rate of at most 65534 (one "
                      "tick a sample), not "
                   << rate << "\n";
      return kExitUsage;
    }
  }
  // The file standard output goes to, under any name (/dev/stdout, the file it is redirected
  // to), is standard output: written in place, with everything else on standard error.
  for (auto* output : {&options_.wav, &options_.midi}) {
    if (*output && OutputFile::IsStandardOutput(**output)) *output = "-";
  }
  if (options_.wav == "-" && options_.midi == "-") {
    return PathProblem("-", "standard output can take only one of --wav and --midi");
  }
  // Whichever SoundFont plays, named or the default, is not overwritten by an output.
  std::optional<FileIdentity> soundFont;
  {
    FileIdentity identity;
    std::string ignored;
    if (OutputFile::Identify(options_.soundFont, &identity, &ignored) && identity.name.empty()) {
      soundFont = identity;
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
    // The messages would land in the audio.
    if (OutputFile::IsStandardError(**output)) {
      return PathProblem(**output, "is where standard error goes; send the messages elsewhere");
    }
    if (script && script->identity == identity) {
      return PathProblem(**output, "is the script " + script->name + "; name another output");
    }
    if (soundFont == identity && **output != "-") {
      return PathProblem(**output,
                         "is the SoundFont " + options_.soundFont + "; name another output");
    }
    for (const auto& [path, other] : seen) {
      if (other == identity) {
        return PathProblem(**output, "is the same file as " + path + "; name two files");
      }
    }
    seen.emplace_back(**output, identity);
  }
  std::string error;
  for (auto [output, file] : {std::pair{&options_.wav, &wavFile_}, {&options_.midi, &midiFile_}}) {
    if (!*output || file->Open(**output, &error)) continue;
    // A signal while a FIFO waits for its reader ends the run as it would end a render.
    if (file->Interrupted()) return Interrupted(InterruptGuard::Requested());
    return PathProblem(**output, "cannot be written: " + error);
  }
  // A header that cannot be written is a failed write like any later one, not a usage error.
  if (options_.wav &&
      !wav_.Open(wavFile_.Descriptor(), wavFile_.Streamed(), options_.synth.sampleRate, &error)) {
    Failed(*options_.wav, error);
    return kExitRunTimeError;
  }
  return std::nullopt;
}

bool Session::NeedsSoundFont() const { return !offline_ || options_.wav.has_value(); }

bool Session::CommitOutputs() {
  // No signal cuts the renames in two; one that comes meanwhile is taken afterwards.
  SignalsHeld held;
  std::vector<std::pair<OutputFile*, std::string>> outputs;
  if (options_.wav) outputs.emplace_back(&wavFile_, *options_.wav);
  if (options_.midi) outputs.emplace_back(&midiFile_, *options_.midi);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    std::string error;
    if (outputs[i].first->Commit(&error)) continue;
    // The outputs already in place go back to what they were, where that can be done (not a
    // stream's bytes, nor a file that had no second name to be kept under).
    std::string written;
    for (std::size_t j = 0; j < i; ++j) {
      if (!outputs[j].first->Undo())
        written += (written.empty() ? "" : ", ") + Shown(outputs[j].second);
    }
    for (std::size_t j = i + 1; j < outputs.size(); ++j) outputs[j].first->Abandon();
    ClearProgress();
    console_.err << "corvanta: cannot write " << Shown(outputs[i].second) << ": " << error << "; "
                 << (written.empty() ? "no output written" : "only " + written + " written")
                 << "\n";
    return false;
  }
  for (auto& output : outputs) output.first->Settle();
  return true;
}

bool Session::Failed(const std::string& path, const std::string& error) {
  ClearProgress();
  wavFile_.Abandon();
  midiFile_.Abandon();
  console_.err << "corvanta: cannot write " << Shown(path) << ": " << error
               << "; no output written\n";
  return false;
}

void Session::LiveCheckpoint() {
  if (const int signal = InterruptGuard::Requested()) throw Stopped{signal};
  const std::string fault = live_->Fault();
  if (!fault.empty()) throw Stopped{0, fault};
}

void Session::PortCheckpoint() {
  if (!port_) return;
  if (std::string fault = port_->Fault(); !fault.empty()) throw Stopped{0, {}, std::move(fault)};
}

void Session::Checkpoint() {
  if (const int signal = InterruptGuard::Requested()) throw Stopped{signal};
  PortCheckpoint();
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

void Session::Explain(OpenProblem problem, const std::string& detail) {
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

}  // namespace corvanta::host
