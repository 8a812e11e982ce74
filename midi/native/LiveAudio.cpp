// Live playing on the audio clock.
#include "midi/native/LiveAudio.h"

#include <fluidsynth.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "midi/native/FluidLog.h"

namespace corvanta {
namespace {

using Clock = std::chrono::steady_clock;

// FluidSynth reports the loss of a JACK server itself; libjack's own lines on standard error
// would only repeat it, in many lines.
void QuietJack(const char* /*message*/) {}

// A message on the timeline; status -1 ends every note.
struct Event {
  std::int64_t frame;
  int status;
  int data1;
  int data2;
};

constexpr int kAllNotesOff = -1;
// The fade of a signal: long enough not to click, short enough to end the sound at once.
constexpr double kFadeSeconds = 0.005;
// How often a waiting thread looks at the clock when no block wakes it.
constexpr auto kPoll = std::chrono::milliseconds(2);
constexpr int kPeriodFrames = 256;
constexpr int kPeriods = 16;
// A driver that has not closed in this time is left to the end of the process.
constexpr auto kCloseTime = std::chrono::milliseconds(80);

}  // namespace

struct LiveAudio::Core {
  fluid_settings_t* settings = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  std::atomic<int> rate{44100};
  std::thread::id controlThread;

  // The queue, the synthesizer and the stop test belong to the callback while it renders.
  std::mutex mutex;
  std::deque<Event> queue;
  fluid_synth_t* synth = nullptr;
  std::function<bool()> stop;

  std::atomic<std::int64_t> rendered{0};
  std::atomic<int> largestBlock{0};
  std::atomic<std::int64_t> lastLoud{-1};
  std::atomic<float> threshold{0};
  std::atomic<bool> fading{false};
  std::atomic<bool> faded{false};
  std::int64_t fadePosition = 0;

  std::mutex faultMutex;
  std::string fault;
  std::atomic<bool> failed{false};

  std::mutex wakeMutex;
  std::condition_variable wake;

  void Fail(const std::string& why) {
    {
      std::lock_guard lock(faultMutex);
      if (fault.empty()) fault = why;
    }
    failed = true;
    wake.notify_all();
  }
};

namespace {

int RenderBlock(void* data, int len, int /*nfx*/, float* /*fx*/[], int nout, float* out[]) {
  auto& core = *static_cast<LiveAudio::Core*>(data);
  for (int i = 0; i < nout; ++i) std::fill(out[i], out[i] + len, 0.0f);
  const std::int64_t first = core.rendered.load();
  {
    std::lock_guard lock(core.mutex);
    if (!core.fading && core.stop && core.stop()) core.fading = true;
    int done = 0;
    while (done < len) {
      while (!core.queue.empty() && core.queue.front().frame <= first + done) {
        const Event& e = core.queue.front();
        if (core.synth != nullptr) ApplyChannelMessage(core.synth, e.status, e.data1, e.data2);
        core.queue.pop_front();
      }
      std::int64_t chunk = len - done;
      if (!core.queue.empty()) chunk = std::min(chunk, core.queue.front().frame - (first + done));
      if (core.synth != nullptr && !core.faded && nout >= 2) {
        fluid_synth_write_float(core.synth, static_cast<int>(chunk), out[0], done, 1, out[1], done,
                                1);
      }
      done += static_cast<int>(chunk);
    }
  }
  if (core.fading) {
    const double fadeFrames = std::max(1.0, kFadeSeconds * core.rate.load());
    for (int k = 0; k < len; ++k) {
      const double gain =
          std::max(0.0, 1.0 - static_cast<double>(core.fadePosition++) / fadeFrames);
      for (int i = 0; i < nout; ++i) out[i][k] = static_cast<float>(out[i][k] * gain);
    }
    if (static_cast<double>(core.fadePosition) >= fadeFrames) core.faded = true;
  }
  const float threshold = core.threshold.load();
  if (threshold > 0) {
    for (int k = len - 1; k >= 0; --k) {
      bool loud = false;
      for (int i = 0; i < nout; ++i) loud = loud || std::fabs(out[i][k]) >= threshold;
      if (loud) {
        core.lastLoud = first + k;
        break;
      }
    }
  }
  if (len > core.largestBlock.load()) core.largestBlock = len;
  core.rendered = first + len;
  core.wake.notify_all();
  return FLUID_OK;
}

// The number in text after prefix, or 0.
int NumberAfter(const std::string& text, const std::string& prefix) {
  const auto at = text.find(prefix);
  if (at == std::string::npos) return 0;
  return std::atoi(text.c_str() + at + prefix.size());
}

}  // namespace

void ApplyChannelMessage(fluid_synth_t* synth, int status, int data1, int data2) {
  if (status == kAllNotesOff) {
    fluid_synth_all_notes_off(synth, -1);
    return;
  }
  const int channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, data1); break;
    case 0x90:
      if (data2 == 0) {
        fluid_synth_noteoff(synth, channel, data1);
      } else {
        fluid_synth_noteon(synth, channel, data1, data2);
      }
      break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, data1, data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, data1, data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, data1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, data1 + data2 * 128); break;
  }
}

LiveAudio::LiveAudio(std::string driver) : driver_(std::move(driver)), core_(new Core) {}

std::unique_ptr<LiveAudio> LiveAudio::Open(const LiveAudioOptions& options, std::string* error,
                                           std::vector<std::string>* warnings) {
  InstallFluidLog();
  jack_set_error_function(QuietJack);
  jack_set_info_function(QuietJack);
  // Where no JACK server runs, libjack would start one of its own on the sound card (and print
  // its banner): the user's server is used, or none.
  setenv("JACK_NO_START_SERVER", "1", 0);
  std::unique_ptr<LiveAudio> live(new LiveAudio(options.driver));
  Core& core = *live->core_;
  core.controlThread = std::this_thread::get_id();
  core.rate = options.sampleRate;
  core.settings = new_fluid_settings();
  if (core.settings == nullptr) {
    *error = "FluidSynth cannot create its settings";
    return nullptr;
  }
  if (!options.driver.empty())
    fluid_settings_setstr(core.settings, "audio.driver", options.driver.c_str());
  fluid_settings_setnum(core.settings, "synth.sample-rate", options.sampleRate);
  fluid_settings_setstr(core.settings, "audio.jack.id", options.clientName.c_str());
  fluid_settings_setint(core.settings, "audio.jack.autoconnect", 1);
  // The buffer of the drivers that keep one (PulseAudio, ALSA): 4096 frames, 85-93 ms. With
  // FluidSynth's 1024 a loaded machine lets the stream run dry now and then, and every time the
  // rest of the performance comes later.
  fluid_settings_setint(core.settings, "audio.period-size", kPeriodFrames);
  fluid_settings_setint(core.settings, "audio.periods", kPeriods);

  // What the driver says while it opens: the rate it got, and its warnings.
  int deviceRate = 0;
  bool outOfTune = false;
  SetFluidListener([&](FluidLevel level, const std::string& message) {
    if (const int jackRate = NumberAfter(message, "Jack engine sample rate: ")) {
      deviceRate = jackRate;
    } else if (message.find("likely out of tune") != std::string::npos) {
      outOfTune = true;
      if (const int got = NumberAfter(message, ", got ")) deviceRate = got;
    } else if (level == FluidLevel::Warning &&
               message.find("impossible to adjust") == std::string::npos) {
      // JACK's rate that FluidSynth cannot give a synthesizer yet is answered here: the
      // synthesizer is made afterwards at the device's rate.
      warnings->push_back(message);
    }
  });
  TakeFluidError();
  {
    QuietStderr quiet;
    core.driver = new_fluid_audio_driver2(core.settings, RenderBlock, &core);
  }
  SetFluidListener(nullptr);
  if (core.driver == nullptr) {
    *error = TakeFluidError();
    if (error->empty()) *error = "no audio driver could start";
    delete_fluid_settings(core.settings);
    core.settings = nullptr;
    return nullptr;
  }
  if (outOfTune && deviceRate == 0) {
    *error = "the device does not take " + std::to_string(options.sampleRate) +
             " Hz and does not say its own rate, so the notes would be out of tune; try "
             "another --sample-rate";
    return nullptr;
  }
  if (deviceRate != 0) core.rate = deviceRate;
  if (live->driver_.empty()) {
    char* name = nullptr;
    if (fluid_settings_dupstr(core.settings, "audio.driver", &name) == FLUID_OK && name) {
      live->driver_ = name;
      fluid_free(name);
    }
  }
  // From here on an error logged by an audio thread is the stream failing.
  Core* shared = &core;
  SetFluidListener([shared](FluidLevel level, const std::string& message) {
    if (level <= FluidLevel::Error && std::this_thread::get_id() != shared->controlThread) {
      shared->Fail(message);
    }
  });
  return live;
}

LiveAudio::~LiveAudio() {
  SetFluidListener(nullptr);
  Core* core = core_;
  if (core->driver == nullptr) {
    if (core->settings != nullptr) delete_fluid_settings(core->settings);
    delete core;
    return;
  }
  // The close runs on a thread of its own: a server that stopped answering holds it, and then
  // the driver, the settings and the state its callback uses are left as they are.
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  std::thread closer([core, closed] {
    delete_fluid_audio_driver(core->driver);
    closed->set_value();
  });
  if (done.wait_for(kCloseTime) == std::future_status::ready) {
    closer.join();
    delete_fluid_settings(core->settings);
    delete core;
  } else {
    closer.detach();
  }
}

std::vector<std::string> LiveAudio::Drivers() {
  InstallFluidLog();
  std::vector<std::string> names;
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) return names;
  fluid_settings_foreach_option(
      settings, "audio.driver", &names, [](void* data, const char* /*name*/, const char* option) {
        if (std::find(kLiveDrivers.begin(), kLiveDrivers.end(), std::string_view(option)) !=
            kLiveDrivers.end()) {
          static_cast<std::vector<std::string>*>(data)->push_back(option);
        }
      });
  delete_fluid_settings(settings);
  return names;
}

int LiveAudio::SampleRate() const { return core_->rate.load(); }

void LiveAudio::SetStop(std::function<bool()> stop) {
  std::lock_guard lock(core_->mutex);
  core_->stop = std::move(stop);
}

void LiveAudio::Attach(fluid_synth_t* synth) {
  std::lock_guard lock(core_->mutex);
  core_->synth = synth;
  core_->queue.clear();
}

std::int64_t LiveAudio::Lead() const {
  // A wait ends 10 ms and two blocks before its frame, so that the messages that follow it are
  // queued before their frame is rendered even when this thread wakes late.
  return core_->rate.load() / 100 + 2 * std::max(core_->largestBlock.load(), 256);
}

std::int64_t LiveAudio::Timeline() {
  // Never behind the block being rendered: a message is applied at its own frame or, when this
  // thread was held up for longer than the lead, as soon as it can be.
  timeline_ =
      std::max(timeline_, core_->rendered.load() + std::max(core_->largestBlock.load(), 256));
  return timeline_;
}

std::int64_t LiveAudio::Position() {
  // Only a timeline already in the past moves: a clock read just after a message must not run
  // ahead of the frame that message was given.
  timeline_ = std::max(timeline_, core_->rendered.load());
  return timeline_;
}

void LiveAudio::Send(int status, int data1, int data2) {
  const std::int64_t frame = Timeline();
  std::lock_guard lock(core_->mutex);
  core_->queue.push_back({frame, status, data1, data2});
}

void LiveAudio::AllNotesOff() { Send(kAllNotesOff, 0, 0); }

LiveAudio::Wait LiveAudio::WaitFor(const std::function<bool()>& done) {
  Core& core = *core_;
  std::int64_t seen = core.rendered.load();
  auto changed = Clock::now();
  for (;;) {
    if (done()) return Wait::Reached;
    {
      std::lock_guard lock(core.mutex);
      if (core.stop && core.stop()) return Wait::Stopped;
    }
    if (core.failed) return Wait::Failed;
    const std::int64_t now = core.rendered.load();
    const auto clock = Clock::now();
    if (now != seen) {
      seen = now;
      changed = clock;
    } else {
      // A stream that has not yet played a quarter of a second may still be starting.
      const bool started = now >= core.rate.load() / 4;
      const double limit = started ? 1.0 : 3.0;
      if (std::chrono::duration<double>(clock - changed).count() > limit) {
        core.Fail(started ? "the sound server stopped taking audio"
                          : "the sound server did not start the stream");
        return Wait::Failed;
      }
    }
    std::unique_lock lock(core.wakeMutex);
    core.wake.wait_for(lock, kPoll);
  }
}

LiveAudio::Wait LiveAudio::AdvanceTo(std::int64_t frame) {
  const Wait wait = WaitFor([&] { return core_->rendered.load() + Lead() >= frame; });
  if (wait == Wait::Reached) timeline_ = std::max(timeline_, frame);
  return wait;
}

LiveAudio::Wait LiveAudio::RingOut(double silenceDbfs, double silenceSeconds, double maxSeconds) {
  Core& core = *core_;
  const std::int64_t from = Timeline();
  const double rate = core.rate.load();
  const auto quiet = static_cast<std::int64_t>(std::llround(silenceSeconds * rate));
  const auto cap = static_cast<std::int64_t>(std::llround(maxSeconds * rate));
  // The level of a 16-bit sample that rounds to the dither's -1, 0 or 1.
  core.lastLoud = -1;
  core.threshold = static_cast<float>(std::pow(10.0, silenceDbfs / 20));
  const Wait wait = WaitFor([&] {
    const std::int64_t rendered = core.rendered.load();
    const std::int64_t quietFrom = std::max(core.lastLoud.load() + 1, from);
    return rendered - quietFrom >= quiet || rendered - from >= cap;
  });
  core.threshold = 0;
  if (wait == Wait::Reached) timeline_ = std::max(timeline_, core.rendered.load());
  return wait;
}

void LiveAudio::Silence() {
  Core& core = *core_;
  core.fading = true;
  const auto until = Clock::now() + std::chrono::milliseconds(30);
  while (!core.faded && !core.failed && Clock::now() < until) {
    std::unique_lock lock(core.wakeMutex);
    core.wake.wait_for(lock, kPoll);
  }
}

std::string LiveAudio::Fault() const {
  std::lock_guard lock(core_->faultMutex);
  return core_->fault;
}

}  // namespace corvanta
