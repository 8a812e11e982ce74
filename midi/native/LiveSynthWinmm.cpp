// The native MIDI mapper live.
#include "midi/native/LiveSynthWinmm.h"

#include "midi/native/LiveAudio.h"

namespace corvanta {
namespace {

// The output's rate replaces the caller's before SynthPort sees the options: 44100 asked for over
// a 48000 output becomes 48000.
SynthOptions AtRate(SynthOptions options, int rate) {
  options.sampleRate = rate;
  options.messagesOnly = false;
  return options;
}

}  // namespace

LiveSynthWinmm::LiveSynthWinmm(SynthOptions options, LiveAudio& live, ProblemReport report)
    : SynthPort(0x5E01, AtRate(std::move(options), live.SampleRate()), std::move(report),
                SynthLoader::Use::Live),
      live_(live) {}

LiveSynthWinmm::~LiveSynthWinmm() = default;

MmResult LiveSynthWinmm::OpenPort() {
  MmResult result = kMmSysErrNoError;
  synth_ = TakeSynthesizer(&result);
  if (!synth_) return result;
  live_.Attach(synth_->Get());
  return kMmSysErrNoError;
}

MmResult LiveSynthWinmm::Play(const ChannelMessage& m) {
  live_.Timeline().Send(m.status, m.data1, m.data2);
  return kMmSysErrNoError;
}

// The set goes unused because one kAllNotesOff event ends every note, queued in order behind the
// messages already sent.
void LiveSynthWinmm::EndNotes(const std::set<std::pair<int, int>>& /*notes*/) {
  live_.Timeline().AllNotesOff();
}

void LiveSynthWinmm::ClosePort() {
  // The wait's result is dropped, so a stopped or failed stream still gets detached.
  live_.Timeline().RingOut(options_.silenceDbfs, options_.silenceSeconds, options_.maxRingSeconds);
  // Must precede the reset: the output holds only a raw pointer to the synthesizer.
  live_.Attach(nullptr);
  synth_.reset();
}

}  // namespace corvanta
