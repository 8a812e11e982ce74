// The native MIDI mapper over FluidSynth.
#include "midi/native/FluidSynthWinmm.h"

#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/native/ChannelMessage.h"
#include "midi/native/FluidLog.h"
#include "midi/native/LiveAudio.h"

namespace corvanta {
namespace {

constexpr std::int64_t kBlockFrames = 4096;

}  // namespace

// Torn down in the order FluidSynth needs: synthesizer, settings.
struct FluidSynthWinmm::Port {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;

  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port() {
    if (synth != nullptr) delete_fluid_synth(synth);
    if (settings != nullptr) delete_fluid_settings(settings);
  }
};

FluidSynthWinmm::FluidSynthWinmm(SynthOptions options, SynthMode mode, ProblemReport report,
                                 AudioSink* audio, Performance* performance)
    : OutputPort(0x5E01),
      options_(std::move(options)),
      mode_(mode),
      report_(std::move(report)),
      audio_(audio),
      performance_(performance),
      buffer_(2 * kBlockFrames) {
  InstallFluidLog();
}

FluidSynthWinmm::FluidSynthWinmm(SynthOptions options, LiveAudio& live, ProblemReport report)
    : FluidSynthWinmm(std::move(options), SynthMode::Live, std::move(report)) {
  live_ = &live;
  // The device's rate, which may differ from the one asked for: the notes stay in tune.
  options_.sampleRate = live.SampleRate();
}

FluidSynthWinmm::~FluidSynthWinmm() = default;

std::unique_ptr<FluidSynthWinmm::Port> FluidSynthWinmm::MakePort(MmResult* result) {
  const auto fail = [&](MmResult code, OpenProblem problem, std::string detail) {
    if (report_) report_(problem, detail);
    *result = code;
    return nullptr;
  };

  auto port = std::make_unique<Port>();
  port->settings = new_fluid_settings();
  if (port->settings == nullptr) {
    return fail(kMmSysErrNoMem, OpenProblem::Synthesizer, "cannot create its settings");
  }
  fluid_settings_setnum(port->settings, "synth.sample-rate", options_.sampleRate);
  fluid_settings_setnum(port->settings, "synth.gain", options_.gain);
  fluid_settings_setint(port->settings, "synth.reverb.active", options_.reverb ? 1 : 0);
  fluid_settings_setint(port->settings, "synth.chorus.active", options_.chorus ? 1 : 0);
  // Offline, the synthesizer is only ever called from the thread that renders it, and a
  // preset's samples are loaded there when a channel first takes it, rather than the whole
  // SoundFont's at the start. Live they would be loaded in the audio callback.
  if (mode_ == SynthMode::Offline) {
    fluid_settings_setint(port->settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(port->settings, "synth.dynamic-sample-loading", 1);
  }

  TakeFluidError();
  port->synth = new_fluid_synth(port->settings);
  if (port->synth == nullptr) {
    return fail(kMmSysErrNoMem, OpenProblem::Synthesizer, TakeFluidError());
  }
  // Only the messages are kept (for a MIDI file): nothing is synthesized, so no SoundFont.
  if (mode_ == SynthMode::Offline && options_.messagesOnly) return port;
  if (access(options_.soundFont.c_str(), R_OK) != 0) {
    return fail(kMmSysErrNoDriver, OpenProblem::SoundFont, std::strerror(errno));
  }
  TakeFluidError();
  bool isSoundFont = false, loaded = false;
  {
    // The loaders under FluidSynth (libinstpatch's, through GLib) print their own complaints
    // about a damaged file; FluidSynth's own error says what is wrong.
    QuietStderr quiet;
    isSoundFont = fluid_is_soundfont(options_.soundFont.c_str());
    loaded = isSoundFont &&
             fluid_synth_sfload(port->synth, options_.soundFont.c_str(), 1) != FLUID_FAILED;
  }
  if (!isSoundFont) return fail(kMmSysErrNoDriver, OpenProblem::SoundFont, "not a SoundFont");
  if (!loaded) return fail(kMmSysErrNoDriver, OpenProblem::SoundFont, TakeFluidError());
  return port;
}

bool FluidSynthWinmm::LoadSoundFont(std::string* error) {
  std::string why;
  const ProblemReport report =
      std::exchange(report_, [&](OpenProblem, const std::string& detail) { why = detail; });
  MmResult result = kMmSysErrNoError;
  prepared_ = MakePort(&result);
  report_ = report;
  if (!prepared_) *error = why;
  return prepared_ != nullptr;
}

MmResult FluidSynthWinmm::OpenPort() {
  if (mode_ == SynthMode::Live && live_ == nullptr) return kMidiErrNoDevice;
  MmResult result = kMmSysErrNoError;
  std::unique_ptr<Port> port = prepared_ ? std::move(prepared_) : MakePort(&result);
  if (!port) return result;
  if (live_ != nullptr) live_->Attach(port->synth);
  port_ = std::move(port);
  return kMmSysErrNoError;
}

MmResult FluidSynthWinmm::Play(const ChannelMessage& m) {
  if (live_ != nullptr) {
    live_->Timeline().Send(m.status, m.data1, m.data2);
  } else {
    ApplyChannelMessage(port_->synth, m.status, m.data1, m.data2);
  }
  // A note-off for a silent key or a program the SoundFont lacks is still a message taken: a
  // device does not refuse them, and the performance keeps them for other players.
  Take(frames_, m.Bytes());
  return kMmSysErrNoError;
}

void FluidSynthWinmm::Take(std::int64_t frame, std::vector<std::uint8_t> bytes) {
  if (performance_ != nullptr) performance_->messages.push_back({frame, std::move(bytes)});
}

void FluidSynthWinmm::EndNotes(const std::set<std::pair<int, int>>& notes) {
  for (const auto& [channel, key] : notes) {
    Take(frames_, {static_cast<std::uint8_t>(0x80 + channel), static_cast<std::uint8_t>(key), 0});
  }
  if (live_ != nullptr) {
    live_->Timeline().AllNotesOff();
  } else {
    fluid_synth_all_notes_off(port_->synth, -1);
  }
}

void FluidSynthWinmm::ClosePort() {
  if (live_ != nullptr) {
    // Live too the notes ring out, on the stream's clock; a signal or a failed stream ends the
    // wait, and the caller hears of it from its runtime.
    live_->Timeline().RingOut(options_.silenceDbfs, options_.silenceSeconds,
                              options_.maxRingSeconds);
    live_->Attach(nullptr);
  } else {
    RingOut();
  }
  port_.reset();
}

void FluidSynthWinmm::Render(std::int64_t frames) {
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

void FluidSynthWinmm::RenderBlock(std::int64_t frames) {
  const auto len = static_cast<int>(frames);
  if (port_ && mode_ == SynthMode::Offline) {
    fluid_synth_write_s16(port_->synth, len, buffer_.data(), 0, 2, buffer_.data(), 1, 2);
  } else {
    std::fill_n(buffer_.begin(), 2 * frames, std::int16_t{0});
  }
  audio_->Write(std::span(buffer_.data(), static_cast<std::size_t>(2 * frames)));
  frames_ += frames;
}

void FluidSynthWinmm::RingOut() {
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

int FluidSynthWinmm::ActiveVoices() const {
  return port_ ? fluid_synth_get_active_voice_count(port_->synth) : 0;
}

bool FluidSynthWinmm::ProbeAudioDevice(std::string* why) {
  std::vector<std::string> warnings;
  return LiveAudio::Open(LiveAudioOptions{}, why, &warnings) != nullptr;
}

}  // namespace corvanta
