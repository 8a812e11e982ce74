// Live playing on the audio clock: FluidSynth's audio driver calls back for every block the
// sound device takes, and the synthesizer is rendered there, with each message applied at the
// frame it was given. The frames taken so far are the clock: a hold waits on them, so a stream
// that starts late loses nothing and every note lasts its frames, the first one too.
//
// Messages go on a timeline that runs a little ahead of the frames rendered (a few blocks), so
// that each arrives before its frame is due. The same callback watches the device: a driver that
// reports an error, or a stream that stops taking audio, is a fault that ends every wait.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
typedef struct _fluid_synth_t fluid_synth_t;
}

namespace corvanta {

// FluidSynth's audio drivers that play from a callback, which live playing needs to place each
// message at its frame. FluidSynth's file and sdl2 drivers render a synthesizer of their own
// instead (they refuse a callback), so they are not offered: --wav writes a file.
inline constexpr std::array<std::string_view, 4> kLiveDrivers = {"alsa", "jack", "oss",
                                                                 "pulseaudio"};

struct LiveAudioOptions {
  // FluidSynth's name of the driver (alsa, pulseaudio, jack, ...); empty: FluidSynth's default.
  std::string driver;
  // The rate asked for; the device's own where the driver dictates one (JACK's, or what ALSA
  // could set), so the synthesizer always plays in tune.
  int sampleRate = 44100;
  // A stream may take this long to start (an idle sink, a Bluetooth device waking); once it has
  // taken a quarter of a second of audio, a pause of stallSeconds means the server is gone.
  double startSeconds = 3.0;
  double stallSeconds = 1.0;
  // The client's name where the server shows one (JACK).
  std::string clientName = "corvanta";
};

// Applies one channel message (status with its channel, two data bytes) to the synthesizer.
void ApplyChannelMessage(fluid_synth_t* synth, int status, int data1, int data2);

class LiveAudio {
 public:
  // How a wait ended.
  enum class Wait { Reached, Stopped, Failed };

  // Opens the driver; null with the reason in *error. Warnings of the driver that a user should
  // see go to *warnings.
  static std::unique_ptr<LiveAudio> Open(const LiveAudioOptions& options, std::string* error,
                                         std::vector<std::string>* warnings);
  // Closes the driver. One that does not close in time (a server that stopped answering holds
  // its thread) is left to the end of the process rather than waited on.
  ~LiveAudio();
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // The audio drivers live playing offers: those of kLiveDrivers that this machine's FluidSynth
  // has.
  static std::vector<std::string> Drivers();

  int SampleRate() const;
  const std::string& Driver() const { return driver_; }

  // Whatever stop returns true for ends every wait at once, and the audio callback fades the
  // sound out within a few milliseconds of it (a signal).
  void SetStop(std::function<bool()> stop);

  // The synthesizer the callback renders from now on; null for silence. Returns once the
  // callback no longer uses the one before.
  void Attach(fluid_synth_t* synth);

  // The frame at which a message sent now is heard, on the timeline of the stream.
  std::int64_t Timeline();
  // The timeline's frame for the clock: moved on only where the stream has passed it.
  std::int64_t Position();
  // A channel message at the timeline's frame.
  void Send(int status, int data1, int data2);
  // Ends every note at the timeline's frame (their release still sounds).
  void AllNotesOff();
  // Moves the timeline to frame, waiting until the stream has taken the audio before it.
  Wait AdvanceTo(std::int64_t frame);
  // Waits until the audio from the timeline on has stayed below silenceDbfs for silenceSeconds,
  // for maxSeconds at most (then Reached too).
  Wait RingOut(double silenceDbfs, double silenceSeconds, double maxSeconds);
  // Fades the sound out now, and waits (briefly) until the fade has been taken.
  void Silence();

  // Why the stream failed; empty while it plays.
  std::string Fault() const;

  struct Core;

 private:
  explicit LiveAudio(std::string driver);
  std::int64_t Lead() const;
  Wait WaitFor(const std::function<bool()>& done);

  std::string driver_;
  // Shared with the audio callback; left behind with a driver that cannot be closed.
  Core* core_ = nullptr;
  std::int64_t timeline_ = 0;
};

}  // namespace corvanta
