// A performance of the command: the control with its runtime and MIDI mapper, live on the audio
// device or offline into the output files, and how it ends (done, a run-time error, a signal,
// an output that cannot be written).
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
#include "host/Command.h"
#include "host/Interrupt.h"
#include "host/Options.h"
#include "host/OutputFile.h"
#include "host/PortPlaying.h"
#include "midi/native/FluidSynthWinmm.h"
#include "midi/native/LiveAudio.h"
#include "midi/native/MidiFile.h"
#include "midi/native/RtMidiWinmm.h"

namespace corvanta::host {

// Ends the run at the pump's next slice: a signal, an output that can no longer be written, a
// live stream that failed (audioFault says why) or a MIDI port that failed (portFault).
struct Stopped {
  explicit Stopped(int signalNumber = 0, std::string fault = {}, std::string port = {})
      : signal(signalNumber), audioFault(std::move(fault)), portFault(std::move(port)) {}
  int signal;
  std::string audioFault;
  std::string portFault;
};

// The script's bytes and what it is, read before anything runs.
struct ScriptSource {
  std::string name;
  std::string bytes;
  std::optional<FileIdentity> identity;
};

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
  // Lets the last notes ring out, closes the port with the control and completes the files;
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
  int PathProblem(const std::string& path, const std::string& problem);
  bool Failed(const std::string& path, const std::string& error);
  // Renames every output into place, or none: one that fails puts back those before it.
  bool CommitOutputs();
  // Whether audio is made: live, or with a WAV file.
  bool NeedsSoundFont() const;
  void Checkpoint();
  void LiveCheckpoint();
  // Throws the stop of a MIDI port that has failed.
  void PortCheckpoint();
  void Explain(OpenProblem problem, const std::string& detail);
  static std::string Shown(const std::string& path);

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
  std::unique_ptr<RtMidiWinmm> port_;
  std::unique_ptr<TeeWinmm> tee_;
  std::unique_ptr<PacedRuntime> paced_;
  std::unique_ptr<CorvantaCtrl> control_;
  // With the port alone the pump sleeps through a hold: a signal reaches it as an event of its
  // own. Declared after the runtime it posts to, so it is joined before the runtime goes.
  std::jthread watcher_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastProgress_;
  bool progressShown_ = false;
};

}  // namespace corvanta::host
