// What the two FluidSynth outputs share.
#include "midi/native/SynthLoader.h"

#include <fluidsynth.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "midi/native/FluidLog.h"

namespace corvanta {

// Builds FluidSynth synthesizers and plays channel messages on them. Load makes the settings, the
// synthesizer from them and, if asked, loads the SoundFont; it returns the finished Synthesizer or
// a LoadFailure, and an early return frees the unfinished one through its destructor. SynthPort
// calls Load ahead of time in LoadSoundFont, which keeps the result in prepared_, or in
// TakeSynthesizer when nothing is prepared.
void ApplyChannelMessage(fluid_synth_t* synth, int status, int data1, int data2) {
  const int channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, data1); break;
    case 0x90:
      // MIDI lets a note-on with velocity 0 stand for a note-off.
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
    // The low seven bits come first: data1 0 and data2 64 give 8192, the centre, and 127 with 127
    // gives 16383, the top.
    case 0xE0: fluid_synth_pitch_bend(synth, channel, data1 + data2 * 128); break;
  }
}

// The synthesizer still refers to its settings, so it goes first. Either pointer is null when Load
// stopped early.
Synthesizer::~Synthesizer() {
  if (synth_ != nullptr) delete_fluid_synth(synth_);
  if (settings_ != nullptr) delete_fluid_settings(settings_);
}

std::variant<std::unique_ptr<Synthesizer>, LoadFailure> SynthLoader::Load(
    const SynthOptions& options, Use use, bool soundFont) {
  InstallFluidLog();
  auto loaded = std::make_unique<Synthesizer>();
  loaded->settings_ = new_fluid_settings();
  if (loaded->settings_ == nullptr) {
    return LoadFailure{kMmSysErrNoMem, OpenProblem::Synthesizer, "cannot create its settings"};
  }
  fluid_settings_t* settings = loaded->settings_;
  // The settings must be in place before new_fluid_synth, which reads them while it builds the
  // synthesizer.
  fluid_settings_setnum(settings, "synth.sample-rate", options.sampleRate);
  fluid_settings_setnum(settings, "synth.gain", options.gain);
  fluid_settings_setint(settings, "synth.reverb.active", options.reverb ? 1 : 0);
  fluid_settings_setint(settings, "synth.chorus.active", options.chorus ? 1 : 0);
  // Offline, the synthesizer is only ever called from the thread that renders it, and a
  // preset's samples are loaded there when a channel first takes it, rather than the whole
  // SoundFont's at the start. Live they would be loaded in the audio callback.
  if (use == Use::Offline) {
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  }

  TakeFluidError();
  loaded->synth_ = new_fluid_synth(settings);
  if (loaded->synth_ == nullptr) {
    return LoadFailure{kMmSysErrNoMem, OpenProblem::Synthesizer, TakeFluidError()};
  }
  if (!soundFont) return loaded;
  // Checked ahead of FluidSynth so that a missing or unreadable file is reported with the system's
  // own reason.
  if (access(options.soundFont.c_str(), R_OK) != 0) {
    return LoadFailure{kMmSysErrNoDriver, OpenProblem::SoundFont, std::strerror(errno)};
  }
  TakeFluidError();
  bool isSoundFont = false, done = false;
  {
    // The loaders under FluidSynth (libinstpatch's, through GLib) print their own complaints
    // about a damaged file; FluidSynth's own error says what is wrong.
    QuietStderr quiet;
    isSoundFont = fluid_is_soundfont(options.soundFont.c_str());
    // A file that fails the format test is never loaded. The 1 makes the channels take their
    // presets anew from the loaded font.
    done = isSoundFont &&
           fluid_synth_sfload(loaded->synth_, options.soundFont.c_str(), 1) != FLUID_FAILED;
  }
  if (!isSoundFont)
    return LoadFailure{kMmSysErrNoDriver, OpenProblem::SoundFont, "not a SoundFont"};
  if (!done) return LoadFailure{kMmSysErrNoDriver, OpenProblem::SoundFont, TakeFluidError()};
  return loaded;
}

SynthPort::SynthPort(Long firstHandle, SynthOptions options, ProblemReport report,
                     SynthLoader::Use use)
    : OutputPort(firstHandle), options_(std::move(options)), report_(std::move(report)), use_(use) {
  InstallFluidLog();
}

bool SynthPort::LoadSoundFont(std::string* error) {
  // With messagesOnly, Load stops after the bare synthesizer, so the SoundFont's path is not even
  // looked at.
  auto loaded = SynthLoader::Load(options_, use_, !options_.messagesOnly);
  if (auto* failure = std::get_if<LoadFailure>(&loaded)) {
    *error = failure->detail;
    return false;
  }
  prepared_ = std::move(std::get<std::unique_ptr<Synthesizer>>(loaded));
  return true;
}

std::unique_ptr<Synthesizer> SynthPort::TakeSynthesizer(MmResult* result) {
  // The move leaves prepared_ null, so a synthesizer loaded ahead serves one open and the next
  // open loads its own.
  if (prepared_) return std::move(prepared_);
  auto loaded = SynthLoader::Load(options_, use_, !options_.messagesOnly);
  if (auto* failure = std::get_if<LoadFailure>(&loaded)) {
    // The report is optional; the caller gets the code in *result either way.
    if (report_) report_(failure->problem, failure->detail);
    *result = failure->code;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<Synthesizer>>(loaded));
}

}  // namespace corvanta
