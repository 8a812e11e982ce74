// What of the command needs FluidSynth, RtMidi or JACK: the commands that make sound or reach a
// MIDI port (play, run and ports, host/Commands.h) and the list of audio drivers. The sound code
// defines them (the library the tests link, and the sound module); the command itself defines
// them again as forwarders that load the sound module the first time one is called
// (host/SoundModule.cpp), so that the commands that make no sound start without loading the
// synthesizer's libraries.
#pragma once

#include <string>
#include <vector>

#include "host/Command.h"
#include "host/CommandLine.h"

namespace corvanta::host {

// FluidSynth's audio drivers on this machine; none when the sound module cannot be loaded.
std::vector<std::string> AudioDrivers();

// The sound module's one interface, from the function it exports under kSoundCommandsEntry.
class SoundCommands {
 public:
  virtual int Play(const Arguments& arguments, Console& console) const = 0;
  virtual int Run(const Arguments& arguments, Console& console) const = 0;
  virtual int Ports(const Arguments& arguments, Console& console) const = 0;
  virtual std::vector<std::string> AudioDrivers() const = 0;

 protected:
  ~SoundCommands() = default;
};

// extern "C" const SoundCommands* corvanta_sound_commands(const char* version): the module's
// object, which lives as long as the module; null unless version is the module's own.
inline constexpr char kSoundCommandsEntry[] = "corvanta_sound_commands";

}  // namespace corvanta::host
