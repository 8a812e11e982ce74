// The control's messages to a MIDI port (of JACK or the ALSA sequencer, as RtMidi lists them), as
// the Windows module sends them to the MIDI mapper: the same short messages, each at the moment
// the control sends it. Result codes as FluidSynthWinmm's: 4 for an open port, 5 for another
// handle, 11 for what is no channel message, and 1 for a message the port cannot take once it
// has failed (Fault() says why; the host ends the run on it).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "midi/Winmm.h"
#include "midi/native/ChannelMessage.h"
#include "midi/native/PortOutput.h"

namespace corvanta {

struct MidiPort {
  std::string api;   // "alsa" or "jack"
  std::string name;  // as the system names it, the name --port takes
};

class RtMidiWinmm final : public Winmm {
 public:
  RtMidiWinmm();
  // Ends the notes still sounding and waits until the last messages have left (or the port
  // failed, or the stop holds) before the port goes.
  ~RtMidiWinmm() override;
  RtMidiWinmm(const RtMidiWinmm&) = delete;
  RtMidiWinmm& operator=(const RtMidiWinmm&) = delete;

  // The MIDI inputs there are to send to, of every system RtMidi reaches here; what keeps a
  // system from being asked (no ALSA sequencer, no JACK server) goes to *problems.
  static std::vector<MidiPort> Ports(std::vector<std::string>* problems);

  // Connects to the port of that name before anything runs; false with the reason.
  bool Connect(const std::string& name, std::string* error);

  // Whatever stop returns true for ends the wait for the last messages at once (a signal).
  void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
  // Waits until every message sent has left, as the destructor does.
  void Drain();
  // Why the port failed (its server or reader went, a message was refused); empty while it
  // works.
  std::string Fault() const;

  MmResult MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags) override;
  MmResult MidiOutShortMsg(Long handle, Long message) override;
  MmResult MidiOutReset(Long handle) override;
  MmResult MidiOutClose(Long handle) override;

 private:
  void EndSoundingNotes();
  bool Send(const std::vector<std::uint8_t>& bytes);

  std::unique_ptr<PortOutput> out_;
  std::function<bool()> stop_;
  Long handle_ = 0;
  Long nextHandle_ = 0x7E01;
  SoundingNotes sounding_;
};

}  // namespace corvanta
