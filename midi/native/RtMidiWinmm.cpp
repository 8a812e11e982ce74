// The control's messages to a MIDI port through RtMidi.
#include "midi/native/RtMidiWinmm.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <thread>

#include "midi/native/ChannelMessage.h"
#include "midi/native/FluidLog.h"
#include "midi/native/FluidSynthWinmm.h"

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

}  // namespace

RtMidiWinmm::RtMidiWinmm() = default;

RtMidiWinmm::~RtMidiWinmm() {
  if (!out_) return;
  EndSoundingNotes();
  // RtMidi's JACK output hands its messages to the next cycle of the server: give them that
  // long, and more on a busy machine, before the client goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  QuietStderr quiet;
  out_.reset();
}

std::vector<MidiPort> RtMidiWinmm::Ports(std::vector<std::string>* problems) {
  std::vector<MidiPort> ports;
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  for (const RtMidi::Api api : apis) {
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
    std::string problem;
    auto out = OutputOf(api, &problem);
    if (!out) continue;
    QuietStderr quiet;
    const unsigned count = out->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      if (out->getPortName(i) != name) continue;
      try {
        out->openPort(i, "out");
      } catch (const RtMidiError& e) {
        *error = e.getMessage();
        return false;
      }
      out_ = std::move(out);
      // A JACK server puts a new client and its connection into its cycles a while later, on a
      // busy machine up to a few hundred milliseconds: messages sent before are lost (the
      // program change, the first note). Measured here: 30 ms lost the first messages in one
      // run of six, 300 ms in none of dozens.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return true;
    }
  }
  *error = "there is no MIDI port " + name;
  return false;
}

MmResult RtMidiWinmm::MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                                  std::uintptr_t instance, std::uint32_t flags) {
  if (handle == nullptr) return kMmSysErrInvalParam;
  if (deviceId != kMidiMapper && deviceId != 0) return kMmSysErrBadDeviceId;
  if (flags != kCallbackNull || callback != 0 || instance != 0) return kMmSysErrInvalFlag;
  if (handle_ != 0) return kMmSysErrAllocated;
  if (!out_) return kMidiErrNoDevice;
  handle_ = nextHandle_++;
  if (nextHandle_ == 0) nextHandle_ = 1;
  *handle = handle_;
  return kMmSysErrNoError;
}

MmResult RtMidiWinmm::MidiOutShortMsg(Long handle, Long message) {
  if (handle == 0 || handle != handle_) return kMmSysErrInvalHandle;
  const auto m = UnpackChannelMessage(message);
  if (!m) return kMmSysErrInvalParam;
  sounding_.Track(*m);
  const auto bytes = m->Bytes();
  Send({bytes.begin(), bytes.end()});
  return kMmSysErrNoError;
}

void RtMidiWinmm::Send(const std::vector<unsigned char>& bytes) {
  try {
    out_->sendMessage(&bytes);
  } catch (const RtMidiError&) {
    // A message the port refuses is lost, as one that winmm refuses.
  }
}

void RtMidiWinmm::EndSoundingNotes() {
  // Note-offs as the control sends them: a note-on with velocity 0.
  for (const auto& [channel, key] : sounding_.TakeAll()) {
    Send({static_cast<unsigned char>(0x90 + channel), static_cast<unsigned char>(key), 0});
  }
}

MmResult RtMidiWinmm::MidiOutReset(Long handle) {
  if (handle == 0 || handle != handle_) return kMmSysErrInvalHandle;
  EndSoundingNotes();
  return kMmSysErrNoError;
}

MmResult RtMidiWinmm::MidiOutClose(Long handle) {
  if (handle == 0 || handle != handle_) return kMmSysErrInvalHandle;
  EndSoundingNotes();
  handle_ = 0;
  return kMmSysErrNoError;
}

}  // namespace corvanta
