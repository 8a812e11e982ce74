// Letting go of what a sound server's client holds, without being held by the server.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace corvanta {

// Drops this owner of a client's state on a thread of its own and waits for that at most
// `time`. The last owner's destructor closes the client, which a server that stopped answering
// holds; then the thread, the client and the state its callback reads are left to the end of
// the process rather than waited on.
template <typename T>
void ReleaseWithin(std::shared_ptr<T> owned, std::chrono::milliseconds time) {
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  std::thread closer([owned = std::move(owned), closed]() mutable {
    owned.reset();
    closed->set_value();
  });
  if (done.wait_for(time) == std::future_status::ready) {
    closer.join();
  } else {
    closer.detach();
  }
}

}  // namespace corvanta
