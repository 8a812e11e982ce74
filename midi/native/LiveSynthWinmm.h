// The native MIDI mapper live: the winmm interface over an embedded FluidSynth synthesizer,
// played on a live audio output, each message on the stream's timeline. It exists only with its
// output, at the output's rate, so the notes stay in tune.
//
// Result codes as every output's (OutputPort: 2, 4, 5, 10, 11), and of MidiOutOpen 6 for a
// SoundFont that cannot be loaded and 7 for FluidSynth failing.
#pragma once

#include <memory>
#include <set>
#include <utility>

#include "midi/native/SynthLoader.h"

namespace corvanta {

class LiveAudio;

class LiveSynthWinmm final : public SynthPort {
 public:
  // The output outlives this object.
  LiveSynthWinmm(SynthOptions options, LiveAudio& live, ProblemReport report = nullptr);
  ~LiveSynthWinmm() override;
  LiveSynthWinmm(const LiveSynthWinmm&) = delete;
  LiveSynthWinmm& operator=(const LiveSynthWinmm&) = delete;

 private:
  MmResult OpenPort() override;
  MmResult Play(const ChannelMessage& message) override;
  void EndNotes(const std::set<std::pair<int, int>>& notes) override;
  // The notes ring out on the stream's clock; a signal or a failed stream ends the wait, and
  // the caller hears of it from its runtime. Then synthesizer and settings go.
  void ClosePort() override;

  LiveAudio& live_;
  std::unique_ptr<Synthesizer> synth_;
};

}  // namespace corvanta
