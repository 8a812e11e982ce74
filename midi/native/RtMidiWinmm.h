// The control's messages to a MIDI port (of JACK or the ALSA sequencer, as RtMidi lists them), as
// the Windows module sends them to the MIDI mapper: the same short messages, each at the moment
// the control sends it. Result codes as every output's (OutputPort), with 68 where no port is
// connected and 1 for a message the port cannot take once it has failed (Fault() says why; the
// host ends the run on it).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "midi/Winmm.h"
#include "midi/native/OutputPort.h"
#include "midi/native/PortOutput.h"

namespace corvanta {

struct MidiPort {
  std::string api;   // "alsa" or "jack"
  std::string name;  // as the system names it, the name --port takes
};

class RtMidiWinmm final : public OutputPort {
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

 private:
  // 68 when no port is connected.
  MmResult OpenPort() override;
  MmResult Play(const ChannelMessage& message) override;
  void EndNotes(const std::set<std::pair<int, int>>& notes) override;
  void ClosePort() override {}
  bool Send(const std::vector<std::uint8_t>& bytes);

  std::unique_ptr<PortOutput> out_;
  std::function<bool()> stop_;
};

}  // namespace corvanta
