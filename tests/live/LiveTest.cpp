// The corvanta command playing live on real sound servers, started here in user space:
// PulseAudio with a null sink, JACK with its dummy driver. What the server heard is recorded and
// compared, note by note and in frames, with the offline render of the same performance; the
// servers are killed and stopped under it; a signal ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "live/SoundServers.h"
#include "live/Timing.h"
#include "midi/native/LiveAudio.h"

namespace corvanta::testing {
namespace {

constexpr int kRate = 48000;
// No run here takes more than a few seconds; past this the command hangs.
constexpr double kHang = 30;
// A one-minute load average below this is a quiet machine, where a server may not drop out.
constexpr double kQuietLoad = 2.0;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  const std::string text = ReadFile(path);
  return {text.begin(), text.end()};
}

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

struct Outcome {
  int exit;
  std::string err;
};

class LiveTest : public ::testing::Test {
 protected:
  ScratchDir dir{"corvanta-live"};

  std::string File(const std::string& name) const { return dir.Path() + "/" + name; }

  // The command, run to its end with the environment given.
  Outcome Corvanta(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
    std::vector<std::string> argv{CORVANTA_COMMAND};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process process(argv, environment, "/dev/null", File("err.txt"));
    const auto exit = process.Wait(kHang);
    return {exit.value_or(-1), ReadFile(File("err.txt"))};
  }

  // The same performance rendered offline at 48 kHz: its mono mix and its notes.
  std::vector<double> Offline(const std::vector<std::string>& arguments, std::vector<Note>& notes) {
    std::vector<std::string> offline = arguments;
    offline.insert(offline.end(), {"--sample-rate", "48000", "--wav", File("offline.wav"), "--midi",
                                   File("offline.mid"), "-q"});
    const auto outcome = Corvanta(offline, {});
    EXPECT_EQ(outcome.exit, 0) << outcome.err;
    notes = NotesOf(ReadMidiFile(ReadBytes(File("offline.mid"))));
    return MonoMix(ReadWav(ReadBytes(File("offline.wav"))).samples);
  }
};

// Each note of the live recording against the offline render, and silence at the end (no note
// left sounding).
// At JACK (health given: the recorder's log of what the server spoiled) the dummy driver plays
// every frame the command gives it, so the recording is the render shifted: each note is found
// by its waveform, and its pitch and its length to within FluidSynth's own block of 64 frames
// are asserted; a note the server spoiled (an xrun, a cycle the recorder missed) is left out and
// named. At PulseAudio every note must be heard and none left sounding; the lengths are printed
// and the dropouts counted: a note heard in pieces has neither its length nor a pitch that can
// be read.
void ExpectSameNotes(const std::vector<double>& offline, const std::vector<Note>& notes,
                     const std::vector<double>& live, const std::string& where,
                     const JackRecorder::Health* health = nullptr) {
  ASSERT_FALSE(notes.empty());
  ASSERT_GT(live.size(), static_cast<std::size_t>(kRate / 2)) << where << ": nothing recorded";
  const bool timed = health != nullptr;
  const auto spoiled = [&](double from, double to) {
    std::string spoiledBy;
    // An xrun is reported a cycle or two after it happened.
    for (const std::size_t x : health->xruns) {
      if (static_cast<double>(x) + 1024 > from && static_cast<double>(x) - 1024 < to) {
        spoiledBy = "an xrun of the server at frame " + std::to_string(x);
      }
    }
    for (const auto& [first, end] : health->filled) {
      if (static_cast<double>(end) > from && static_cast<double>(first) < to) {
        spoiledBy = "cycles the recorder missed, frames " + std::to_string(first) + " to " +
                    std::to_string(end);
      }
    }
    return spoiledBy;
  };
  const auto heard = timed ? HearNotesExactly(offline, notes, live, kRate, spoiled)
                           : HearNotes(offline, notes, live, kRate);
  ASSERT_EQ(heard.size(), notes.size()) << where << ": no sound recorded";
  int checked = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    const HeardNote& h = heard[i];
    if (!h.clean) {
      std::cout << where << ": note " << i
                << " left out: " << (timed ? h.spoiledBy : "a dropout of the server") << "\n";
      continue;
    }
    ++checked;
    const double errorFrames = h.errorMs * kRate / 1000.0;
    std::cout << where << ": note " << i << " " << h.errorMs << " ms (" << errorFrames
              << " frames) against offline\n";
    if (!timed) continue;
    const double expected = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
    const auto first = static_cast<std::size_t>(h.on + 0.03 * kRate);
    const auto count =
        static_cast<std::size_t>(std::min(0.1 * kRate, (h.off - h.on) - 0.04 * kRate));
    ASSERT_LE(first + count, live.size()) << where << ": note " << i << " not recorded";
    const double pitch =
        MonoFundamental(live, first, count, kRate, expected * 0.8, expected * 1.25);
    // A semitone is 6 %: 44.1 kHz audio played at 48 kHz would be 9 % sharp.
    EXPECT_NEAR(pitch / expected, 1.0, 0.02)
        << where << ": note " << i << " sounds at " << pitch << " Hz, not " << expected;
    EXPECT_LE(std::fabs(errorFrames), 64)
        << where << ": note " << i << " (pitch " << n.pitch << ") lasts "
        << (h.off - h.on) * 1000.0 / kRate << " ms live, "
        << static_cast<double>(n.off - n.on) * 1000.0 / kRate << " ms offline";
  }
  std::cout << where << ": " << checked << " of " << notes.size()
            << (timed ? " notes timed\n" : " notes measured, not asserted\n");
  if (timed) {
    // A clean run times every note: a fault of the command fails it.
    std::cout << where << ": the server's health: " << health->xruns.size() << " xruns, "
              << health->filled.size() << " stretches of missed cycles\n";
  } else {
    // The stream's buffer must hold on a quiet machine; on a busy one the count is only said.
    const auto dropouts = Dropouts(live).size();
    double load = 0;
    getloadavg(&load, 1);
    std::cout << where << ": " << dropouts << " dropouts at a load of " << load << "\n";
    if (load < kQuietLoad) {
      EXPECT_EQ(dropouts, 0u) << where << ": the stream ran dry";
    }
  }
  EXPECT_LT(TailPeak(live, kRate / 5), 30) << where << ": still sounding after the command ended";
}

// An organ stops when its note ends, so each note's start and end show in the envelope.
const std::vector<std::string> kTune = {"play",  "--instrument", "Hammond Organ", "C4:0.25",
                                        "R:0.1", "E4:0.3",       "R:0.15",        "G4:0.2",
                                        "R:0.1", "C5:0.4"};

TEST_F(LiveTest, PulseAudioPlaysEveryNote) {
  std::vector<Note> notes;
  const auto offline = Offline(kTune, notes);
  ASSERT_EQ(notes.size(), 4u);

  struct Case {
    const char* name;
    bool keepAlive;  // without, the idle null sink starts the stream about a second late
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"running sink", true, {"--audio-driver", "pulseaudio"}},
      {"running sink at 44.1 kHz through the server's resampler",
       true,
       {"--audio-driver", "pulseaudio", "--sample-rate", "44100"}},
      {"stream that starts late", false, {"--audio-driver", "pulseaudio"}},
  };
  for (const auto& c : cases) {
    PulseServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    if (c.keepAlive) server.KeepAlive();
    server.StartRecording();
    std::vector<std::string> arguments = kTune;
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const auto outcome = Corvanta(arguments, server.Environment());
    Pause(0.3);
    const auto live = ToDouble(server.StopRecording());
    EXPECT_EQ(outcome.exit, 0) << c.name << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "") << c.name;
    ExpectSameNotes(offline, notes, live, c.name);
  }
}

TEST_F(LiveTest, JackPlaysAtTheServersRateInTune) {
  std::vector<Note> notes;
  // A rest first: the recorder connects the command's ports as they appear.
  std::vector<std::string> tune = kTune;
  tune.insert(tune.begin() + 3, "R:0.2");
  const auto offline = Offline(tune, notes);
  JackServer server;
  ASSERT_TRUE(server.Ready());
  JackRecorder recorder(server.Name(), "corvanta");
  ASSERT_TRUE(recorder.Ready());
  // 44.1 kHz asked for, 48 kHz the server's: the synthesizer follows the server.
  std::vector<std::string> arguments = tune;
  arguments.insert(arguments.end(), {"--audio-driver", "jack", "--sample-rate", "44100"});
  const auto outcome = Corvanta(arguments, server.Environment());
  Pause(0.3);
  EXPECT_EQ(outcome.exit, 0) << outcome.err;
  const auto health = recorder.ServerHealth();
  ExpectSameNotes(offline, notes, ToDouble(recorder.Audio()), "JACK", &health);
}

TEST_F(LiveTest, DeActivateRingsOutLiveAsOffline) {
  // The release of the first note after DeActivate, then a note on a port opened again; a
  // silent note first, while the recorder connects the command's ports.
  std::ofstream(File("song.txt")) << "Initialize\nSetInstrument 0, \"Hammond Organ\"\n"
                                     "PlayNote 0, 60, 0.2, 0\n"
                                     "PlayNote 0, 72, 0.3, 100\nDeActivate\nInitialize\n"
                                     "SetInstrument 0, \"Hammond Organ\"\n"
                                     "PlayNote 0, 67, 0.3, 100\n";
  const std::vector<std::string> run = {"run", File("song.txt")};
  std::vector<Note> notes;
  const auto offline = Offline(run, notes);
  ASSERT_EQ(notes.size(), 2u);
  JackServer server;
  ASSERT_TRUE(server.Ready());
  JackRecorder recorder(server.Name(), "corvanta");
  ASSERT_TRUE(recorder.Ready());
  std::vector<std::string> arguments = run;
  arguments.insert(arguments.end(), {"--audio-driver", "jack"});
  const auto outcome = Corvanta(arguments, server.Environment());
  Pause(0.3);
  const auto live = ToDouble(recorder.Audio());
  EXPECT_EQ(outcome.exit, 0) << outcome.err;
  const auto health = recorder.ServerHealth();
  ExpectSameNotes(offline, notes, live, "DeActivate", &health);
  // The energy just after the first note-off against just before: a cut would leave nothing.
  const double off =
      HearNotesExactly(offline, notes, live, kRate, [](double, double) { return std::string(); })
          .at(0)
          .off;
  const auto ratio = [&](const std::vector<double>& x, double at) {
    double before = 0, after = 0;
    for (int k = 1; k <= kRate / 50; ++k) {
      before += x[static_cast<std::size_t>(at) - k] * x[static_cast<std::size_t>(at) - k];
      after += x[static_cast<std::size_t>(at) + k + kRate / 200] *
               x[static_cast<std::size_t>(at) + k + kRate / 200];
    }
    return 10 * std::log10(after / before);
  };
  const double offRatio = ratio(offline, static_cast<double>(notes[0].off));
  const double liveRatio = ratio(live, off);
  EXPECT_NEAR(liveRatio, offRatio, 6) << "the release after DeActivate, dB against the note";
}

// Every driver the command offers opens and plays on what this machine has; the drivers of
// FluidSynth's that cannot play the command's timeline are refused by name.
TEST_F(LiveTest, EveryOfferedDriverPlays) {
  std::vector<Note> notes;
  const auto offline = Offline(kTune, notes);
  const auto drivers = LiveAudio::Drivers();
  ASSERT_FALSE(drivers.empty());
  for (const auto& driver : drivers) {
    std::vector<std::string> arguments = kTune;
    arguments.insert(arguments.end(), {"--audio-driver", driver});
    if (driver == "jack") {
      JackServer server;
      ASSERT_TRUE(server.Ready());
      JackRecorder recorder(server.Name(), "corvanta");
      ASSERT_TRUE(recorder.Ready());
      const auto outcome = Corvanta(arguments, server.Environment());
      Pause(0.3);
      EXPECT_EQ(outcome.exit, 0) << driver << ": " << outcome.err;
      EXPECT_EQ(HearNotes(offline, notes, ToDouble(recorder.Audio()), kRate).size(), notes.size())
          << driver;
    } else if (driver == "alsa" || driver == "pulseaudio") {
      // ALSA's "default" is the PulseAudio server's, as Debian configures it.
      PulseServer server;
      ASSERT_TRUE(server.Ready()) << server.Log();
      server.KeepAlive();
      server.StartRecording();
      const auto outcome = Corvanta(arguments, server.Environment());
      Pause(0.3);
      const auto live = ToDouble(server.StopRecording());
      EXPECT_EQ(outcome.exit, 0) << driver << ": " << outcome.err;
      EXPECT_EQ(HearNotes(offline, notes, live, kRate).size(), notes.size()) << driver;
    } else if (access("/dev/dsp", W_OK) == 0) {
      const auto outcome = Corvanta(arguments, {});
      EXPECT_EQ(outcome.exit, 0) << driver << ": " << outcome.err;
    } else {
      std::cout << driver << ": not opened, this machine has no /dev/dsp\n";
    }
  }
  for (const char* refused : {"file", "sdl2"}) {
    std::vector<std::string> arguments = kTune;
    arguments.insert(arguments.end(), {"--audio-driver", refused});
    const auto outcome = Corvanta(arguments, {});
    EXPECT_EQ(outcome.exit, 2) << refused << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(refused), std::string::npos) << outcome.err;
  }
}

// A long note, and the server goes away under it.
const std::vector<std::string> kLongNote = {"play", "C4:3", "E4:3"};

// PipeWire as users meet it: through its PulseAudio server, ALSA's "default" and its JACK.
TEST_F(LiveTest, PipeWirePlaysEveryNote) {
  std::vector<Note> notes;
  const auto offline = Offline(kTune, notes);
  struct Case {
    const char* name;
    std::vector<std::string> launcher;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"PipeWire through its PulseAudio server", {}, {"--audio-driver", "pulseaudio"}},
      {"PipeWire through ALSA's default, the default driver", {}, {}},
      {"PipeWire's JACK under pw-jack", {"pw-jack"}, {"--audio-driver", "jack"}},
  };
  for (const auto& c : cases) {
    PipeWireServer server;
    ASSERT_TRUE(server.Ready()) << c.name;
    server.StartRecording();
    std::vector<std::string> argv = c.launcher;
    argv.push_back(CORVANTA_COMMAND);
    argv.insert(argv.end(), kTune.begin(), kTune.end());
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    Process command(argv, server.Environment(), "/dev/null", File("err.txt"));
    const auto exit = command.Wait(kHang);
    Pause(0.3);
    const auto live = ToDouble(server.StopRecording());
    const std::string err = ReadFile(File("err.txt"));
    EXPECT_EQ(exit, 0) << c.name << ": " << err;
    EXPECT_EQ(err, "") << c.name;
    ExpectSameNotes(offline, notes, live, c.name);
  }
}

TEST_F(LiveTest, APipeWireDaemonThatDiesOrStopsEndsTheRunWithAnError) {
  for (const int signal : {SIGKILL, SIGSTOP}) {
    PipeWireServer server;
    ASSERT_TRUE(server.Ready());
    server.StartRecording();
    std::vector<std::string> argv{CORVANTA_COMMAND};
    argv.insert(argv.end(), kLongNote.begin(), kLongNote.end());
    argv.insert(argv.end(), {"--audio-driver", "pulseaudio"});
    Process command(argv, server.Environment(), "/dev/null", File("err.txt"));
    Pause(1.0);
    server.Daemon().Signal(signal);
    const auto exit = command.Wait(kHang);
    server.Daemon().Signal(SIGCONT);
    const std::string name = signal == SIGKILL ? "pipewire killed" : "pipewire stopped";
    ASSERT_TRUE(exit.has_value()) << name << ": the command hangs";
    EXPECT_EQ(*exit, 1) << name;
    const std::string err = ReadFile(File("err.txt"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << name << ": " << err;
    EXPECT_NE(err.find("corvanta: the audio output failed ("), std::string::npos)
        << name << ": " << err;
  }
}

TEST_F(LiveTest, AServerThatDiesOrStopsEndsTheRunWithAnError) {
  struct Case {
    const char* name;
    bool jack;
    int signal;
  };
  const Case cases[] = {
      {"PulseAudio killed", false, SIGKILL},
      {"PulseAudio stopped", false, SIGSTOP},
      {"JACK killed", true, SIGKILL},
      {"JACK stopped", true, SIGSTOP},
  };
  for (const auto& c : cases) {
    std::unique_ptr<PulseServer> pulse;
    std::unique_ptr<JackServer> jack;
    std::vector<std::string> arguments = kLongNote;
    std::vector<std::string> environment;
    Process* server = nullptr;
    if (c.jack) {
      jack = std::make_unique<JackServer>();
      ASSERT_TRUE(jack->Ready()) << c.name;
      environment = jack->Environment();
      arguments.insert(arguments.end(), {"--audio-driver", "jack"});
      server = &jack->Server();
    } else {
      pulse = std::make_unique<PulseServer>();
      ASSERT_TRUE(pulse->Ready()) << c.name;
      pulse->KeepAlive();
      environment = pulse->Environment();
      arguments.insert(arguments.end(), {"--audio-driver", "pulseaudio"});
      server = &pulse->Server();
    }
    std::vector<std::string> argv{CORVANTA_COMMAND};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process command(argv, environment, "/dev/null", File("err.txt"));
    Pause(1.0);
    server->Signal(c.signal);
    const auto exit = command.Wait(kHang);
    server->Signal(SIGCONT);
    ASSERT_TRUE(exit.has_value()) << c.name << ": the command hangs";
    EXPECT_EQ(*exit, 1) << c.name;
    const std::string err = ReadFile(File("err.txt"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    EXPECT_NE(err.find("corvanta: the audio output failed ("), std::string::npos)
        << c.name << ": " << err;
  }
}

TEST_F(LiveTest, SignalEndsTheSoundAndTheRun) {
  for (const int signal : {SIGINT, SIGTERM}) {
    PulseServer server;
    ASSERT_TRUE(server.Ready());
    server.KeepAlive();
    server.StartRecording();
    std::vector<std::string> argv{CORVANTA_COMMAND};
    argv.insert(argv.end(), kLongNote.begin(), kLongNote.end());
    argv.insert(argv.end(), {"--audio-driver", "pulseaudio"});
    Process command(argv, server.Environment(), "/dev/null", File("err.txt"));
    Pause(1.0);
    command.Signal(signal);
    const auto exit = command.Wait(kHang);
    Pause(0.3);
    const auto live = ToDouble(server.StopRecording());
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, 128 + signal);
    EXPECT_EQ(ReadFile(File("err.txt")), std::string("corvanta: stopped by ") +
                                             (signal == SIGINT ? "SIGINT" : "SIGTERM") + "\n");
    // Sound while the note played, silence from shortly after the signal on: under 1.5 s of
    // the 6 s performance.
    const auto env = Envelope(live, kRate);
    const double start = FirstSound(env);
    ASSERT_GE(start, 0);
    double last = start;
    const double top = *std::max_element(env.begin(), env.end());
    for (std::size_t i = 0; i < env.size(); ++i) {
      if (env[i] >= 0.01 * top) last = static_cast<double>(i * kHop);
    }
    EXPECT_LT((last - start) / kRate, 1.5) << "the sound went on after the signal";
    EXPECT_LT(TailPeak(live, kRate / 5), 30);
  }
}

TEST_F(LiveTest, PortSendsTheMessagesOfTheOfflineFileAtTheirMoments) {
  // The control's messages, each with its frame, as the offline MIDI file holds them (one tick
  // a frame at 48 kHz).
  const std::vector<std::string> tune = {"play",    "--instrument", "Violin", "--pan", "20",
                                         "C4:0.25", "R:0.1",        "E4:0.3", "G4:0.2"};
  std::vector<std::string> offline = tune;
  offline.insert(offline.end(), {"--midi", File("offline.mid"), "--sample-rate", "48000", "-q"});
  ASSERT_EQ(Corvanta(offline, {}).exit, 0);
  const auto expected = ReadMidiFile(ReadBytes(File("offline.mid")));
  ASSERT_EQ(expected.error, "");

  // A short period, so the server's cycles hardly round the moments (64 frames lose messages
  // on a loaded machine: the server drops a cycle now and then).
  JackServer server(128);
  ASSERT_TRUE(server.Ready());
  JackRecorder recorder(server.Name(), "corvanta");
  ASSERT_TRUE(recorder.Ready());

  // The port lists and refusals first.
  Process ports({CORVANTA_COMMAND, "ports"}, server.Environment(), File("out.txt"));
  ASSERT_EQ(ports.Wait(kHang), 0);
  EXPECT_NE(ReadFile(File("out.txt")).find("jack  recorder:midi_in\n"), std::string::npos)
      << ReadFile(File("out.txt"));
  std::vector<std::string> missing = tune;
  missing.insert(missing.end(), {"--port", "recorder:nothing"});
  const auto refused = Corvanta(missing, server.Environment());
  EXPECT_EQ(refused.exit, 2);
  EXPECT_NE(refused.err.find("recorder:nothing"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("recorder:midi_in"), std::string::npos) << refused.err;

  struct Case {
    const char* name;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"the port alone", {}},
      {"the port with a MIDI file", {"--midi", File("with-port.mid"), "--sample-rate", "48000"}},
  };
  std::size_t before = 0;
  for (const auto& c : cases) {
    std::vector<std::string> arguments = tune;
    arguments.insert(arguments.end(), {"--port", "recorder:midi_in"});
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const auto outcome = Corvanta(arguments, server.Environment());
    EXPECT_EQ(outcome.exit, 0) << c.name << ": " << outcome.err;
    Pause(0.2);
    const auto all = recorder.Midi();
    const std::vector<JackRecorder::MidiEvent> heard(
        all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    before = all.size();
    std::string got;
    for (const auto& e : heard) {
      for (const auto b : e.bytes) got += std::to_string(b) + " ";
      got += "| ";
    }
    ASSERT_EQ(heard.size(), expected.messages.size()) << c.name << ", heard: " << got;
    // Each message's moment against the file's, the whole placed by the median: the first
    // message may meet a cycle of a client that has only just connected.
    std::vector<double> offsets;
    for (std::size_t i = 0; i < heard.size(); ++i) {
      EXPECT_EQ(heard[i].bytes, expected.messages[i].bytes) << c.name << ": message " << i;
      offsets.push_back(heard[i].seconds * 1000.0 -
                        static_cast<double>(expected.messages[i].frame) * 1000.0 / kRate);
    }
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      std::cout << c.name << ": message " << i << " " << offsets[i] - median
                << " ms against the offline file\n";
      EXPECT_LE(std::fabs(offsets[i] - median), 5.0) << c.name << ": message " << i;
    }
    if (c.extra.empty()) continue;
    // The file written beside the port is the offline one.
    EXPECT_EQ(ReadMidiFile(ReadBytes(File("with-port.mid"))).messages, expected.messages) << c.name;
  }
}

// The port against a server and a reader that go away under it. The reader is a process of its
// own (jack_midi_dump), so that it can be killed.
TEST_F(LiveTest, PortEndsTheRunWhenItsServerOrReaderGoes) {
  // A long first note, so the fault comes while it sounds, then many short ones: RtMidi's output
  // spun in its write once its ring was full.
  std::string script = "Initialize\nPlayNote 0, 60, 2, 100\n";
  for (int i = 0; i < 3000; ++i) script += "PlayNote 0, 62, 0.001, 100\n";
  std::ofstream(File("many.txt")) << script;

  enum class Fault { KillServer, StopServer, StopServerThenSigint, KillReader };
  struct Case {
    const char* name;
    Fault fault;
    int exit;
    const char* says;  // in the one line the command prints
  };
  const Case cases[] = {
      {"the server killed", Fault::KillServer, 1, "the JACK server went away"},
      {"the server stopped", Fault::StopServer, 1, "the JACK server stopped answering"},
      {"the server stopped, then SIGINT", Fault::StopServerThenSigint, 130, "stopped by SIGINT"},
      {"the reader killed", Fault::KillReader, 1, "the reader of reader:input went away"},
  };
  for (const auto& c : cases) {
    JackServer server;
    ASSERT_TRUE(server.Ready()) << c.name;
    Process reader({"jack_midi_dump", "reader"}, server.Environment());
    ASSERT_TRUE(WaitForJackPort(server.Name(), "reader:input")) << c.name;
    Process command({CORVANTA_COMMAND, "run", File("many.txt"), "--port", "reader:input"},
                    server.Environment(), "/dev/null", File("err.txt"));
    Pause(1.0);
    switch (c.fault) {
      case Fault::KillServer: server.Server().Signal(SIGKILL); break;
      case Fault::StopServer: server.Server().Signal(SIGSTOP); break;
      case Fault::StopServerThenSigint:
        server.Server().Signal(SIGSTOP);
        // Well before the server's silence counts as a fault.
        Pause(0.3);
        command.Signal(SIGINT);
        break;
      case Fault::KillReader: reader.Signal(SIGKILL); break;
    }
    const auto exit = command.Wait(kHang);
    server.Server().Signal(SIGCONT);
    ASSERT_TRUE(exit.has_value()) << c.name << ": the command hangs";
    const std::string err = ReadFile(File("err.txt"));
    EXPECT_EQ(*exit, c.exit) << c.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
    std::cout << c.name << ": " << err;
  }
}

}  // namespace
}  // namespace corvanta::testing
