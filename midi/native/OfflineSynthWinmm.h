// The native MIDI mapper offline: the winmm interface over an embedded FluidSynth synthesizer
// with a General MIDI SoundFont, which is also the sample clock of the offline runtime and
// renders into an audio sink as the clock moves.
//
// Result codes as every output's (OutputPort: 2, 4, 5, 10, 11), and of MidiOutOpen, as winmm
// names them:
//   6  MMSYSERR_NODRIVER     the SoundFont is missing or cannot be loaded
//   7  MMSYSERR_NOMEM        FluidSynth cannot create its settings or synthesizer
// The control drops a refused message like any other.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "midi/native/AudioSink.h"
#include "midi/native/MidiFile.h"
#include "midi/native/SampleRenderer.h"
#include "midi/native/SynthLoader.h"

namespace corvanta {

class OfflineSynthWinmm final : public SynthPort, public SampleRenderer {
 public:
  // The rendered audio goes to audio and every message taken, with its frame, to performance;
  // either may be null. Without audio the clock moves but nothing is synthesized.
  OfflineSynthWinmm(SynthOptions options, ProblemReport report = nullptr,
                    AudioSink* audio = nullptr, Performance* performance = nullptr);
  ~OfflineSynthWinmm() override;
  OfflineSynthWinmm(const OfflineSynthWinmm&) = delete;
  OfflineSynthWinmm& operator=(const OfflineSynthWinmm&) = delete;

  // Renders silence while no port is open.
  void Render(std::int64_t frames) override;
  std::int64_t RenderedFrames() const override { return frames_; }
  int SampleRate() const override { return options_.sampleRate; }

  // From here on nothing is synthesized or written (a performance given up, as after an
  // interrupt); the clock still moves.
  void DropAudio() { audio_ = nullptr; }
  // Voices sounding now; 0 with no port open.
  int ActiveVoices() const;

 private:
  MmResult OpenPort() override;
  MmResult Play(const ChannelMessage& message) override;
  // Ends every sounding note; the performance gets a note-off for each.
  void EndNotes(const std::set<std::pair<int, int>>& notes) override;
  // The notes ring out first (see SynthOptions); then synthesizer and settings go.
  void ClosePort() override;

  // Synthesizes the next frames (at most a block) into buffer_ and writes them.
  void RenderBlock(std::int64_t frames);
  void RingOut();
  void Take(std::int64_t frame, std::vector<std::uint8_t> bytes);

  AudioSink* audio_;
  Performance* performance_;
  std::unique_ptr<Synthesizer> synth_;
  std::int64_t frames_ = 0;
  std::vector<std::int16_t> buffer_;
};

}  // namespace corvanta
