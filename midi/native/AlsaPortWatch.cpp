// A watch on an ALSA sequencer output's connection to its reader.
#include "midi/native/AlsaPortWatch.h"

#include <alsa/asoundlib.h>

#include <cerrno>

#include "midi/native/FluidLog.h"

namespace corvanta {
namespace {

struct CloseSequencer {
  void operator()(snd_seq_t* seq) const { snd_seq_close(seq); }
};
struct FreeSubscription {
  void operator()(snd_seq_port_subscribe_t* subscription) const {
    snd_seq_port_subscribe_free(subscription);
  }
};

snd_seq_addr_t AlsaAddress(const SeqAddress& address) {
  snd_seq_addr_t alsa{};
  alsa.client = static_cast<unsigned char>(address.client);
  alsa.port = static_cast<unsigned char>(address.port);
  return alsa;
}

// Every client of the sequencer, with the ports each of its ports writes to.
std::vector<SeqClient> Clients(snd_seq_t* seq) {
  std::vector<SeqClient> clients;
  snd_seq_client_info_t* client = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_t* port = nullptr;
  snd_seq_port_info_alloca(&port);
  snd_seq_query_subscribe_t* query = nullptr;
  snd_seq_query_subscribe_alloca(&query);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    SeqClient& seen = clients.emplace_back();
    seen.client = snd_seq_client_info_get_client(client);
    seen.pid = snd_seq_client_info_get_pid(client);
    snd_seq_port_info_set_client(port, seen.client);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      SeqPort& writer = seen.ports.emplace_back();
      writer.port = snd_seq_port_info_get_port(port);
      // Those that read from the port: the port is the sender of each connection listed.
      snd_seq_query_subscribe_set_root(query, snd_seq_port_info_get_addr(port));
      snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
      snd_seq_query_subscribe_set_index(query, 0);
      while (snd_seq_query_port_subscribers(seq, query) >= 0) {
        const snd_seq_addr_t* reader = snd_seq_query_subscribe_get_addr(query);
        writer.destinations.push_back({reader->client, reader->port});
        snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
      }
    }
  }
  return clients;
}

}  // namespace

std::optional<SeqConnection> OutputConnection(std::span<const SeqClient> clients, int watchClient,
                                              int watchPid) {
  // The kernel's own clients have -1 and an older kernel says 0 for all: no one's.
  if (watchPid <= 0) return std::nullopt;
  std::optional<SeqConnection> found;
  for (const SeqClient& client : clients) {
    if (client.pid != watchPid || client.client == watchClient) continue;
    for (const SeqPort& port : client.ports) {
      for (const SeqAddress& dest : port.destinations) {
        // Two would be a guess.
        if (found) return std::nullopt;
        found = SeqConnection{{client.client, port.port}, dest};
      }
    }
  }
  return found;
}

bool ConnectionWent(int answer) { return answer == -ENOENT || answer == -EINVAL; }

struct AlsaPortWatch::Sequencer {
  std::unique_ptr<snd_seq_t, CloseSequencer> seq;
  // The connection asked after, sender and destination set.
  std::unique_ptr<snd_seq_port_subscribe_t, FreeSubscription> connection;
};

AlsaPortWatch::AlsaPortWatch(Key, std::unique_ptr<Sequencer> sequencer)
    : sequencer_(std::move(sequencer)) {}

AlsaPortWatch::~AlsaPortWatch() = default;

std::unique_ptr<AlsaPortWatch> AlsaPortWatch::Open() {
  auto sequencer = std::make_unique<Sequencer>();
  {
    // ALSA's library prints its own complaint when there is no sequencer.
    QuietStderr quiet;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) return nullptr;
    sequencer->seq.reset(seq);
  }
  snd_seq_t* seq = sequencer->seq.get();
  snd_seq_set_client_name(seq, "corvanta-watch");
  snd_seq_client_info_t* own = nullptr;
  snd_seq_client_info_alloca(&own);
  if (snd_seq_get_client_info(seq, own) < 0) return nullptr;
  const auto connection = OutputConnection(Clients(seq), snd_seq_client_info_get_client(own),
                                           snd_seq_client_info_get_pid(own));
  if (!connection) return nullptr;
  snd_seq_port_subscribe_t* subscription = nullptr;
  if (snd_seq_port_subscribe_malloc(&subscription) < 0) return nullptr;
  sequencer->connection.reset(subscription);
  const snd_seq_addr_t sender = AlsaAddress(connection->sender);
  const snd_seq_addr_t dest = AlsaAddress(connection->dest);
  snd_seq_port_subscribe_set_sender(subscription, &sender);
  snd_seq_port_subscribe_set_dest(subscription, &dest);
  return std::make_unique<AlsaPortWatch>(Key{}, std::move(sequencer));
}

bool AlsaPortWatch::ReaderGone() {
  if (!gone_) {
    // The sequencer's answer fills in the connection's details; sender and destination stay.
    gone_ = ConnectionWent(
        snd_seq_get_port_subscription(sequencer_->seq.get(), sequencer_->connection.get()));
  }
  return gone_;
}

}  // namespace corvanta
