// A performance of the command: the control with its runtime and MIDI mapper, of the kind the
// options choose once (offline into the output files, live on the audio device, to a MIDI port,
// or offline in time with a port), and how it ends (done, a run-time error, a signal, an output,
// a stream or a port that failed).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "control/CorvantaCtrl.h"
#include "control/HostRuntime.h"
#include "control/native/ConsoleRuntime.h"
#include "host/Command.h"
#include "host/Interrupt.h"
#include "host/Options.h"
#include "host/Outputs.h"
#include "host/PortPlaying.h"
#include "host/ProgressLine.h"
#include "midi/native/LiveAudio.h"
#include "midi/native/LiveSynthWinmm.h"
#include "midi/native/MidiFile.h"
#include "midi/native/OfflineSynthWinmm.h"
#include "midi/native/RtMidiWinmm.h"

namespace corvanta {
class NativeRuntime;
class OfflineRuntime;
}  // namespace corvanta

namespace corvanta::host {

class LiveRuntime;

// Ends the run at the pump's next slice, for its reason.
struct Stopped {
  enum class Reason {
    Signal,        // signal holds its number
    OutputFailed,  // the WAV file could no longer be written
    AudioFailed,   // the live stream failed; detail says why
    PortFailed,    // the MIDI port failed; detail says why
  };
  static Stopped BySignal(int signal) { return {Reason::Signal, signal, {}}; }
  static Stopped ByOutput() { return {Reason::OutputFailed, 0, {}}; }
  static Stopped ByAudio(std::string why) { return {Reason::AudioFailed, 0, std::move(why)}; }
  static Stopped ByPort(std::string why) { return {Reason::PortFailed, 0, std::move(why)}; }

  Reason reason;
  int signal;
  std::string detail;
};

// What plays the control's messages, chosen once from the outputs and --port.
enum class PerformanceKind { Offline, Live, Port, OfflineWithPort };

class Session {
 public:
  Session(Console& console, OutputOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Where results go: with an output on standard output, everything else goes to stderr.
  std::ostream& Out();

  // Checks the outputs against each other and the script, creates their temporary files, loads
  // the SoundFont and opens the audio device; the exit code when the run cannot begin.
  std::optional<int> Begin(const ScriptSource* script);

  CorvantaCtrl& Control() { return *control_; }

  // Holds through the runtime without a note, as a rest.
  void Hold(Double seconds);

  // The progress line goes before anything else is printed.
  void ClearProgress();

  // Runs the statements of the performance (body returns false after a run-time error that
  // ends it) and finishes it; the exit code.
  int Perform(const std::function<bool()>& body);

 private:
  std::optional<int> BeginPort();
  std::optional<int> BeginSynthesizer();
  // Closes the control (the last notes ring out), waits for the port and completes the files;
  // false when an output could not be written (then none of them is).
  bool Finish();
  // A run that a run-time error ended writes no output: the control closes its port, and the
  // temporary files go.
  void GiveUp();
  // The exit code of a run that the checkpoint stopped.
  int Stop(const Stopped& stop);
  int Interrupted(int signal);

  std::optional<int> PrepareOutputs(const ScriptSource* script);
  // Finds and connects --port; the exit code of a usage error naming the ports there are.
  std::optional<int> ConnectPort();
  int PathProblem(const OutputProblem& problem);
  bool Failed(const std::string& path, const std::string& error);
  // Audio asked for without a SoundFont that loads would be silence reported as success: the
  // run does not start. Returns the usage error's exit code.
  int RefuseSoundFont(const std::string& why);
  bool Offline() const;
  // Whether audio is made: live, or with a WAV file.
  bool NeedsSoundFont() const;
  void Checkpoint();
  void LiveCheckpoint();
  // Throws the stop of a MIDI port that has failed.
  void PortCheckpoint();
  void Explain(OpenProblem problem, const std::string& detail);

  Console& console_;
  OutputOptions options_;
  PerformanceKind kind_;
  Outputs outputs_;
  ProgressLine progress_;
  WavFileWriter wav_;
  Performance performance_;
  std::optional<InterruptGuard> interrupts_;
  // Outlives the synthesizer and runtime that play on it.
  std::unique_ptr<LiveAudio> live_;
  // The synthesizer: offline (its clock the offline runtime's) or live; synth_ is the one made.
  std::unique_ptr<OfflineSynthWinmm> winmm_;
  std::unique_ptr<LiveSynthWinmm> liveWinmm_;
  SynthPort* synth_ = nullptr;
  std::unique_ptr<RtMidiWinmm> port_;
  std::unique_ptr<TeeWinmm> tee_;
  // The clock and pump of the kind made (pump_), and the control's other jobs: the wall clock's
  // and the offline runtime's own, or the console's beside the stream's clock.
  std::unique_ptr<NativeRuntime> wallClock_;
  std::unique_ptr<OfflineRuntime> offline_;
  std::unique_ptr<LiveRuntime> liveClock_;
  std::unique_ptr<PacedRuntime> paced_;
  ConsoleRuntime consoleJobs_;
  HostPump* pump_ = nullptr;
  std::unique_ptr<CorvantaCtrl> control_;
  // With the port alone the pump sleeps through a hold: a signal reaches it as an event of its
  // own. Declared after the runtime it posts to, so it is joined before the runtime goes.
  std::jthread watcher_;
};

}  // namespace corvanta::host
