// The native MIDI mapper offline.
#include "midi/native/OfflineSynthWinmm.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvanta {
namespace {

constexpr std::int64_t kBlockFrames = 4096;

}  // namespace

OfflineSynthWinmm::OfflineSynthWinmm(SynthOptions options, ProblemReport report, AudioSink* audio,
                                     Performance* performance)
    : SynthPort(0x5E01, std::move(options), std::move(report), SynthLoader::Use::Offline),
      audio_(audio),
      performance_(performance),
      buffer_(2 * kBlockFrames) {}

OfflineSynthWinmm::~OfflineSynthWinmm() = default;

MmResult OfflineSynthWinmm::OpenPort() {
  MmResult result = kMmSysErrNoError;
  synth_ = TakeSynthesizer(&result);
  return synth_ ? kMmSysErrNoError : result;
}

MmResult OfflineSynthWinmm::Play(const ChannelMessage& m) {
  ApplyChannelMessage(synth_->Get(), m.status, m.data1, m.data2);
  // A note-off for a silent key or a program the SoundFont lacks is still a message taken: a
  // device does not refuse them, and the performance keeps them for other players.
  Take(frames_, m.Bytes());
  return kMmSysErrNoError;
}

void OfflineSynthWinmm::Take(std::int64_t frame, std::vector<std::uint8_t> bytes) {
  if (performance_ != nullptr) performance_->messages.push_back({frame, std::move(bytes)});
}

void OfflineSynthWinmm::EndNotes(const std::set<std::pair<int, int>>& notes) {
  for (const auto& [channel, key] : notes) {
    Take(frames_, {static_cast<std::uint8_t>(0x80 + channel), static_cast<std::uint8_t>(key), 0});
  }
  fluid_synth_all_notes_off(synth_->Get(), -1);
}

void OfflineSynthWinmm::ClosePort() {
  RingOut();
  synth_.reset();
}

void OfflineSynthWinmm::Render(std::int64_t frames) {
  // Audio that no one keeps is not synthesized: a performance written only as a MIDI file
  // takes no longer than its messages.
  if (audio_ == nullptr) {
    frames_ += std::max<std::int64_t>(frames, 0);
    return;
  }
  while (frames > 0) {
    const std::int64_t n = std::min(frames, kBlockFrames);
    RenderBlock(n);
    frames -= n;
  }
}

void OfflineSynthWinmm::RenderBlock(std::int64_t frames) {
  const auto len = static_cast<int>(frames);
  if (synth_) {
    fluid_synth_write_s16(synth_->Get(), len, buffer_.data(), 0, 2, buffer_.data(), 1, 2);
  } else {
    std::fill_n(buffer_.begin(), 2 * frames, std::int16_t{0});
  }
  audio_->Write(std::span(buffer_.data(), static_cast<std::size_t>(2 * frames)));
  frames_ += frames;
}

void OfflineSynthWinmm::RingOut() {
  const double rate = options_.sampleRate;
  if (audio_ == nullptr) {
    Render(std::llround(options_.unheardTailSeconds * rate));
    return;
  }
  // A 16-bit sample below the threshold is one of the dither's own -1, 0 and 1 at -90 dBFS.
  const double threshold = 32768.0 * std::pow(10.0, options_.silenceDbfs / 20);
  const std::int64_t quietNeeded = std::llround(options_.silenceSeconds * rate);
  const std::int64_t cap = std::llround(options_.maxRingSeconds * rate);
  std::int64_t quiet = 0;
  std::int64_t rendered = 0;
  // Blocks end where the quiet stretch could first be complete, so the ring-out stops on the
  // sample at which it is.
  while (quiet < quietNeeded && rendered < cap) {
    const std::int64_t n = std::min({quietNeeded - quiet, cap - rendered, kBlockFrames});
    RenderBlock(n);
    rendered += n;
    std::int64_t lastLoud = -1;
    for (std::int64_t i = 0; i < 2 * n; ++i) {
      if (std::abs(buffer_[static_cast<std::size_t>(i)]) >= threshold) lastLoud = i / 2;
    }
    quiet = lastLoud < 0 ? quiet + n : n - 1 - lastLoud;
  }
}

int OfflineSynthWinmm::ActiveVoices() const {
  return synth_ ? fluid_synth_get_active_voice_count(synth_->Get()) : 0;
}

}  // namespace corvanta
