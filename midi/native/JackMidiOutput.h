// A MIDI output port of our own on a JACK server, connected to one input. Each message leaves
// in the server's cycle one period after it was sent, at the frame of that cycle that matches
// the moment it was sent, so the reader hears the control's moments exact to the frame.
//
// The process callback only reads a fixed ring and atomics. It holds the messages back until
// the server has made the connection, so none is lost to a reader that is not yet listening,
// and it watches the connection: a reader that goes is a fault. The server's own end (killed)
// and its silence (stopped, no cycle for a second) are faults too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "midi/native/PortOutput.h"

namespace corvanta {

// Whether a JACK server answers, without starting one and without a word on the console.
bool JackServerAnswers();

// The MIDI inputs of the JACK server, by their full names; false when no server answers. One
// client asks, where RtMidi's listing would take a probe and a client of its own.
bool JackMidiInputs(std::vector<std::string>* names);

class JackMidiOutput final : public PortOutput {
 public:
  // Opens the client and connects its port to the input named target, waiting until the server
  // has made the connection; null with the reason.
  static std::unique_ptr<JackMidiOutput> Open(const std::string& clientName,
                                              const std::string& target, std::string* error);
  // A client whose server does not answer is left to the end of the process, not waited on.
  ~JackMidiOutput() override;
  JackMidiOutput(const JackMidiOutput&) = delete;
  JackMidiOutput& operator=(const JackMidiOutput&) = delete;

  bool Send(std::span<const std::uint8_t> bytes) override;
  void Drain(const std::function<bool()>& stop) override;
  std::string Fault() override;

  struct Shared;

  // Made by Open only.
  class Key {
    friend class JackMidiOutput;
    Key() = default;
  };
  JackMidiOutput(Key, std::shared_ptr<Shared> shared, std::string target);

 private:
  std::shared_ptr<Shared> shared_;
  std::string target_;
};

}  // namespace corvanta
