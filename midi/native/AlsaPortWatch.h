// A watch on the connection that an ALSA sequencer output (RtMidi's, which keeps its client to
// itself) has made to its reader. The sequencer drops what is sent to a reader that went (its
// client ended, its port was deleted, the connection was removed) without a word to the sender,
// so the watch asks the sequencer, through a client of its own, whether the connection stands.
//
// Which connection is the output's is learnt once, right after the output connected, from what
// the sequencer says of every client: the one connection made by a client that the watch's
// thread opened, other than the watch itself. That part is pure (OutputConnection), as is what
// an answer about the connection means (ConnectionWent).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvanta {

// A port of the sequencer, as ALSA writes it: CLIENT:PORT.
struct SeqAddress {
  int client = -1;
  int port = -1;
  friend bool operator==(const SeqAddress&, const SeqAddress&) = default;
};

struct SeqConnection {
  SeqAddress sender;
  SeqAddress dest;
  friend bool operator==(const SeqConnection&, const SeqConnection&) = default;
};

// What the sequencer says of one client: the thread that opened it (the kernel's own clients
// have -1; a kernel too old to say gives 0), and for each of its ports the ports it writes to.
struct SeqPort {
  int port = -1;
  std::vector<SeqAddress> destinations;
};
struct SeqClient {
  int client = -1;
  int pid = -1;
  std::vector<SeqPort> ports;
};

// The output's connection: the only one made by a port of a client opened by the watch's thread
// (watchPid, as the sequencer records it for the watch's own client), other than the watch
// (watchClient). None when the sequencer does not say who opened its clients, or when no such
// connection or more than one is there: then nothing is watched.
std::optional<SeqConnection> OutputConnection(std::span<const SeqClient> clients, int watchClient,
                                              int watchPid);

// Whether the sequencer's answer to "does this connection stand?" (0 or a negative errno) says
// it went: no such connection (ENOENT) or no such sender port (EINVAL). Any other failure of
// the question says nothing of the connection.
bool ConnectionWent(int answer);

class AlsaPortWatch {
 public:
  // A watch on the connection the output opened on this thread has just made; null, with
  // nothing said, when no sequencer opens or that connection is not found.
  static std::unique_ptr<AlsaPortWatch> Open();
  ~AlsaPortWatch();
  AlsaPortWatch(const AlsaPortWatch&) = delete;
  AlsaPortWatch& operator=(const AlsaPortWatch&) = delete;

  // Whether the reader went: one question to the sequencer, which never waits. Once gone,
  // always gone. Not for two threads at once.
  bool ReaderGone();

  struct Sequencer;

  // Made by Open only.
  class Key {
    friend class AlsaPortWatch;
    Key() = default;
  };
  AlsaPortWatch(Key, std::unique_ptr<Sequencer> sequencer);

 private:
  std::unique_ptr<Sequencer> sequencer_;
  bool gone_ = false;
};

}  // namespace corvanta
