// Live playing on the audio clock.
#include "midi/native/LiveAudio.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "midi/native/FluidLog.h"
#include "midi/native/ReleaseWithin.h"
#include "midi/native/SynthLoader.h"

namespace corvanta {
namespace {

// FluidSynth reports the loss of a JACK server itself; libjack's own lines on standard error
// would only repeat it, in many lines.
void QuietJack(const char* /*message*/) {}

constexpr int kPeriodFrames = 256;
// ALSA's buffer, 1024 frames (21-23 ms). Measured through ALSA's "default" on private PulseAudio
// and PipeWire servers (live_bench, 10 runs, loads 0.6 to 3): 4096 frames put the first sound
// 60-70 ms later than 1024; neither 512 nor 1024 ran dry once.
constexpr int kPeriods = 4;
// PulseAudio's buffer, 21-23 ms: measured on a private server under a load of 4 to 6, 256
// frames ran dry about four times a 1.5 s tune, 512 and 1024 never in 5 runs; the larger one for
// a busier machine. Each note then comes this much later, the first one too.
constexpr int kPulsePeriodFrames = 1024;
// A driver that has not closed in this time is left to the end of the process.
constexpr auto kCloseTime = std::chrono::milliseconds(80);

// The synthesizer of a live port, as the timeline's callback drives it.
class FluidBlockSynth final : public BlockSynth {
 public:
  explicit FluidBlockSynth(fluid_synth_t* synth) : synth_(synth) {}
  void Apply(int status, int data1, int data2) override {
    if (status == kAllNotesOff) {
      fluid_synth_all_notes_off(synth_, -1);
    } else {
      ApplyChannelMessage(synth_, status, data1, data2);
    }
  }
  void Render(int frames, float* left, float* right, int offset) override {
    fluid_synth_write_float(synth_, frames, left, offset, 1, right, offset, 1);
  }

 private:
  fluid_synth_t* synth_;
};

// The rate a JACK server runs at, from the server; 0 when none answers (then the driver fails
// as well and says why). The client that asked closes on *closer, beside the driver's opening.
int JackRate(std::thread* closer) {
  jack_status_t status{};
  jack_client_t* client = jack_client_open("corvanta-rate", JackNoStartServer, &status);
  if (client == nullptr) return 0;
  const auto rate = static_cast<int>(jack_get_sample_rate(client));
  *closer = std::thread([client] { jack_client_close(client); });
  return rate;
}

// The rate an ALSA device gives for the one asked, from the device; 0 when it cannot be opened.
int AlsaRate(const std::string& device, int wanted) {
  QuietStderr quiet;
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return 0;
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  auto rate = static_cast<unsigned>(wanted);
  int direction = 0;
  const bool set = snd_pcm_hw_params_any(pcm, params) >= 0 &&
                   snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
                   snd_pcm_hw_params_set_channels(pcm, params, 2) >= 0 &&
                   snd_pcm_hw_params_set_rate_near(pcm, params, &rate, &direction) >= 0;
  snd_pcm_close(pcm);
  return set ? static_cast<int>(rate) : 0;
}

std::string SettingText(fluid_settings_t* settings, const char* name) {
  std::string text;
  char* value = nullptr;
  if (fluid_settings_dupstr(settings, name, &value) == FLUID_OK && value != nullptr) {
    text = value;
    fluid_free(value);
  }
  return text;
}

// How a driver's open went: why it failed (empty when it plays), and what it warned of.
struct DriverOpened {
  std::string error;
  std::vector<std::string> warnings;
};

}  // namespace

struct LiveAudio::Binding {
  SteadyTimelineClock clock;
  LiveTimeline timeline;
  fluid_settings_t* settings = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  std::thread::id controlThread;
  // The synthesizer the callback may be rendering; replaced only after the timeline has let go.
  std::unique_ptr<FluidBlockSynth> synth;
  // Closes the client that asked JACK for its rate.
  std::thread rateCloser;
  LiveWarning warn;
  // A driver opening beside the SoundFont's load, and whether one has opened.
  std::future<DriverOpened> opening;
  std::atomic<bool> opened{false};

  Binding(int rate, const TimelineRules& rules) : timeline(rate, clock, rules) {}
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;
  ~Binding() {
    if (opening.valid()) opening.wait();
    if (rateCloser.joinable()) rateCloser.join();
    if (driver != nullptr) delete_fluid_audio_driver(driver);
    if (settings != nullptr) delete_fluid_settings(settings);
  }
};

namespace {

int RenderBlock(void* data, int len, int /*nfx*/, float* /*fx*/[], int nout, float* out[]) {
  auto& binding = *static_cast<LiveAudio::Binding*>(data);
  for (int i = 2; i < nout; ++i) std::fill(out[i], out[i] + len, 0.0f);
  if (nout >= 1) binding.timeline.Render(len, out[0], nout >= 2 ? out[1] : out[0]);
  return FLUID_OK;
}

// Opens the driver on the binding's settings, on any thread. The libraries under ALSA's and
// PulseAudio's drivers complain on standard error while a device is tried (quiet silences it for
// the process); libjack's lines are routed away already.
DriverOpened OpenDriver(LiveAudio::Binding& binding, bool quiet) {
  DriverOpened result;
  {
    // What FluidSynth logs while the driver opens is the open's own, whichever thread it is on.
    FluidCapture capture;
    std::optional<QuietStderr> silenced;
    if (quiet) silenced.emplace();
    binding.driver = new_fluid_audio_driver2(binding.settings, RenderBlock, &binding);
    result.warnings = capture.Warnings();
    if (binding.driver == nullptr) result.error = capture.Error();
  }
  if (binding.driver == nullptr) {
    if (result.error.empty()) result.error = "no audio driver could start";
    return result;
  }
  binding.opened.store(true, std::memory_order_release);
  // From here on an error logged by an audio thread is the stream failing.
  LiveAudio::Binding* shared = &binding;
  SetFluidListener([shared](FluidLevel level, const std::string& message) {
    if (level <= FluidLevel::Error && std::this_thread::get_id() != shared->controlThread) {
      shared->timeline.Fail(message);
    }
  });
  return result;
}

// On the control thread: the driver's warnings to the user, and why it failed.
std::string Report(LiveAudio::Binding& binding, const DriverOpened& opened) {
  if (binding.warn) {
    for (const auto& warning : opened.warnings) binding.warn(warning);
  }
  return opened.error;
}

}  // namespace

LiveAudio::LiveAudio(Key, std::string driver, std::shared_ptr<Binding> binding)
    : driver_(std::move(driver)), binding_(std::move(binding)) {}

std::unique_ptr<LiveAudio> LiveAudio::Open(const LiveAudioOptions& options, std::string* error) {
  InstallFluidLog();
  jack_set_error_function(QuietJack);
  jack_set_info_function(QuietJack);
  // Where no JACK server runs, libjack would start one of its own on the sound card (and print
  // its banner): the user's server is used, or none.
  setenv("JACK_NO_START_SERVER", "1", 0);
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) {
    *error = "FluidSynth cannot create its settings";
    return nullptr;
  }
  if (!options.driver.empty())
    fluid_settings_setstr(settings, "audio.driver", options.driver.c_str());
  const std::string driver = SettingText(settings, "audio.driver");
  // The synthesizer plays at the device's own rate, so that it is in tune: JACK's, or the one
  // an ALSA device gives for the rate asked. A server of the PulseAudio protocol resamples.
  int rate = options.sampleRate;
  std::thread rateCloser;
  // A driver that fills a buffer of its own ahead of the device (ALSA's, PulseAudio's stream)
  // opens at the performance's first wait, so that its first notes are not queued behind a
  // buffer of silence. JACK's plays in the server's cycle with no buffer ahead, and its client
  // takes longer to open and connect than the SoundFont takes to load: it opens beside the load,
  // and the first wait waits for it, so the first notes meet connected ports. A device whose
  // probe failed opens now, so that its error comes before the run.
  enum class Start { Now, BesideTheLoad, WithThePerformance };
  Start start = Start::WithThePerformance;
  if (driver == "jack") {
    if (const int jack = JackRate(&rateCloser)) {
      rate = jack;
      start = Start::BesideTheLoad;
    } else {
      start = Start::Now;
    }
  } else if (driver == "alsa") {
    if (const int alsa = AlsaRate(SettingText(settings, "audio.alsa.device"), rate)) {
      rate = alsa;
    } else {
      start = Start::Now;
    }
  }
  if (!options.startWithPerformance) start = Start::Now;
  auto binding = std::make_shared<Binding>(rate, options.rules);
  binding->rateCloser = std::move(rateCloser);
  binding->settings = settings;
  binding->controlThread = std::this_thread::get_id();
  binding->warn = options.warn;
  fluid_settings_setnum(settings, "synth.sample-rate", rate);
  fluid_settings_setstr(settings, "audio.jack.id", options.clientName.c_str());
  fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
  // ALSA's buffer is the periods together, filled with silence before the first block is
  // heard, so each note comes that much later. FluidSynth's PulseAudio driver makes the
  // stream's buffer one period whatever the count, so its period is the buffer.
  fluid_settings_setint(settings, "audio.period-size",
                        driver == "pulseaudio" ? kPulsePeriodFrames : kPeriodFrames);
  fluid_settings_setint(settings, "audio.periods", kPeriods);

  Binding* shared = binding.get();
  switch (start) {
    case Start::Now:
      *error = Report(*binding, OpenDriver(*binding, true));
      if (!error->empty()) return nullptr;
      break;
    case Start::BesideTheLoad:
      binding->opening =
          std::async(std::launch::async, [shared] { return OpenDriver(*shared, false); });
      binding->timeline.StartWith([shared] { return Report(*shared, shared->opening.get()); });
      break;
    case Start::WithThePerformance:
      binding->timeline.StartWith([shared] { return Report(*shared, OpenDriver(*shared, true)); });
      break;
  }
  return std::make_unique<LiveAudio>(Key{}, driver, std::move(binding));
}

LiveAudio::~LiveAudio() {
  SetFluidListener(nullptr);
  // The driver, the settings and the timeline its callback uses go with the last owner.
  ReleaseWithin(std::move(binding_), kCloseTime);
}

bool LiveAudio::CanOpen(std::string* why) {
  LiveAudioOptions options;
  options.startWithPerformance = false;
  return Open(options, why) != nullptr;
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

int LiveAudio::SampleRate() const { return binding_->timeline.Rate(); }

void LiveAudio::SetStop(std::function<bool()> stop) { binding_->timeline.SetStop(std::move(stop)); }

void LiveAudio::Attach(fluid_synth_t* synth) {
  auto next = synth != nullptr ? std::make_unique<FluidBlockSynth>(synth) : nullptr;
  binding_->timeline.Attach(next.get());
  binding_->synth = std::move(next);
}

LiveTimeline& LiveAudio::Timeline() { return binding_->timeline; }

bool LiveAudio::Started() const { return binding_->opened.load(std::memory_order_acquire); }

void LiveAudio::Silence() { binding_->timeline.Silence(); }

std::string LiveAudio::Fault() const { return binding_->timeline.Fault(); }

}  // namespace corvanta
