// Private sound servers for the live tests.
#include "live/SoundServers.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

// Runs PulseAudio, PipeWire and JACK servers as child processes for tests, and records what they
// play. Each server object makes a scratch folder or picks a server name, starts its daemons with
// an environment that points there, and polls with a small client command until that command
// succeeds. The same environment must be given to the programs under test, or they reach some
// other server. Captures of the PulseAudio protocol go through a raw file that is read back after
// the recorder stops, while the JACK recorder is a client inside the test process whose callbacks
// fill a mutex-guarded state.
extern char** environ;

namespace corvanta::testing {
namespace {

using Clock = std::chrono::steady_clock;

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Waits until check() holds, for timeoutSeconds at most.
template <typename Check>
bool Until(double timeoutSeconds, Check check) {
  // The steady clock keeps the deadline unmoved when the wall clock is set. The deadline is looked
  // at between checks only, so a check that itself blocks for seconds can carry the wait past it.
  const auto end = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (Clock::now() < end) {
    if (check()) return true;
    Pause(0.02);
  }
  // One last check after the deadline, so that a condition met during the final pause still
  // counts, and a timeout of 0 still checks once.
  return check();
}

}  // namespace

// Failure to start the program is not seen here: the child then exits with 127, which Wait()
// reports like any other exit code. Only a failed fork throws.
Process::Process(const std::vector<std::string>& argv,
                 const std::vector<std::string>& extraEnvironment, const std::string& stdoutPath,
                 const std::string& stderrPath) {
  // Everything the child needs is made before the fork: after it, only system calls.
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Keyed by name, so a later entry replaces an earlier one: HOME=/root from the test followed
    // by HOME=/tmp/x/home from the caller leaves just the second.
    variables[entry.substr(0, entry.find('='))] = entry;
  }
  for (const auto& entry : extraEnvironment) variables[entry.substr(0, entry.find('='))] = entry;
  std::vector<std::string> environment;
  for (const auto& [name, entry] : variables) environment.push_back(entry);
  std::vector<char*> envp;
  // These pointers lead into the strings of environment, which must not grow or be destroyed
  // before the exec. The list has to end in a null pointer, as does cargv.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // Taken before the fork so that the child can tell whether its parent is still the same process.
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Set here and again in the parent, because either may run first after the fork. Whichever
    // comes first, the group exists by the time the constructor returns and kill(-pid_) can reach
    // it.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the prctl took effect, no death signal will come any more; the
    // child has been handed to another parent and must leave by itself.
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // The program is looked up in the PATH of the test process, not in the one in envp. It returns
    // only on failure, and _exit then leaves without running the exit handlers copied from the
    // test.
    execvpe(cargv[0], cargv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid_, pid_);
}

Process::~Process() {
  if (pid_ <= 0) return;
  if (!reaped_) {
    // Asked first, so that a server removes its sockets and shared memory; then ended.
    kill(-pid_, SIGCONT);
    kill(pid_, SIGTERM);
    // A leader that ignores SIGTERM for two seconds is killed with its whole group, and the
    // blocking waitpid below then collects it. When Wait() has already collected it, that waitpid
    // just fails and changes nothing.
    if (!Wait(2)) kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The leader may have left children behind in its group; this ends them even when the leader
  // itself exited long ago.
  kill(-pid_, SIGKILL);
}

void Process::Signal(int signal) const {
  // Reaches the leader, not the group. After the child has been collected its number may belong to
  // another process, hence the test; an exited child not yet collected still holds its number.
  if (!reaped_) kill(pid_, signal);
}

// The status is collected from the kernel once and kept in status_, so later calls return the same
// result at once. A child that is merely stopped counts as still running.
std::optional<int> Process::Wait(double timeoutSeconds) {
  if (!reaped_) {
    const bool ended = Until(timeoutSeconds, [&] {
      const pid_t r = waitpid(pid_, &status_, WNOHANG);
      if (r == pid_) reaped_ = true;
      return reaped_;
    });
    if (!ended) return std::nullopt;
  }
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

bool Process::Running() {
  if (reaped_) return false;
  // Collects the child when it has ended, keeping its status for a later Wait().
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

int RunQuietly(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               double timeoutSeconds) {
  Process process(argv, environment);
  // On a timeout the destructor of process ends the command after the -1 is chosen, which can add
  // about two seconds to the call.
  return process.Wait(timeoutSeconds).value_or(-1);
}

ScratchDir::ScratchDir(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp replaces the X's in pattern itself, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Taking the error code keeps remove_all from throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

PulseServer::PulseServer() : dir_("corvanta-pa") {
  mkdir((dir_.Path() + "/run").c_str(), 0700);
  mkdir((dir_.Path() + "/home").c_str(), 0700);
  server_ = std::make_unique<Process>(
      std::vector<std::string>{
          "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
          "--use-pid-file=no", "--log-target=file:" + dir_.Path() + "/pa.log", "-L",
          "module-null-sink sink_name=rec rate=48000", "-L",
          "module-native-protocol-unix auth-anonymous=1 socket=" + dir_.Path() + "/run/native"},
      Environment());
  // Polling also stops when the server has died, so a failed start does not use up the ten
  // seconds. The second Running() tells that case from a server that answered.
  ready_ =
      Until(10,
            [&] {
              return !server_->Running() || RunQuietly({"pactl", "info"}, Environment(), 5) == 0;
            }) &&
      server_->Running();
}

PulseServer::~PulseServer() {
  // Clients end before the server, and all of them before dir_, which is destroyed after this body
  // and takes the socket, log and recording with it.
  recorder_.reset();
  keepAlive_.reset();
  server_.reset();
}

std::vector<std::string> PulseServer::Environment() const {
  return {"XDG_RUNTIME_DIR=" + dir_.Path() + "/run", "HOME=" + dir_.Path() + "/home",
          "PULSE_SERVER=unix:" + dir_.Path() + "/run/native"};
}

// Plays endless zeros into the sink until the server object is destroyed.
void PulseServer::KeepAlive() {
  keepAlive_ = std::make_unique<Process>(
      std::vector<std::string>{"pacat", "--playback", "-d", "rec", "--raw", "--format=s16le",
                               "--rate=48000", "--channels=2", "--latency-msec=20", "/dev/zero"},
      Environment());
  // An idle null sink starts a new stream late; this one has to be running before measuring.
  Pause(2.5);
}

void PulseServer::StartRecording() {
  recorder_ = std::make_unique<Process>(
      std::vector<std::string>{"parec", "-d", "rec.monitor", "--raw", "--format=s16le",
                               "--rate=48000", "--channels=1", "--latency-msec=10"},
      Environment(), dir_.Path() + "/rec.raw");
  // Gives parec time to connect; sound played before that would be missing from the start of the
  // recording.
  Pause(0.3);
}

std::vector<std::int16_t> PulseServer::StopRecording() {
  if (!recorder_) return {};
  // SIGINT lets parec finish by itself, and the reset ends it if it has not. The file is read only
  // after that, when nothing writes to it any longer.
  recorder_->Signal(SIGINT);
  recorder_->Wait(5);
  recorder_.reset();
  std::ifstream in(dir_.Path() + "/rec.raw", std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  // Half the byte count, rounded down, so an odd last byte is dropped: 9601 bytes give 4800
  // samples, or 0.1 s. The copy takes the file's little-endian samples as they are, which needs a
  // little-endian machine.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::string PulseServer::Log() const {
  std::ifstream in(dir_.Path() + "/pa.log");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Records a sink's monitor of the PulseAudio protocol into path.
std::unique_ptr<Process> MonitorRecorder(const std::vector<std::string>& environment,
                                         const std::string& path) {
  return std::make_unique<Process>(
      std::vector<std::string>{"parec", "-d", "rec.monitor", "--raw", "--format=s16le",
                               "--rate=48000", "--channels=1", "--latency-msec=10"},
      environment, path);
}

std::vector<std::int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace

PipeWireServer::PipeWireServer() : dir_("corvanta-pw") {
  mkdir((dir_.Path() + "/run").c_str(), 0700);
  mkdir((dir_.Path() + "/home").c_str(), 0700);
  const std::string log = dir_.Path() + "/pw.log";
  bus_ = std::make_unique<Process>(
      std::vector<std::string>{"dbus-daemon", "--session",
                               "--address=unix:path=" + dir_.Path() + "/run/bus", "--nofork"},
      Environment(), "/dev/null", log);
  // The daemons started below are given this bus address, so its socket has to exist first. On a
  // timeout ready_ stays false and pipewire_ stays null, so Daemon() may be used only after
  // Ready() is true.
  if (!Until(5, [&] { return access((dir_.Path() + "/run/bus").c_str(), F_OK) == 0; })) return;
  pipewire_ = std::make_unique<Process>(std::vector<std::string>{"pipewire"}, Environment(),
                                        "/dev/null", log);
  wireplumber_ = std::make_unique<Process>(std::vector<std::string>{"wireplumber"}, Environment(),
                                           "/dev/null", log);
  pulse_ = std::make_unique<Process>(std::vector<std::string>{"pipewire-pulse"}, Environment(),
                                     "/dev/null", log);
  // The sink can be loaded only once pipewire-pulse answers, and made the default only once it is
  // loaded; a failure at any step skips the rest and leaves ready_ false.
  ready_ = Until(10,
                 [&] {
                   return RunQuietly({"pactl", "info"}, Environment(), 5) == 0;
                 }) &&
           RunQuietly({"pactl", "load-module", "module-null-sink", "sink_name=rec", "rate=48000",
                       "channels=2"},
                      Environment()) == 0 &&
           RunQuietly({"pactl", "set-default-sink", "rec"}, Environment()) == 0;
}

PipeWireServer::~PipeWireServer() {
  // Ends the processes in the reverse of their starting order, so that each goes before the ones
  // it depends on.
  recorder_.reset();
  pulse_.reset();
  wireplumber_.reset();
  pipewire_.reset();
  bus_.reset();
}

std::vector<std::string> PipeWireServer::Environment() const {
  return {"XDG_RUNTIME_DIR=" + dir_.Path() + "/run", "HOME=" + dir_.Path() + "/home",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_.Path() + "/run/bus",
          "PULSE_SERVER=unix:" + dir_.Path() + "/run/pulse/native"};
}

void PipeWireServer::StartRecording() {
  // A recorder on the monitor runs the graph; it is running when it has written something.
  recorder_ = MonitorRecorder(Environment(), dir_.Path() + "/rec.raw");
  Until(5, [&] {
    std::error_code none;
    // On an error file_size returns the largest possible value, which would pass as greater than
    // 0; the test of none rejects a file that does not exist yet.
    return std::filesystem::file_size(dir_.Path() + "/rec.raw", none) > 0 && !none;
  });
}

std::vector<std::int16_t> PipeWireServer::StopRecording() {
  if (!recorder_) return {};
  recorder_->Signal(SIGINT);
  recorder_->Wait(5);
  recorder_.reset();
  return ReadSamples(dir_.Path() + "/rec.raw");
}

JackServer::JackServer(int periodFrames) : dir_("corvanta-jack") {
  // JACK keeps a machine-wide table of eight servers, and a killed server's entry is only ever
  // taken again by a server of the same name: the tests use a few names over and over. A name
  // in use by a test running beside this one fails at once, and the next is tried.
  for (int k = 0; k < 4 && !ready_; ++k) {
    // Set before the process is made, because Environment() passes name_ on to jack_lsp as the
    // default server.
    name_ = "corvanta-test-" + std::to_string(k);
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"jackd", "-n", name_, "-R", "-d", "dummy", "-r", "48000", "-p",
                                 std::to_string(periodFrames)},
        Environment(), dir_.Path() + "/jackd.out", dir_.Path() + "/jackd.err");
    ready_ = Until(10,
                   [&] {
                     return !server_->Running() || RunQuietly({"jack_lsp"}, Environment(), 5) == 0;
                   }) &&
             server_->Running();
  }
}

JackServer::~JackServer() {
  // The server has to be gone before its shared memory files are removed below.
  server_.reset();
  // A server that was killed leaves its shared memory behind.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
    // The underscore after the name makes the match exact: a prefix ending in test-1 alone would
    // also fit test-10.
    if (entry.path().filename().string().rfind("jack_" + name_ + "_", 0) == 0) {
      std::error_code ignored;
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

std::vector<std::string> JackServer::Environment() const {
  // JACK keeps its sockets under the runtime folder; a folder of its own keeps servers apart.
  return {"JACK_DEFAULT_SERVER=" + name_, "JACK_NO_AUDIO_RESERVATION=1"};
}

// The wait is for the port, not for the server: when no server of that name can be reached, this
// returns false at once. The port is given by its full name, client and port joined by a colon.
bool WaitForJackPort(const std::string& server, const std::string& port, double timeoutSeconds) {
  jack_status_t status;
  auto* client = jack_client_open("port-waiter",
                                  static_cast<jack_options_t>(JackServerName | JackNoStartServer),
                                  &status, server.c_str());
  if (client == nullptr) return false;
  const bool found =
      Until(timeoutSeconds, [&] { return jack_port_by_name(client, port.c_str()) != nullptr; });
  jack_client_close(client);
  return found;
}

struct JackRecorder::State {
  jack_port_t* left = nullptr;
  jack_port_t* right = nullptr;
  jack_port_t* midi = nullptr;
  jack_client_t* client = nullptr;
  // Guards the members below it, which the JACK callbacks write while the test reads. The ports
  // and the client above are set before activation and then left alone.
  std::mutex mutex;
  std::vector<std::int16_t> audio;
  // The server frame at which the next cycle should begin; -1 until the first cycle, so that the
  // time before it is not taken for a gap.
  std::int64_t next = -1;
  // The first frame of each cycle in audio, and when the cycle ran.
  std::vector<std::pair<std::size_t, double>> cycles;
  std::vector<MidiEvent> events;
  Health health;
};

namespace {

// Runs once per JACK cycle and appends the mono mix, the cycle's start and its MIDI events to the
// state.
int Record(jack_nframes_t frames, void* data) {
  auto& state = *static_cast<JackRecorder::State*>(data);
  const auto* l = static_cast<const float*>(jack_port_get_buffer(state.left, frames));
  const auto* r = static_cast<const float*>(jack_port_get_buffer(state.right, frames));
  void* midi = jack_port_get_buffer(state.midi, frames);
  // Counts in the server's frames, whereas audio starts at index 0 with the first cycle recorded.
  // MIDI events carry server frames, so their frame is not an index into Audio().
  const std::int64_t first = jack_last_frame_time(state.client);
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::lock_guard lock(state.mutex);
  // A cycle this client missed (the machine was busy) is silence here, so that the recording
  // stays on the server's frames.
  if (state.next >= 0 && first > state.next) {
    // Noted before the zeros go in, as a half-open range. With next at 5120, first at 5632 and
    // 1024 samples held, 512 zeros are added and the range is 1024 to 1536.
    state.health.filled.emplace_back(state.audio.size(), state.audio.size() + (first - state.next));
    state.audio.insert(state.audio.end(), first - state.next, 0);
  }
  state.next = first + frames;
  // Comes after the filling, so the index is that of the cycle's first real sample.
  state.cycles.emplace_back(state.audio.size(), now);
  for (jack_nframes_t i = 0; i < frames; ++i) {
    // Full scale on both sides gives 32767; full scale on one side alone gives 16383.5, rounded to
    // 16384. The clamp keeps louder input from overflowing 16 bits.
    const double mix = 0.5 * (l[i] + r[i]) * 32767.0;
    state.audio.push_back(
        static_cast<std::int16_t>(std::lround(std::clamp(mix, -32768.0, 32767.0))));
  }
  const jack_nframes_t count = jack_midi_get_event_count(midi);
  // The bytes are copied because JACK's buffer is valid only during this cycle. An event 96 frames
  // into the cycle is timed 96 / 48000 = 0.002 s after now.
  for (jack_nframes_t k = 0; k < count; ++k) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, midi, k) != 0) continue;
    // The event's own point in the cycle: a sender that places its messages within the period
    // is timed to the frame.
    state.events.push_back({first + event.time, now + event.time / 48000.0,
                            std::vector<std::uint8_t>(event.buffer, event.buffer + event.size)});
  }
  return 0;
}

int Xrun(void* data) {
  auto& state = *static_cast<JackRecorder::State*>(data);
  std::lock_guard lock(state.mutex);
  state.health.xruns.push_back(state.audio.size());
  return 0;
}

}  // namespace

JackRecorder::JackRecorder(const std::string& server, const std::string& watched)
    : state_(std::make_unique<State>()), watched_(watched) {
  jack_status_t status;
  auto* client =
      jack_client_open("recorder", static_cast<jack_options_t>(JackServerName | JackNoStartServer),
                       &status, server.c_str());
  if (client == nullptr) return;
  // Client, ports and callbacks are all in place before activation, since Record may run as soon
  // as the client is active and uses them without a check.
  state_->client = client;
  state_->left = jack_port_register(client, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  state_->right = jack_port_register(client, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  state_->midi = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client, Record, state_.get());
  jack_set_xrun_callback(client, Xrun, state_.get());
  if (jack_activate(client) != 0) {
    jack_client_close(client);
    return;
  }
  // Set only once everything has succeeded, so Ready() stays false after any earlier return.
  client_ = client;
  // Connects the watched client's audio outputs, left to in_l and right to in_r, as they come.
  connector_ = std::thread([this, client] {
    std::vector<std::string> connected;
    while (!done_) {
      const char** ports = jack_get_ports(client, (watched_ + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsOutput);
      for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
        const std::string name = ports[i];
        if (std::find(connected.begin(), connected.end(), name) != connected.end()) continue;
        // Sides alternate by the number of ports connected so far: the first goes left, the second
        // right, a third left again. A failed connection is not counted and is tried again on the
        // next pass.
        const bool even = connected.size() % 2 == 0;
        if (jack_connect(client, ports[i], even ? "recorder:in_l" : "recorder:in_r") == 0) {
          connected.push_back(name);
        }
      }
      if (ports != nullptr) jack_free(ports);
      // Ports appear anew with each run of the command.
      if (ports == nullptr) connected.clear();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
}

JackRecorder::~JackRecorder() {
  // The thread uses the client, so it is joined before the client is closed; the client is closed
  // before state_ is freed, since the callbacks write there.
  done_ = true;
  if (connector_.joinable()) connector_.join();
  if (client_ != nullptr) jack_client_close(static_cast<jack_client_t*>(client_));
}

std::vector<std::int16_t> JackRecorder::Audio() {
  // Returns a copy made under the lock, so it can be called while recording goes on.
  std::lock_guard lock(state_->mutex);
  return state_->audio;
}

double JackRecorder::SecondsAt(std::size_t frame) {
  std::lock_guard lock(state_->mutex);
  const auto& cycles = state_->cycles;
  // Finds the first cycle that starts after frame; the one before it holds the frame. With cycles
  // at 0 and 256, frame 300 belongs to the second, 44 frames in, so 44 / 48000 s is added to its
  // time. A frame in a filled gap is reckoned from the last cycle before the gap.
  auto it = std::upper_bound(cycles.begin(), cycles.end(), frame,
                             [](std::size_t f, const auto& c) { return f < c.first; });
  // With nothing recorded yet the answer is 0.
  if (it == cycles.begin()) return cycles.empty() ? 0 : cycles.front().second;
  --it;
  return it->second + static_cast<double>(frame - it->first) / 48000.0;
}

JackRecorder::Health JackRecorder::ServerHealth() {
  std::lock_guard lock(state_->mutex);
  return state_->health;
}

std::vector<JackRecorder::MidiEvent> JackRecorder::Midi() {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

}  // namespace corvanta::testing
