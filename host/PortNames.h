// The MIDI port a user names with --port, as ALSA and JACK users write port names, and what to
// say when there is none to send to.
#pragma once

#include <string>
#include <vector>

#include "midi/native/RtMidiWinmm.h"

namespace corvanta::host {

// The ports a --port value names: the one whose whole name it is as the system lists it; else
// those whose ALSA CLIENT:PORT numbers it is (as aplaymidi -p 128:0 takes them); else those with
// it in their name, in any letter case. One is the port; several are a usage error.
std::vector<std::string> PortsNamed(const std::vector<MidiPort>& ports, const std::string& wanted);

// Names, comma-separated.
std::string Joined(const std::vector<std::string>& names);

// Why no port is listed, in the command's words: no ALSA sequencer, no JACK server.
std::string NoPortsReason(const std::vector<std::string>& problems);

// The names of the ports, one after the other, or why there are none.
std::string PortList(const std::vector<MidiPort>& ports, const std::vector<std::string>& problems);

}  // namespace corvanta::host
