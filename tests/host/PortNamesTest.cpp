// The MIDI port a --port value names, among the names the systems list.
#include <gtest/gtest.h>

#include "host/PortNames.h"

namespace corvanta::host {
namespace {

TEST(PortNamesTest, WholeNamesNumbersAndUniqueParts) {
  // As RtMidi lists them: ALSA's with the client's and port's numbers last, JACK's as
  // client:port.
  const std::vector<MidiPort> ports = {
      {"alsa", "Midi Through:Midi Through Port-0 14:0"},
      {"alsa", "FLUID Synth (1234):Synth input port (1234:0) 128:0"},
      {"alsa", "FLUID Synth (5678):Synth input port (5678:0) 129:0"},
      {"jack", "fluidsynth:midi_00"},
      {"jack", "a2j:Midi Through [14] (playback): Midi Through Port-0"},
  };
  const std::string fluid1 = ports[1].name, fluid2 = ports[2].name;
  struct {
    const char* name;
    std::string wanted;
    std::vector<std::string> named;
  } const cases[] = {
      {"a whole name", ports[0].name, {ports[0].name}},
      {"ALSA's numbers", "14:0", {ports[0].name}},
      {"numbers of the second client", "129:0", {fluid2}},
      {"numbers are the last ones, not those inside the name", "1234:0", {}},
      {"a number's tail is no number", "28:0", {}},
      {"numbers no port has", "130:0", {}},
      {"a part in another letter case", "FLUIDSYNTH:MIDI", {ports[3].name}},
      {"a part two ports share", "fluid synth", {fluid1, fluid2}},
      {"a part of ALSA's and of JACK's bridge names",
       "midi through port",
       {ports[0].name, ports[4].name}},
      {"a part no port has", "timidity", {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PortsNamed(ports, c.wanted), c.named);
  }
  // A whole name wins over the longer names it is a part of.
  const std::vector<MidiPort> nested = {{"jack", "synth:in"}, {"jack", "synth:in_2"}};
  EXPECT_EQ(PortsNamed(nested, "synth:in"), std::vector<std::string>{"synth:in"});
  EXPECT_EQ(PortsNamed(nested, "SYNTH:IN").size(), 2u);
}

}  // namespace
}  // namespace corvanta::host
