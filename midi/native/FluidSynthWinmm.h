// The native MIDI mapper: the winmm interface over an embedded FluidSynth synthesizer with a
// General MIDI SoundFont. Live, it plays through a live audio output, each message on the
// stream's timeline; offline, it is also the sample clock of the runtime and renders into an
// audio sink as the clock moves.
//
// Result codes as every output's (OutputPort: 2, 4, 5, 10, 11), and of MidiOutOpen, as winmm
// names them:
//   6  MMSYSERR_NODRIVER     the SoundFont is missing or cannot be loaded
//   7  MMSYSERR_NOMEM        FluidSynth cannot create its settings or synthesizer
//   68 MIDIERR_NODEVICE      live without a live audio output
// The control drops a refused message like any other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "midi/Winmm.h"
#include "midi/native/AudioSink.h"
#include "midi/native/ChannelMessage.h"
#include "midi/native/MidiFile.h"
#include "midi/native/OutputPort.h"
#include "midi/native/SampleRenderer.h"

namespace corvanta {

inline constexpr char kDefaultSoundFont[] = "/usr/share/sounds/sf2/default-GM.sf2";

struct SynthOptions {
  std::string soundFont = kDefaultSoundFont;
  int sampleRate = 44100;
  bool reverb = true;
  bool chorus = true;
  double gain = 0.2;
  // Offline, when the port closes (after the last note too), the notes ring out until the
  // audio has stayed below silenceDbfs for silenceSeconds, but for maxRingSeconds at most.
  double silenceDbfs = -90;
  double silenceSeconds = 0.1;
  double maxRingSeconds = 10;
  // With no audio kept nothing is heard to fall silent: the performance then ends this long
  // after the close.
  double unheardTailSeconds = 1.0;
  // Offline with no audio sink: only the messages are kept, and no SoundFont is loaded.
  bool messagesOnly = false;
};

enum class SynthMode { Live, Offline };

// Why an open failed, for the host to explain in its own words.
enum class OpenProblem { SoundFont, Synthesizer, AudioDevice };
using ProblemReport = std::function<void(OpenProblem, const std::string& detail)>;

class LiveAudio;

class FluidSynthWinmm final : public OutputPort, public SampleRenderer {
 public:
  // Live, on the output given, at its rate; the output outlives this object.
  FluidSynthWinmm(SynthOptions options, LiveAudio& live, ProblemReport report = nullptr);
  // Offline, the rendered audio goes to audio and every message taken, with its frame, to
  // performance; either may be null. Without audio the clock moves but nothing is synthesized.
  FluidSynthWinmm(SynthOptions options, SynthMode mode, ProblemReport report = nullptr,
                  AudioSink* audio = nullptr, Performance* performance = nullptr);
  ~FluidSynthWinmm() override;
  FluidSynthWinmm(const FluidSynthWinmm&) = delete;
  FluidSynthWinmm& operator=(const FluidSynthWinmm&) = delete;

  // Loads the SoundFont now, so that a host can refuse one that cannot be loaded before
  // anything runs; the next open uses the synthesizer made here. False with the reason.
  bool LoadSoundFont(std::string* error);

  // Offline only: renders silence while no port is open.
  void Render(std::int64_t frames) override;
  std::int64_t RenderedFrames() const override { return frames_; }
  int SampleRate() const override { return options_.sampleRate; }

  // Offline: from here on nothing is synthesized or written (a performance given up, as after
  // an interrupt); the clock still moves.
  void DropAudio() { audio_ = nullptr; }
  // Voices sounding now; 0 with no port open.
  int ActiveVoices() const;

  // Whether an audio device can be opened for live playing; the reason in *why when not.
  static bool ProbeAudioDevice(std::string* why);

 private:
  struct Port;

  MmResult OpenPort() override;
  MmResult Play(const ChannelMessage& message) override;
  // Ends every sounding note; offline the performance gets a note-off for each.
  void EndNotes(const std::set<std::pair<int, int>>& notes) override;
  // The notes ring out first (see SynthOptions), live on the stream's clock; then synthesizer
  // and settings go.
  void ClosePort() override;
  // Settings, synthesizer and SoundFont; null after reporting the problem, its result in *result.
  std::unique_ptr<Port> MakePort(MmResult* result);
  // Synthesizes the next frames (at most a block) into buffer_ and writes them.
  void RenderBlock(std::int64_t frames);
  void RingOut();
  void Take(std::int64_t frame, std::vector<std::uint8_t> bytes);

  SynthOptions options_;
  SynthMode mode_;
  LiveAudio* live_ = nullptr;
  ProblemReport report_;
  AudioSink* audio_;
  Performance* performance_;

  std::unique_ptr<Port> port_;
  // Made by LoadSoundFont for the next open.
  std::unique_ptr<Port> prepared_;
  std::int64_t frames_ = 0;
  std::vector<std::int16_t> buffer_;
};

}  // namespace corvanta
