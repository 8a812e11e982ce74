// Real sound servers for the live tests, run privately in user space: a PulseAudio server with a
// null sink, a JACK server with its dummy driver, and a JACK client of our own that records
// audio and MIDI with the frame at which each arrived.
//
// Every process started here is in a process group of its own and dies with the test process
// (PR_SET_PDEATHSIG), so nothing outlives the test however it ends; a normal end stops each
// group, a stopped one is continued first.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvanta::testing {

class Process {
 public:
  // extraEnvironment: NAME=VALUE entries over the test's own; output files are truncated.
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
          const std::string& stdoutPath = "/dev/null", const std::string& stderrPath = "/dev/null");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  // The exit code, or 128 + the signal that ended it; nullopt when still running after
  // timeoutSeconds (a guard against a hang, not a measurement).
  std::optional<int> Wait(double timeoutSeconds);
  bool Running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a short command to its end; its exit code (-1 when it hung past timeoutSeconds).
int RunQuietly(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               double timeoutSeconds = 10);

// A folder of its own under /tmp (short, for sockets), removed with everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A private PulseAudio server with the null sink "rec" at 48 kHz; clients reach it through
// Environment().
class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  bool Ready() const { return ready_; }
  std::vector<std::string> Environment() const;
  // A silent stream that keeps the sink running, so that new streams start at once.
  void KeepAlive();
  // Records the sink's monitor, mono 16-bit at 48 kHz, into a file until StopRecording.
  void StartRecording();
  // The samples recorded.
  std::vector<std::int16_t> StopRecording();
  Process& Server() { return *server_; }
  std::string Log() const;

 private:
  ScratchDir dir_;
  std::unique_ptr<Process> server_;
  std::unique_ptr<Process> keepAlive_;
  std::unique_ptr<Process> recorder_;
  bool ready_ = false;
};

// A private PipeWire graph: a session bus of its own, pipewire, wireplumber and pipewire-pulse,
// with the null sink "rec" at 48 kHz as the default sink. Clients of the PulseAudio protocol
// (and ALSA's "default") reach it through Environment(); JACK clients run under pw-jack.
class PipeWireServer {
 public:
  PipeWireServer();
  ~PipeWireServer();
  bool Ready() const { return ready_; }
  std::vector<std::string> Environment() const;
  // Records the sink's monitor, mono 16-bit at 48 kHz, into a file until StopRecording.
  void StartRecording();
  std::vector<std::int16_t> StopRecording();
  // The daemon that runs the graph.
  Process& Daemon() { return *pipewire_; }

 private:
  ScratchDir dir_;
  std::unique_ptr<Process> bus_;
  std::unique_ptr<Process> pipewire_;
  std::unique_ptr<Process> wireplumber_;
  std::unique_ptr<Process> pulse_;
  std::unique_ptr<Process> recorder_;
  bool ready_ = false;
};

// A private JACK server with the dummy driver at 48 kHz, its clients at real-time priority.
class JackServer {
 public:
  explicit JackServer(int periodFrames = 256);
  ~JackServer();
  bool Ready() const { return ready_; }
  const std::string& Name() const { return name_; }
  std::vector<std::string> Environment() const;
  Process& Server() { return *server_; }

 private:
  std::string name_;
  ScratchDir dir_;
  std::unique_ptr<Process> server_;
  bool ready_ = false;
};

// Waits until the JACK server named has a port of that name (a client in another process has
// registered it); false after timeoutSeconds.
bool WaitForJackPort(const std::string& server, const std::string& port,
                     double timeoutSeconds = 10);

// A JACK client "recorder" with two audio inputs and a MIDI input "recorder:midi_in"; it
// connects every audio output of the client named watched as soon as it appears.
class JackRecorder {
 public:
  struct MidiEvent {
    std::int64_t frame;
    // When the cycle that carried it ran, on the system's steady clock, plus its offset in the
    // cycle: the dummy driver's frames run slower than that clock on a busy machine, so a sender
    // on that clock is timed by this.
    double seconds;
    std::vector<std::uint8_t> bytes;
  };

  JackRecorder(const std::string& server, const std::string& watched);
  ~JackRecorder();
  bool Ready() const { return client_ != nullptr; }
  // The mono mix recorded so far, and the MIDI events with their absolute frames.
  std::vector<std::int16_t> Audio();
  std::vector<MidiEvent> Midi();
  // When the cycle that recorded frame `frame` of Audio() ran, on the system's steady clock.
  double SecondsAt(std::size_t frame);

  // What the server spoiled, in frames of Audio(): where it reported an xrun (the frame
  // recorded when the report came), and the cycles this client missed, filled with zeros.
  struct Health {
    std::vector<std::size_t> xruns;
    std::vector<std::pair<std::size_t, std::size_t>> filled;
  };
  Health ServerHealth();

  struct State;

 private:
  void* client_ = nullptr;
  std::unique_ptr<State> state_;
  std::thread connector_;
  std::atomic<bool> done_{false};
  std::string watched_;
};

}  // namespace corvanta::testing
