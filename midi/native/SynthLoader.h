// What the two FluidSynth outputs (offline and live) share: the synthesizer's options, the
// loader that makes a synthesizer with its SoundFont or says why it cannot, and the port that
// takes a synthesizer loaded ahead (so a host can refuse a SoundFont before anything runs) or
// loads one at the open.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "midi/Winmm.h"
#include "midi/native/OutputPort.h"

extern "C" {
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_hashtable_t fluid_settings_t;
}

namespace corvanta {

inline constexpr char kDefaultSoundFont[] = "/usr/share/sounds/sf2/default-GM.sf2";

struct SynthOptions {
  std::string soundFont = kDefaultSoundFont;
  int sampleRate = 44100;
  bool reverb = true;
  bool chorus = true;
  double gain = 0.2;
  // When the port closes (after the last note too), the notes ring out until the audio has
  // stayed below silenceDbfs for silenceSeconds, but for maxRingSeconds at most.
  double silenceDbfs = -90;
  double silenceSeconds = 0.1;
  double maxRingSeconds = 10;
  // Offline with no audio kept nothing is heard to fall silent: the performance then ends this
  // long after the close.
  double unheardTailSeconds = 1.0;
  // Offline with no audio sink: only the messages are kept, and no SoundFont is loaded.
  bool messagesOnly = false;
};

// Why an open failed, for the host to explain in its own words.
enum class OpenProblem { SoundFont, Synthesizer, AudioDevice };
using ProblemReport = std::function<void(OpenProblem, const std::string& detail)>;

// Applies one channel message (status with its channel, two data bytes) to the synthesizer.
void ApplyChannelMessage(fluid_synth_t* synth, int status, int data1, int data2);

// A synthesizer with its settings, torn down in the order FluidSynth needs.
class Synthesizer {
 public:
  Synthesizer() = default;
  ~Synthesizer();
  Synthesizer(const Synthesizer&) = delete;
  Synthesizer& operator=(const Synthesizer&) = delete;
  fluid_synth_t* Get() const { return synth_; }

 private:
  friend struct SynthLoader;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
};

struct LoadFailure {
  MmResult code;  // 7 for FluidSynth failing, 6 for the SoundFont
  OpenProblem problem;
  std::string detail;
};

struct SynthLoader {
  // Offline the synthesizer is called only from the thread that renders it; live also from the
  // audio callback. soundFont false: none is loaded (only the messages are kept).
  enum class Use { Offline, Live };
  static std::variant<std::unique_ptr<Synthesizer>, LoadFailure> Load(const SynthOptions& options,
                                                                      Use use, bool soundFont);
};

// An output over a synthesizer: the loaded one taken at the open.
class SynthPort : public OutputPort {
 public:
  // Loads the SoundFont now, so that a host can refuse one that cannot be loaded before
  // anything runs; the next open uses the synthesizer made here. False with the reason.
  bool LoadSoundFont(std::string* error);

 protected:
  SynthPort(Long firstHandle, SynthOptions options, ProblemReport report, SynthLoader::Use use);
  // The synthesizer for an open, loaded ahead or now; null after the problem is reported, with
  // its code in *result.
  std::unique_ptr<Synthesizer> TakeSynthesizer(MmResult* result);

  SynthOptions options_;

 private:
  ProblemReport report_;
  SynthLoader::Use use_;
  std::unique_ptr<Synthesizer> prepared_;
};

}  // namespace corvanta
