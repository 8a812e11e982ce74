// The control's messages to a MIDI port: JACK's through a client of our own, the ALSA
// sequencer's through RtMidi with a watch of our own on its connection.
#include "midi/native/RtMidiWinmm.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <mutex>

#include "midi/native/AlsaPortWatch.h"
#include "midi/native/ChannelMessage.h"
#include "midi/native/FluidLog.h"
#include "midi/native/JackMidiOutput.h"

namespace corvanta {
namespace {

constexpr char kClientName[] = "corvanta";

void QuietJack(const char* /*message*/) {}

// RtMidi reports warnings on standard error unless told otherwise; its errors are thrown.
void KeepQuiet(RtMidiError::Type /*type*/, const std::string& /*text*/, void* /*data*/) {}

// An output of that system, or null with the reason; the libraries' own complaints (ALSA's
// about a missing sequencer, JACK's about a missing server) stay off the console.
std::unique_ptr<RtMidiOut> OutputOf(RtMidi::Api api, std::string* problem) {
  jack_set_error_function(QuietJack);
  jack_set_info_function(QuietJack);
  QuietStderr quiet;
  try {
    auto out = std::make_unique<RtMidiOut>(api, kClientName);
    out->setErrorCallback(KeepQuiet, nullptr);
    return out;
  } catch (const RtMidiError& e) {
    *problem = RtMidi::getApiName(api) + ": " + e.getMessage();
    return nullptr;
  }
}

// A port of the ALSA sequencer through RtMidi. RtMidi reports what fails (an open the
// sequencer refuses, a message it cannot queue) to the error callback instead of throwing once
// one is set: the first such report is the port's fault. A reader that goes is not one of them
// (the sequencer drops what nobody reads without a word), so a watch of our own asks after the
// connection before each message and whenever the fault is asked for. The session asks for the
// fault from a thread of its own while the control sends: the fault and the watch are shared
// under a lock, held while the fault is read or set and the watch asks its one question (never
// across RtMidi's send).
class RtMidiOutput final : public PortOutput {
 public:
  RtMidiOutput(std::unique_ptr<RtMidiOut> out, std::string name)
      : out_(std::move(out)), name_(std::move(name)) {
    out_->setErrorCallback(&RtMidiOutput::Report, this);
  }
  ~RtMidiOutput() override {
    QuietStderr quiet;
    out_.reset();
  }
  RtMidiOutput(const RtMidiOutput&) = delete;
  RtMidiOutput& operator=(const RtMidiOutput&) = delete;

  // Opens the port on the calling thread, the one that made the RtMidi output: the watch finds
  // RtMidi's connection by that.
  bool Open(unsigned index, std::string* error) {
    try {
      out_->openPort(index, "out");
    } catch (const RtMidiError& e) {
      Report(e.getType(), e.getMessage(), this);
    }
    std::lock_guard lock(mutex_);
    if (!fault_.empty()) {
      *error = fault_;
      return false;
    }
    // Without a watch (the connection not found) the port works as RtMidi's alone.
    watch_ = AlsaPortWatch::Open();
    return true;
  }
  bool Send(std::span<const std::uint8_t> bytes) override {
    if (!Fault().empty()) return false;
    try {
      out_->sendMessage(bytes.data(), bytes.size());
    } catch (const RtMidiError& e) {
      Report(e.getType(), e.getMessage(), this);
    }
    std::lock_guard lock(mutex_);
    return fault_.empty();
  }
  // The sequencer's output is drained with each message.
  void Drain(const std::function<bool()>& /*stop*/) override {}
  std::string Fault() override {
    std::lock_guard lock(mutex_);
    if (fault_.empty() && watch_ && watch_->ReaderGone()) {
      fault_ = "the reader of " + name_ + " went away";
    }
    return fault_;
  }

 private:
  static void Report(RtMidiError::Type /*type*/, const std::string& text, void* data) {
    auto& self = *static_cast<RtMidiOutput*>(data);
    std::lock_guard lock(self.mutex_);
    if (self.fault_.empty()) self.fault_ = text.empty() ? "the MIDI port failed" : text;
  }

  std::unique_ptr<RtMidiOut> out_;
  const std::string name_;
  std::mutex mutex_;
  std::string fault_;
  std::unique_ptr<AlsaPortWatch> watch_;
};

}  // namespace

RtMidiWinmm::RtMidiWinmm() : OutputPort(0x7E01) {}

RtMidiWinmm::~RtMidiWinmm() {
  if (!out_) return;
  EndSoundingNotes();
  out_->Drain(stop_);
}

void RtMidiWinmm::Drain() {
  if (out_) out_->Drain(stop_);
}

std::vector<MidiPort> RtMidiWinmm::Ports(std::vector<std::string>* problems) {
  std::vector<MidiPort> ports;
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  for (const RtMidi::Api api : apis) {
    // JACK's through a client of our own: RtMidi's JACK output would need a probe first (it
    // keeps its buffers when no server answers, a leak per look).
    if (api == RtMidi::UNIX_JACK) {
      std::vector<std::string> names;
      if (JackMidiInputs(&names)) {
        for (auto& name : names) ports.push_back({RtMidi::getApiName(api), std::move(name)});
      }
      continue;
    }
    std::string problem;
    auto out = OutputOf(api, &problem);
    if (!out) {
      problems->push_back(problem);
      continue;
    }
    QuietStderr quiet;
    const unsigned count = out->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      ports.push_back({RtMidi::getApiName(api), out->getPortName(i)});
    }
  }
  return ports;
}

bool RtMidiWinmm::Connect(const std::string& name, std::string* error) {
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  for (const RtMidi::Api api : apis) {
    if (api == RtMidi::UNIX_JACK) {
      // RtMidi's JACK output neither notices a server or reader that goes nor says when a
      // connection is made: our own client does, and says when the server has no such port
      // or there is no server.
      out_ = JackMidiOutput::Open(kClientName, name, error);
      return out_ != nullptr;
    }
    std::string problem;
    auto out = OutputOf(api, &problem);
    if (!out) continue;
    QuietStderr quiet;
    const unsigned count = out->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      if (out->getPortName(i) != name) continue;
      auto port = std::make_unique<RtMidiOutput>(std::move(out), name);
      if (!port->Open(i, error)) return false;
      out_ = std::move(port);
      return true;
    }
  }
  *error = "there is no MIDI port " + name;
  return false;
}

std::string RtMidiWinmm::Fault() const { return out_ ? out_->Fault() : std::string(); }

MmResult RtMidiWinmm::OpenPort() { return out_ ? kMmSysErrNoError : kMidiErrNoDevice; }

MmResult RtMidiWinmm::Play(const ChannelMessage& message) {
  return Send(message.Bytes()) ? kMmSysErrNoError : kMmSysErrError;
}

bool RtMidiWinmm::Send(const std::vector<std::uint8_t>& bytes) { return out_->Send(bytes); }

void RtMidiWinmm::EndNotes(const std::set<std::pair<int, int>>& notes) {
  // Note-offs as the control sends them: a note-on with velocity 0.
  for (const auto& [channel, key] : notes) {
    Send({static_cast<std::uint8_t>(0x90 + channel), static_cast<std::uint8_t>(key), 0});
  }
}

}  // namespace corvanta
