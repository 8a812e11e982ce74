// The control's messages to a MIDI port, through RtMidi (the ALSA sequencer or JACK), as the
// Windows module sends them to the MIDI mapper: the same short messages, each at the moment the
// control sends it. Result codes as FluidSynthWinmm's: 4 for an open port, 5 for another
// handle, 11 for what is no channel message.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "midi/Winmm.h"
#include "midi/native/ChannelMessage.h"

class RtMidiOut;

namespace corvanta {

struct MidiPort {
  std::string api;   // "alsa" or "jack"
  std::string name;  // as the system names it, the name --port takes
};

class RtMidiWinmm final : public Winmm {
 public:
  RtMidiWinmm();
  // Ends the notes still sounding and lets the last messages leave before the port goes.
  ~RtMidiWinmm() override;
  RtMidiWinmm(const RtMidiWinmm&) = delete;
  RtMidiWinmm& operator=(const RtMidiWinmm&) = delete;

  // The MIDI inputs there are to send to, of every system RtMidi reaches here; what keeps a
  // system from being asked (no ALSA sequencer, no JACK server) goes to *problems.
  static std::vector<MidiPort> Ports(std::vector<std::string>* problems);

  // Connects to the port of that name before anything runs; false with the reason.
  bool Connect(const std::string& name, std::string* error);

  MmResult MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags) override;
  MmResult MidiOutShortMsg(Long handle, Long message) override;
  MmResult MidiOutReset(Long handle) override;
  MmResult MidiOutClose(Long handle) override;

 private:
  void EndSoundingNotes();
  void Send(const std::vector<unsigned char>& bytes);

  std::unique_ptr<RtMidiOut> out_;
  Long handle_ = 0;
  Long nextHandle_ = 0x7E01;
  SoundingNotes sounding_;
};

}  // namespace corvanta
