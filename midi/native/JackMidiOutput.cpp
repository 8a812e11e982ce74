// A MIDI output port of our own on a JACK server.
#include "midi/native/JackMidiOutput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "midi/native/ReleaseWithin.h"
#include "midi/native/SpscRing.h"

namespace corvanta {
namespace {

using Clock = std::chrono::steady_clock;

// A server that has run no cycle for this long is no longer answering: the same rule as the
// live audio stream's.
constexpr auto kStall = std::chrono::seconds(1);
// How long the server may take to make the connection on a busy machine.
constexpr auto kConnectTime = std::chrono::seconds(3);
// A client that has not closed in this time is left to the end of the process.
constexpr auto kCloseTime = std::chrono::milliseconds(100);
constexpr auto kPoll = std::chrono::microseconds(500);

std::int64_t Ticks() { return Clock::now().time_since_epoch().count(); }

struct Message {
  jack_nframes_t frame = 0;
  std::uint8_t size = 0;
  std::array<std::uint8_t, 3> bytes{};
};

void QuietJack(const char* /*message*/) {}

}  // namespace

struct JackMidiOutput::Shared {
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  SpscRing<Message, 8192> ring;
  // Written by the process callback only.
  std::atomic<std::uint64_t> cycles{0};
  std::atomic<std::int64_t> lastCycle{0};
  std::atomic<bool> connected{false};
  std::atomic<bool> readerGone{false};
  // Written by the server's own thread.
  std::atomic<bool> serverGone{false};
  // A message the server's buffer could not take.
  std::atomic<bool> overflow{false};

  ~Shared() {
    if (client != nullptr) jack_client_close(client);
  }
};

namespace {

int Process(jack_nframes_t frames, void* data) {
  auto& shared = *static_cast<JackMidiOutput::Shared*>(data);
  void* buffer = jack_port_get_buffer(shared.port, frames);
  jack_midi_clear_buffer(buffer);
  shared.lastCycle.store(Ticks(), std::memory_order_release);
  const bool connected = jack_port_connected(shared.port) > 0;
  if (connected) {
    shared.connected.store(true, std::memory_order_release);
  } else if (shared.connected.load(std::memory_order_relaxed)) {
    shared.readerGone.store(true, std::memory_order_release);
  }
  // Until the reader listens the messages wait; once it has gone they are not needed.
  if (connected) {
    const jack_nframes_t start = jack_last_frame_time(shared.client);
    jack_nframes_t last = 0;
    while (const Message* m = shared.ring.Peek()) {
      // Unsigned differences: frame counts wrap.
      const jack_nframes_t ahead = m->frame - start;
      const bool late = static_cast<std::int32_t>(ahead) < 0;
      if (!late && ahead >= frames) break;
      const jack_nframes_t at = std::max(late ? 0 : ahead, last);
      if (jack_midi_event_write(buffer, at, m->bytes.data(), m->size) != 0) {
        shared.overflow.store(true, std::memory_order_release);
        break;
      }
      last = at;
      shared.ring.Pop();
    }
  }
  shared.cycles.fetch_add(1, std::memory_order_release);
  return 0;
}

void ServerGone(jack_status_t /*code*/, const char* /*reason*/, void* data) {
  static_cast<JackMidiOutput::Shared*>(data)->serverGone.store(true, std::memory_order_release);
}

bool Stalled(const JackMidiOutput::Shared& shared) {
  return Ticks() - shared.lastCycle.load(std::memory_order_acquire) >
         std::chrono::duration_cast<Clock::duration>(kStall).count();
}

}  // namespace

bool JackServerAnswers() {
  jack_set_error_function(QuietJack);
  jack_set_info_function(QuietJack);
  jack_status_t status{};
  jack_client_t* client = jack_client_open("corvanta-probe", JackNoStartServer, &status);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}

bool JackMidiInputs(std::vector<std::string>* names) {
  jack_set_error_function(QuietJack);
  jack_set_info_function(QuietJack);
  jack_status_t status{};
  jack_client_t* client = jack_client_open("corvanta-ports", JackNoStartServer, &status);
  if (client == nullptr) return false;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
  for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) names->push_back(ports[i]);
  if (ports != nullptr) jack_free(ports);
  jack_client_close(client);
  return true;
}

JackMidiOutput::JackMidiOutput(Key, std::shared_ptr<Shared> shared, std::string target)
    : shared_(std::move(shared)), target_(std::move(target)) {}

std::unique_ptr<JackMidiOutput> JackMidiOutput::Open(const std::string& clientName,
                                                     const std::string& target,
                                                     std::string* error) {
  jack_set_error_function(QuietJack);
  jack_set_info_function(QuietJack);
  // Made first, so that every way out below closes the client as its destructor does.
  auto output = std::make_unique<JackMidiOutput>(Key{}, std::make_shared<Shared>(), target);
  Shared& shared = *output->shared_;
  jack_status_t status{};
  shared.client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
  if (shared.client == nullptr) {
    *error = "no JACK server answers";
    return nullptr;
  }
  shared.port =
      jack_port_register(shared.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (shared.port == nullptr) {
    *error = "the JACK server did not register the port";
    return nullptr;
  }
  if (jack_port_by_name(shared.client, target.c_str()) == nullptr) {
    *error = "there is no MIDI port " + target;
    return nullptr;
  }
  jack_set_process_callback(shared.client, Process, &shared);
  jack_on_info_shutdown(shared.client, ServerGone, &shared);
  shared.lastCycle = Ticks();
  if (jack_activate(shared.client) != 0) {
    *error = "the JACK server did not start the client";
    return nullptr;
  }
  if (jack_connect(shared.client, jack_port_name(shared.port), target.c_str()) != 0) {
    *error = "the JACK server refused the connection";
    return nullptr;
  }
  const auto until = Clock::now() + kConnectTime;
  while (!shared.connected.load(std::memory_order_acquire)) {
    if (const std::string fault = output->Fault(); !fault.empty()) {
      *error = fault;
      return nullptr;
    }
    if (Clock::now() >= until) {
      *error = "the JACK server did not make the connection";
      return nullptr;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return output;
}

JackMidiOutput::~JackMidiOutput() { ReleaseWithin(std::move(shared_), kCloseTime); }

bool JackMidiOutput::Send(std::span<const std::uint8_t> bytes) {
  if (!Fault().empty()) return false;
  Message m;
  m.size = static_cast<std::uint8_t>(std::min(bytes.size(), m.bytes.size()));
  std::copy_n(bytes.begin(), m.size, m.bytes.begin());
  // One period on: the cycle after the one running now plays it at the same point of its
  // period, so the messages keep their distances.
  m.frame = jack_frame_time(shared_->client) + jack_get_buffer_size(shared_->client);
  // A ring that stays full belongs to a server that is not taking messages: that is a fault
  // within a second.
  while (!shared_->ring.Push(m)) {
    if (!Fault().empty()) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

void JackMidiOutput::Drain(const std::function<bool()>& stop) {
  // Every message taken, and then the cycle that carried the last one ended (the next began).
  const std::size_t sent = shared_->ring.Pushed();
  while (shared_->ring.Popped() < sent) {
    if (!Fault().empty() || (stop && stop())) return;
    std::this_thread::sleep_for(kPoll);
  }
  const std::uint64_t carried = shared_->cycles.load(std::memory_order_acquire);
  while (shared_->cycles.load(std::memory_order_acquire) <= carried) {
    if (!Fault().empty() || (stop && stop())) return;
    std::this_thread::sleep_for(kPoll);
  }
}

std::string JackMidiOutput::Fault() {
  if (shared_->serverGone.load(std::memory_order_acquire)) return "the JACK server went away";
  if (Stalled(*shared_)) return "the JACK server stopped answering";
  if (shared_->readerGone.load(std::memory_order_acquire)) {
    return "the reader of " + target_ + " went away";
  }
  if (shared_->overflow.load(std::memory_order_acquire)) {
    return "the JACK server's buffer could not take every message of a cycle";
  }
  return {};
}

}  // namespace corvanta
