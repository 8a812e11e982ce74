// The performance: its outputs, the synthesizer, the runtime, and how each way of ending it is
// reported.
#include "host/Session.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iomanip>
#include <vector>

#include "control/Hold.h"
#include "control/native/NativeRuntime.h"
#include "control/native/OfflineRuntime.h"
#include "ground/RuntimeError.h"
#include "host/LiveRuntime.h"
#include "host/PortNames.h"

namespace corvanta::host {

namespace {

PerformanceKind KindOf(const OutputOptions& options) {
  const bool files = options.wav || options.midi;
  if (options.port) return files ? PerformanceKind::OfflineWithPort : PerformanceKind::Port;
  return files ? PerformanceKind::Offline : PerformanceKind::Live;
}

}  // namespace

Session::Session(Console& console, OutputOptions options)
    : console_(console),
      options_(std::move(options)),
      kind_(KindOf(options_)),
      outputs_(options_.wav, options_.midi),
      progress_(console_.err, console_.errIsTerminal && !options_.quiet),
      consoleJobs_(console_.err) {
  options_.synth.soundFont = options_.soundFont;
  options_.synth.messagesOnly = !NeedsSoundFont();
}

Session::~Session() = default;

std::ostream& Session::Out() { return outputs_.OnStandardOutput() ? console_.err : console_.out; }

bool Session::Offline() const {
  return kind_ == PerformanceKind::Offline || kind_ == PerformanceKind::OfflineWithPort;
}

std::optional<int> Session::Begin(const ScriptSource* script) {
  // From before the first temporary file exists, so that no signal can leave one behind.
  interrupts_.emplace();
  if (options_.port) {
    if (auto exit = ConnectPort()) return exit;
  }
  if (auto exit = PrepareOutputs(script)) return exit;
  if (kind_ == PerformanceKind::Port) return BeginPort();
  return BeginSynthesizer();
}

std::optional<int> Session::BeginPort() {
  // The port alone: the messages leave as the control sends them, on the wall clock.
  auto live = std::make_unique<NativeRuntime>(console_.err);
  watcher_ = std::jthread([runtime = live.get(), port = port_.get()](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (const int signal = InterruptGuard::Requested()) {
        runtime->Post([signal] { throw Stopped::BySignal(signal); });
        return;
      }
      if (std::string fault = port->Fault(); !fault.empty()) {
        runtime->Post([fault] { throw Stopped::ByPort(fault); });
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  wallClock_ = std::move(live);
  pump_ = wallClock_.get();
  control_ = std::make_unique<CorvantaCtrl>(*wallClock_, *port_);
  return std::nullopt;
}

std::optional<int> Session::BeginSynthesizer() {
  const ProblemReport report = [this](OpenProblem problem, const std::string& detail) {
    Explain(problem, detail);
  };
  // A SoundFont that is not there is refused before a stream is opened for nothing; one that is
  // there but does not load, once the synthesizer has tried.
  if (NeedsSoundFont() && access(options_.soundFont.c_str(), R_OK) != 0) {
    return RefuseSoundFont(std::strerror(errno));
  }
  if (kind_ == PerformanceKind::Live) {
    // The stream first: its rate is the synthesizer's. A driver with a buffer of its own opens
    // at the performance's first wait, so that the first notes do not queue behind its silence.
    LiveAudioOptions liveOptions;
    liveOptions.driver = options_.audioDriver;
    liveOptions.sampleRate = options_.synth.sampleRate;
    if (!options_.quiet) {
      liveOptions.warn = [this](const std::string& warning) {
        console_.err << "corvanta: warning: " << warning << "\n";
      };
    }
    std::string why;
    live_ = LiveAudio::Open(liveOptions, &why);
    if (!live_) {
      Explain(OpenProblem::AudioDevice, why);
      return kExitRunTimeError;
    }
    live_->SetStop([] { return InterruptGuard::Requested() != 0; });
    options_.synth.sampleRate = live_->SampleRate();
    liveWinmm_ = std::make_unique<LiveSynthWinmm>(options_.synth, *live_, report);
    synth_ = liveWinmm_.get();
  } else {
    winmm_ = std::make_unique<OfflineSynthWinmm>(options_.synth, report,
                                                 options_.wav ? &wav_ : nullptr, &performance_);
    synth_ = winmm_.get();
  }
  std::string error;
  // A MIDI file needs no SoundFont: with no audio kept, nothing is synthesized. Audio asked for
  // without one would be silence reported as success: the run does not start.
  if (NeedsSoundFont() && !synth_->LoadSoundFont(&error)) return RefuseSoundFont(error);
  if (options_.verbose && NeedsSoundFont()) {
    console_.err << "corvanta: SoundFont " << options_.soundFont << ", "
                 << options_.synth.sampleRate << " Hz, gain " << options_.synth.gain;
    if (live_) console_.err << ", audio driver " << live_->Driver();
    console_.err << "\n";
  }
  switch (kind_) {
    case PerformanceKind::Live: {
      liveClock_ = std::make_unique<LiveRuntime>(*live_);
      liveClock_->SetCheckpoint([this] { LiveCheckpoint(); });
      pump_ = liveClock_.get();
      control_ = std::make_unique<CorvantaCtrl>(
          ControlRuntime(*liveClock_, consoleJobs_, consoleJobs_, consoleJobs_), *liveWinmm_);
      break;
    }
    case PerformanceKind::Offline:
    case PerformanceKind::OfflineWithPort: {
      offline_ = std::make_unique<OfflineRuntime>(*winmm_, console_.err);
      offline_->SetCheckpoint([this] { Checkpoint(); });
      pump_ = offline_.get();
      progress_.Start();
      if (kind_ == PerformanceKind::Offline) {
        control_ = std::make_unique<CorvantaCtrl>(*offline_, *winmm_);
        break;
      }
      // The files as ever, and the port in time with them.
      tee_ = std::make_unique<TeeWinmm>(*winmm_, *port_);
      paced_ = std::make_unique<PacedRuntime>(*offline_, [this] {
        return InterruptGuard::Requested() != 0 || !port_->Fault().empty();
      });
      pump_ = paced_.get();
      control_ = std::make_unique<CorvantaCtrl>(
          ControlRuntime(*paced_, *offline_, *offline_, *offline_), *tee_);
      break;
    }
    case PerformanceKind::Port: break;
  }
  return std::nullopt;
}

void Session::Hold(Double seconds) {
  // Refused as a note's hold is, before any of it runs.
  pump_->CheckHold(seconds);
  HoldFor(*pump_, seconds);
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

void Session::ClearProgress() { progress_.Clear(); }

int Session::Perform(const std::function<bool()>& body) {
  try {
    const bool done = body();
    // A signal that came while nothing was rendered is heard here.
    if (const int signal = InterruptGuard::Requested()) throw Stopped::BySignal(signal);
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
               << (Offline() ? "; no output written" : "") << "\n";
  return 128 + signal;
}

bool Session::Finish() {
  if (!control_) return true;
  // The control closes its port here, before anything is committed: the last notes ring out
  // (rendered, or live played) as part of the performance.
  try {
    control_->DeActivate();
  } catch (const RuntimeError& e) {
    ClearProgress();
    ReportRunTimeError(console_, "corvanta", e);
    GiveUp();
    return false;
  }
  control_.reset();
  ClearProgress();
  // A signal during the ring-out still means no output.
  if (const int signal = InterruptGuard::Requested()) throw Stopped::BySignal(signal);
  if (live_ && !live_->Fault().empty()) throw Stopped::ByAudio(live_->Fault());
  // The run has ended when the last messages have left the port, or the port has failed.
  if (port_) {
    port_->Drain();
    PortCheckpoint();
  }
  if (!Offline()) return true;
  performance_.endFrame = winmm_->RenderedFrames();
  const double seconds = static_cast<double>(performance_.endFrame) / winmm_->SampleRate();
  std::string error;
  if (options_.wav && !wav_.Finish(&error)) return Failed(*outputs_.Wav(), error);
  if (outputs_.Midi() &&
      !outputs_.WriteMidi(StandardMidiFile(performance_, winmm_->SampleRate()), &error)) {
    return Failed(*outputs_.Midi(), error);
  }
  if (!outputs_.Commit(&error)) {
    ClearProgress();
    console_.err << "corvanta: " << error << "\n";
    return false;
  }
  if (options_.verbose) {
    const double elapsed = progress_.Elapsed();
    console_.err << "corvanta: rendered " << std::fixed << std::setprecision(2) << seconds
                 << " s in " << elapsed << " s (" << std::setprecision(0)
                 << seconds / std::max(elapsed, 1e-6) << "x real time)\n";
  }
  if (!options_.quiet) {
    if (outputs_.Wav()) {
      console_.err << "corvanta: wrote " << Outputs::Shown(*outputs_.Wav()) << " (" << std::fixed
                   << std::setprecision(2) << seconds << " s)\n";
    }
    if (outputs_.Midi()) {
      console_.err << "corvanta: wrote " << Outputs::Shown(*outputs_.Midi()) << " ("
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
  outputs_.Abandon();
}

int Session::Stop(const Stopped& stop) {
  switch (stop.reason) {
    case Stopped::Reason::Signal: return Interrupted(stop.signal);
    case Stopped::Reason::PortFailed:
      GiveUp();
      console_.err << "corvanta: the MIDI port failed (" << stop.detail << ")"
                   << (Offline() ? "; no output written" : "") << "\n";
      return kExitRunTimeError;
    case Stopped::Reason::AudioFailed:
      live_->Silence();
      GiveUp();
      // A driver that opens with the performance and could not is no device, as before the run.
      if (!live_->Started()) {
        Explain(OpenProblem::AudioDevice, stop.detail);
      } else {
        console_.err << "corvanta: the audio output failed (" << stop.detail << ")\n";
      }
      return kExitRunTimeError;
    case Stopped::Reason::OutputFailed: break;
  }
  std::string error;
  wav_.Finish(&error);
  GiveUp();
  console_.err << "corvanta: cannot write " << Outputs::Shown(*outputs_.Wav()) << ": " << error
               << "; no output written\n";
  return kExitRunTimeError;
}

int Session::PathProblem(const OutputProblem& problem) {
  console_.err << "corvanta: " << problem.path << ": " << problem.text << "\n";
  return kExitUsage;
}

std::optional<int> Session::PrepareOutputs(const ScriptSource* script) {
  if (options_.midi) {
    const int rate = options_.synth.sampleRate;
    if (rate % 2 != 0 || rate > kHighestMidiSampleRate) {
      console_.err << "corvanta: --midi needs an even --sample-rate of at most "
                   << kHighestMidiSampleRate << " (one tick a sample), not " << rate << "\n";
      return kExitUsage;
    }
  }
  if (const auto problem = outputs_.Check(script, options_.soundFont)) return PathProblem(*problem);
  if (const auto problem = outputs_.Open()) {
    // A signal while a FIFO waits for its reader ends the run as it would end a render.
    if (outputs_.Interrupted()) return Interrupted(InterruptGuard::Requested());
    return PathProblem(*problem);
  }
  // A header that cannot be written is a failed write like any later one, not a usage error.
  std::string error;
  if (outputs_.Wav() && !wav_.Open(outputs_.WavFile().Descriptor(), outputs_.WavFile().Streamed(),
                                   options_.synth.sampleRate, &error)) {
    Failed(*outputs_.Wav(), error);
    return kExitRunTimeError;
  }
  return std::nullopt;
}

bool Session::NeedsSoundFont() const { return kind_ == PerformanceKind::Live || options_.wav; }

int Session::RefuseSoundFont(const std::string& why) {
  using From = OutputOptions::From;
  const From from = options_.soundFontFrom;
  console_.err << "corvanta: cannot load the " << (from == From::Default ? "default " : "")
               << "SoundFont " << options_.soundFont << ": " << why
               << (from == From::Variable ? " (from CORVANTA_SOUNDFONT)" : "") << "; name "
               << (from == From::Default ? "one" : "another")
               << " with --soundfont FILE or CORVANTA_SOUNDFONT\n";
  return kExitUsage;
}

bool Session::Failed(const std::string& path, const std::string& error) {
  ClearProgress();
  outputs_.Abandon();
  console_.err << "corvanta: cannot write " << Outputs::Shown(path) << ": " << error
               << "; no output written\n";
  return false;
}

void Session::LiveCheckpoint() {
  if (const int signal = InterruptGuard::Requested()) throw Stopped::BySignal(signal);
  const std::string fault = live_->Fault();
  if (!fault.empty()) throw Stopped::ByAudio(fault);
}

void Session::PortCheckpoint() {
  if (!port_) return;
  if (std::string fault = port_->Fault(); !fault.empty()) throw Stopped::ByPort(std::move(fault));
}

void Session::Checkpoint() {
  if (const int signal = InterruptGuard::Requested()) throw Stopped::BySignal(signal);
  PortCheckpoint();
  if (wav_.Failed()) throw Stopped::ByOutput();
  progress_.Show(static_cast<double>(winmm_->RenderedFrames()) / winmm_->SampleRate());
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
