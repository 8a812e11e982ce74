// The list of audio drivers, from FluidSynth itself.
#include "host/SoundCommands.h"

#include "midi/native/LiveAudio.h"

namespace corvanta::host {

std::vector<std::string> AudioDrivers() { return LiveAudio::Drivers(); }

}  // namespace corvanta::host
