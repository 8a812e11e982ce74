// A winmm for the benchmarks that only counts and, when asked, takes the time of each short
// message, so that what is measured is the control and not a recorder.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "midi/Winmm.h"

namespace corvanta::bench {

class CountingWinmm final : public Winmm {
 public:
  struct Timed {
    Long message;
    std::chrono::steady_clock::time_point at;
  };

  explicit CountingWinmm(std::size_t timedCapacity = 0) { timed.reserve(timedCapacity); }

  MmResult MidiOutOpen(Long* handle, Long, std::uintptr_t, std::uintptr_t, std::uint32_t) override {
    *handle = 1;
    return kMmSysErrNoError;
  }
  MmResult MidiOutShortMsg(Long, Long message) override {
    ++messages;
    // Taken first, so the time is as close to the call as it can be.
    if (timed.size() < timed.capacity())
      timed.push_back({message, std::chrono::steady_clock::now()});
    return kMmSysErrNoError;
  }
  MmResult MidiOutReset(Long) override { return kMmSysErrNoError; }
  MmResult MidiOutClose(Long) override { return kMmSysErrNoError; }

  std::size_t messages = 0;
  // Filled up to the capacity given, never reallocated during a measurement.
  std::vector<Timed> timed;
};

}  // namespace corvanta::bench
