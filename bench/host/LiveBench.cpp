// Live latency on private sound servers: from the start of the command to its first sound, and
// each note's length against the offline render, for corvanta and for FluidSynth's own player
// given the same MIDI file on the same server; and the moments of the messages at a JACK MIDI
// port. Prints figures, asserts nothing.
//
//   live_bench [RUNS [SECTION...]]   (default 5 runs of each player on each server, the players
//                                     taking turns; the sections: pulseaudio, default,
//                                     pipewire, jack, port; default all)
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "live/SoundServers.h"
#include "live/Timing.h"

namespace corvanta::testing {
namespace {

// All frame counts below turn into seconds through this one rate. The players' command lines spell
// it out as the text "48000", so a change here must be made in each of them too, or offline and
// live positions no longer compare.
constexpr int kRate = 48000;
// Passed to fluidsynth alone; the corvanta command lines name no sound font.
constexpr char kSoundFont[] = "/usr/share/sounds/sf2/default-GM.sf2";

// The clock's zero is arbitrary, so a value means something only as a difference. The recorder's
// times are subtracted from these and must come from the same clock.
double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Player {
  const char* name;
  std::vector<std::string> argv;
};

// What one player gathered on one server over all its runs. Note errors keep their sign here, and
// Summarize drops it.
struct Figures {
  std::vector<double> firstSoundMs;
  std::vector<double> noteErrorMs;
  int dropouts = 0;
  double recordedSeconds = 0;
};

// min / median / max
std::string Range(std::vector<double> v) {
  // A dash stands for no values, and the return also keeps front() and back() off an empty vector.
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char text[96];
  // With an even count the median is the upper of the two middle values: 1, 2, 3, 4 gives 3.
  std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f", v.front(), v[v.size() / 2], v.back());
  return text;
}

void Summarize(const char* server, const char* player, Figures figures) {
  const auto range = Range;
  std::vector<double> absolute;
  // Without the sign, short and long notes cannot hide each other: -4, 1, 2 is reported as 1 / 2 /
  // 4 instead of -4 / 1 / 2.
  for (const double e : figures.noteErrorMs) absolute.push_back(std::fabs(e));
  // Dropouts a minute of what was recorded, the silence around each run included.
  const double perMinute =
      figures.recordedSeconds > 0 ? figures.dropouts * 60.0 / figures.recordedSeconds : 0;
  std::printf(
      "%-11s %-20s first sound %-22s ms   |note error| %-20s ms   (%zu notes, %d "
      "dropouts of the server, %.1f a minute)\n",
      server, player, range(figures.firstSoundMs).c_str(), range(absolute).c_str(),
      figures.noteErrorMs.size(), figures.dropouts, perMinute);
}

// Adds one run to the figures. The caller works out the first sound's time, because each kind of
// recorder places its frames on the clock differently.
void Measure(const std::vector<double>& offline, const std::vector<Note>& notes,
             const std::vector<double>& live, double firstSoundMs, Figures& figures) {
  figures.firstSoundMs.push_back(firstSoundMs);
  figures.dropouts += static_cast<int>(Dropouts(live).size());
  figures.recordedSeconds += static_cast<double>(live.size()) / kRate;
  for (const auto& heard : HearNotes(offline, notes, live, kRate)) {
    // A note not heard cleanly is left out instead of counted as an error, so the printed note
    // count can be lower than the notes played.
    if (heard.clean) figures.noteErrorMs.push_back(heard.errorMs);
  }
}

// Renders the tune offline once, then measures each wanted section against that render. Each
// server lives inside its section's block, so it is destroyed before the next one starts. A failed
// render, or a server found not ready, ends the whole benchmark with 1.
int Main(int runs, const std::vector<std::string>& sections) {
  const auto wanted = [&](const char* section) {
    // No sections given means all of them; an unknown name simply matches nothing.
    return sections.empty() ||
           std::find(sections.begin(), sections.end(), section) != sections.end();
  };
  ScratchDir dir("corvanta-live-bench");
  const std::string mid = dir.Path() + "/tune.mid";
  const std::string wav = dir.Path() + "/tune.wav";
  // The offline render and the corvanta runs share these arguments, while fluidsynth gets the MIDI
  // file made from them, so all play the same tune.
  const std::vector<std::string> tune = {"--instrument", "Hammond Organ", "C4:0.25",
                                         "R:0.1",        "E4:0.3",        "R:0.15",
                                         "G4:0.2",       "R:0.1",         "C5:0.4"};
  std::vector<std::string> offline{CORVANTA_COMMAND, "play"};
  offline.insert(offline.end(), tune.begin(), tune.end());
  // Sound and MIDI file come out of the same render, so the notes read from the one line up with
  // the samples of the other.
  offline.insert(offline.end(), {"--sample-rate", "48000", "--wav", wav, "--midi", mid, "-q"});
  if (RunQuietly(offline, {}) != 0) {
    std::fprintf(stderr, "live_bench: the offline render failed\n");
    return 1;
  }
  const auto reference = MonoMix(ReadWav(ReadBytes(wav)).samples);
  const auto notes = NotesOf(ReadMidiFile(ReadBytes(mid)));

  const auto corvanta = [&](const char* driver) {
    // Seven arguments stand before the tune. The SIGINT measurement below cuts the list back to
    // exactly seven, so an option added here must be counted there.
    std::vector<std::string> argv{
        CORVANTA_COMMAND, "play", "--audio-driver", driver, "--sample-rate", "48000", "-q"};
    argv.insert(argv.end(), tune.begin(), tune.end());
    return argv;
  };
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf(
      "start of the command to its first sound, and each note's length against the "
      "offline render (min / median / max of %d runs, the players in turn; load %.2f %.2f "
      "%.2f)\n",
      runs, load[0], load[1], load[2]);

  // Players on a server recorded through its monitor (PulseAudio, PipeWire's PulseAudio server).
  // The players take turns run by run, so that a load that comes and goes meets them alike.
  const auto onMonitor = [&](auto& server, const char* label, const std::vector<Player>& players) {
    // Runs parallel to players: figures[p] belongs to players[p].
    std::vector<Figures> figures(players.size());
    for (int run = 0; run < runs; ++run) {
      for (std::size_t p = 0; p < players.size(); ++p) {
        // Recording begins before the start time is taken, so the command's first sound cannot be
        // missed.
        server.StartRecording();
        const double start = Seconds();
        RunQuietly(players[p].argv, server.Environment(), 30);
        // Gives sound still in the server's buffers time to reach the recording before it is
        // stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The monitor's frames run with the sink from the recorder's start: the last frame
        // came in as the recorder stopped.
        const double stopped = Seconds();
        const auto live = ToDouble(server.StopRecording());
        // Counts back from the stop to the moment of frame 0. With 144000 frames and a stop at
        // 103.0 s, frame 0 lies at 100.0 s; a first sound at frame 12000 is then at 100.25 s, and
        // a command started at 100.1 s took 150 ms.
        const double zero = stopped - static_cast<double>(live.size()) / kRate;
        const double first = FirstSound(Envelope(live, kRate));
        Measure(reference, notes, live, (zero + first / kRate - start) * 1000.0, figures[p]);
      }
    }
    for (std::size_t p = 0; p < players.size(); ++p) {
      Summarize(label, players[p].name, figures[p]);
    }
  };
  const auto fluidsynth = [&](std::vector<std::string> driver) {
    std::vector<std::string> argv{"fluidsynth"};
    argv.insert(argv.end(), driver.begin(), driver.end());
    // -i keeps fluidsynth from opening its shell, so it exits once the file has played instead of
    // waiting for input.
    argv.insert(argv.end(), {"-r", "48000", "-g", "0.2", "-i", "-q", "-n", kSoundFont, mid});
    return argv;
  };
  // Names no audio driver, which leaves the choice to the command; fluidsynth with an empty driver
  // list is its counterpart.
  const auto defaultDriver = [&] {
    std::vector<std::string> argv{CORVANTA_COMMAND, "play", "--sample-rate", "48000", "-q"};
    argv.insert(argv.end(), tune.begin(), tune.end());
    return argv;
  };
  // Both sections use the same server, started once.
  if (wanted("pulseaudio") || wanted("default")) {
    PulseServer server;
    if (!server.Ready()) {
      std::fprintf(stderr, "live_bench: PulseAudio did not start\n");
      return 1;
    }
    server.KeepAlive();
    if (wanted("pulseaudio")) {
      onMonitor(
          server, "PulseAudio",
          {{"corvanta", corvanta("pulseaudio")}, {"fluidsynth", fluidsynth({"-a", "pulseaudio"})}});
    }
    // ALSA's "default", which Debian hands to the server.
    if (wanted("default")) {
      onMonitor(server, "default", {{"corvanta", defaultDriver()}, {"fluidsynth", fluidsynth({})}});
    }
  }
  if (wanted("pipewire")) {
    PipeWireServer server;
    if (!server.Ready()) {
      std::fprintf(stderr, "live_bench: PipeWire did not start\n");
      return 1;
    }
    onMonitor(server, "PipeWire",
              {{"corvanta", corvanta("pulseaudio")},
               {"fluidsynth", fluidsynth({"-a", "pulseaudio"})},
               {"corvanta (default)", defaultDriver()},
               {"fluidsynth (default)", fluidsynth({})}});
  }
  if (wanted("jack")) {
    JackServer server;
    if (!server.Ready()) {
      std::fprintf(stderr, "live_bench: JACK did not start\n");
      return 1;
    }
    // fluidsynth takes the JACK client name "corvanta" as well, because the recorder below is
    // created with that name for either player.
    const Player players[] = {
        {"corvanta", corvanta("jack")},
        {"fluidsynth",
         {"fluidsynth", "-a", "jack", "-o", "audio.jack.id=corvanta", "-g", "0.2", "-i", "-q", "-n",
          kSoundFont, mid}},
    };
    Figures figures[std::size(players)];
    for (int run = 0; run < runs; ++run) {
      for (std::size_t p = 0; p < std::size(players); ++p) {
        // A fresh recorder for each run, made before the clock is read, holds that run's sound
        // alone.
        JackRecorder recorder(server.Name(), "corvanta");
        const double start = Seconds();
        RunQuietly(players[p].argv, server.Environment(), 30);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto live = ToDouble(recorder.Audio());
        const double first = FirstSound(Envelope(live, kRate));
        // A negative position is raised to 0 first, since converting a negative double to an
        // unsigned type is undefined.
        const double heard = recorder.SecondsAt(static_cast<std::size_t>(std::max(first, 0.0)));
        Measure(reference, notes, live, (heard - start) * 1000.0, figures[p]);
      }
    }
    for (std::size_t p = 0; p < std::size(players); ++p) {
      Summarize("JACK", players[p].name, figures[p]);
    }
    // A signal under a note: until the sound has ended at the server, and until the process has.
    std::vector<double> soundEnd, processEnd;
    for (int run = 0; run < runs; ++run) {
      JackRecorder recorder(server.Name(), "corvanta");
      std::vector<std::string> argv = corvanta("jack");
      // Drops the tune and keeps the seven leading arguments, so that one long note can take its
      // place and still be sounding when the signal comes.
      argv.resize(7);
      argv.insert(argv.end(), {"--instrument", "Hammond Organ", "C4:3"});
      Process command(argv, server.Environment());
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double signalled = Seconds();
      command.Signal(SIGINT);
      while (command.Running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      const double ended = Seconds();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const auto live = ToDouble(recorder.Audio());
      std::size_t last = 0;
      for (std::size_t i = 0; i < live.size(); ++i) {
        // Ends up as the last sample above the threshold, so a quiet gap within the note does not
        // count as its end.
        if (std::fabs(live[i]) > 30) last = i;
      }
      soundEnd.push_back((recorder.SecondsAt(last) - signalled) * 1000.0);
      processEnd.push_back((ended - signalled) * 1000.0);
    }
    std::sort(soundEnd.begin(), soundEnd.end());
    std::sort(processEnd.begin(), processEnd.end());
    std::printf(
        "JACK        SIGINT under a note: sound ended after %.1f / %.1f ms, the process "
        "after %.1f / %.1f ms (median / max)\n",
        soundEnd[soundEnd.size() / 2], soundEnd.back(), processEnd[processEnd.size() / 2],
        processEnd.back());
  }
  if (wanted("port")) {
    // The port: each message's moment against the offline file, the whole placed by the median.
    JackServer server(128);
    // One recorder serves all runs here, so its message list keeps growing and each run must find
    // its own part.
    JackRecorder recorder(server.Name(), "corvanta");
    const auto expected = ReadMidiFile(ReadBytes(mid));
    std::vector<double> errors, firstMessage, lastToExit;
    for (int run = 0; run < runs; ++run) {
      // The index at which this run's messages will begin.
      const std::size_t before = recorder.Midi().size();
      std::vector<std::string> argv{CORVANTA_COMMAND, "play", "--port", "recorder:midi_in", "-q"};
      argv.insert(argv.end(), tune.begin(), tune.end());
      const double start = Seconds();
      Process command(argv, server.Environment());
      while (command.Running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      const double ended = Seconds();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const auto all = recorder.Midi();
      // Without a new message, all[before] would lie past the end and back() would belong to an
      // earlier run.
      if (all.size() > before) {
        firstMessage.push_back((all[before].seconds - start) * 1000.0);
        lastToExit.push_back((ended - all.back().seconds) * 1000.0);
      }
      if (all.size() - before != expected.messages.size()) {
        std::printf("JACK MIDI   run %d: %zu messages, not %zu\n", run, all.size() - before,
                    expected.messages.size());
        // Messages are paired by index, so a run with a different count cannot be compared. Its
        // start and exit times above still count.
        continue;
      }
      std::vector<double> offsets;
      for (std::size_t i = 0; i < expected.messages.size(); ++i) {
        // Each offset holds the unknown start of playback plus that message's own deviation.
        // Taking away the median removes the common part: 5000, 5001, 5003 ms leaves errors of 1,
        // 0 and 2 ms.
        offsets.push_back(all[before + i].seconds * 1000.0 -
                          static_cast<double>(expected.messages[i].frame) * 1000.0 / kRate);
      }
      std::vector<double> sorted = offsets;
      std::sort(sorted.begin(), sorted.end());
      for (const double o : offsets) errors.push_back(std::fabs(o - sorted[sorted.size() / 2]));
    }
    std::sort(errors.begin(), errors.end());
    if (!errors.empty()) {
      std::printf(
          "JACK MIDI   corvanta --port, 128-frame cycles: |message error| median %.2f ms, "
          "max %.2f ms (%zu messages)\n",
          errors[errors.size() / 2], errors.back(), errors.size());
    }
    std::printf(
        "JACK MIDI   corvanta --port: start to first message %s ms, last message to exit %s ms\n",
        Range(firstMessage).c_str(), Range(lastToExit).c_str());
  }
  // Taken again so that a change in the machine's load during the runs shows beside the figures.
  getloadavg(load, 3);
  std::printf("load at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}

}  // namespace
}  // namespace corvanta::testing

int main(int argc, char** argv) {
  // Writing to a pipe or socket whose other end has gone now fails with an error instead of
  // killing the benchmark.
  signal(SIGPIPE, SIG_IGN);
  // The min keeps the range valid with no arguments: argc 1 gives argv + 1 to argv + 1, an empty
  // list, and argc 4 gives argv[2] and argv[3].
  return corvanta::testing::Main(argc > 1 ? std::atoi(argv[1]) : 5,
                                 std::vector<std::string>(argv + std::min(argc, 2), argv + argc));
}
