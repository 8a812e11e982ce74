// Live playing on the audio clock: FluidSynth's audio driver calls back for every block the
// sound device takes, and the timeline (LiveTimeline) renders the synthesizer there, with each
// message applied at the frame it was given. This is the binding to the driver: it opens the
// driver at the device's own rate, learnt from the device's API, hands the callback to the
// timeline, and turns an error the driver reports into the timeline's fault.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "midi/native/LiveTimeline.h"

extern "C" {
typedef struct _fluid_synth_t fluid_synth_t;
}

namespace corvanta {

// FluidSynth's audio drivers that play from a callback, which live playing needs to place each
// message at its frame. FluidSynth's file and sdl2 drivers render a synthesizer of their own
// instead (they refuse a callback), so they are not offered: --wav writes a file.
inline constexpr std::array<std::string_view, 4> kLiveDrivers = {"alsa", "jack", "oss",
                                                                 "pulseaudio"};

// A warning of the driver that a user should see.
using LiveWarning = std::function<void(const std::string&)>;

struct LiveAudioOptions {
  // FluidSynth's name of the driver (alsa, pulseaudio, jack, ...); empty: FluidSynth's default.
  std::string driver;
  // The rate asked for; the device's own where the driver dictates one (JACK's, or what ALSA
  // could set), so the synthesizer always plays in tune.
  int sampleRate = 44100;
  // When the stream counts as failed, and the fade of a signal.
  TimelineRules rules;
  // The client's name where the server shows one (JACK).
  std::string clientName = "corvanta";
  // Whether a driver with a buffer of its own opens at the performance's first wait rather than
  // in Open (see Started).
  bool startWithPerformance = true;
  // Where the driver's warnings go, whenever it opens.
  LiveWarning warn;
};

class LiveAudio {
 public:
  using Wait = LiveTimeline::Wait;

  // Opens the driver, or readies it to open with the performance; null with the reason in
  // *error.
  static std::unique_ptr<LiveAudio> Open(const LiveAudioOptions& options, std::string* error);
  // Closes the driver. One that does not close in time (a server that stopped answering holds
  // its thread) is left to the end of the process rather than waited on.
  ~LiveAudio();
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // Whether a device opens for live playing with FluidSynth's default driver; the reason in
  // *why when not.
  static bool CanOpen(std::string* why);

  // The audio drivers live playing offers: those of kLiveDrivers that this machine's FluidSynth
  // has.
  static std::vector<std::string> Drivers();

  int SampleRate() const;
  const std::string& Driver() const { return driver_; }

  // Whatever stop returns true for ends every wait at once, and the sound fades out within a
  // few milliseconds of it (a signal).
  void SetStop(std::function<bool()> stop);

  // The synthesizer the callback renders from now on; null for silence. Returns once the
  // callback no longer uses the one before.
  void Attach(fluid_synth_t* synth);

  // The stream's timeline (see LiveTimeline).
  LiveTimeline& Timeline();
  // Whether the driver has opened; one that opens with the performance and failed to leaves
  // the reason in Fault.
  bool Started() const;
  // Fades the sound out now, and waits (briefly) until the fade has been taken.
  void Silence();
  // Why the stream failed; empty while it plays.
  std::string Fault() const;

  struct Binding;

  // Made by Open only.
  class Key {
    friend class LiveAudio;
    Key() = default;
  };
  LiveAudio(Key, std::string driver, std::shared_ptr<Binding> binding);

 private:
  std::string driver_;
  // Shared with the audio callback; left behind with a driver that cannot be closed.
  std::shared_ptr<Binding> binding_;
};

}  // namespace corvanta
