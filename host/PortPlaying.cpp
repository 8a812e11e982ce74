// Playing to a MIDI port together with the files.
#include "host/PortPlaying.h"

#include <algorithm>
#include <thread>

namespace corvanta::host {

MmResult TeeWinmm::MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                               std::uintptr_t instance, std::uint32_t flags) {
  const MmResult result = first_.MidiOutOpen(handle, deviceId, callback, instance, flags);
  if (result != kMmSysErrNoError) return result;
  firstHandle_ = *handle;
  if (second_.MidiOutOpen(&secondHandle_, deviceId, callback, instance, flags) !=
      kMmSysErrNoError) {
    secondHandle_ = 0;
  }
  return result;
}

MmResult TeeWinmm::MidiOutShortMsg(Long handle, Long message) {
  const MmResult result = first_.MidiOutShortMsg(handle, message);
  if (handle == firstHandle_ && secondHandle_ != 0) second_.MidiOutShortMsg(secondHandle_, message);
  return result;
}

MmResult TeeWinmm::MidiOutReset(Long handle) {
  const MmResult result = first_.MidiOutReset(handle);
  if (handle == firstHandle_ && secondHandle_ != 0) second_.MidiOutReset(secondHandle_);
  return result;
}

MmResult TeeWinmm::MidiOutClose(Long handle) {
  // The port first: the synthesizer's close renders the ring-out, which the port does not wait
  // for.
  if (handle == firstHandle_ && secondHandle_ != 0) {
    second_.MidiOutClose(secondHandle_);
    secondHandle_ = 0;
  }
  const MmResult result = first_.MidiOutClose(handle);
  if (handle == firstHandle_) firstHandle_ = 0;
  return result;
}

PacedRuntime::PacedRuntime(HostPump& offline, std::function<bool()> stopped)
    : offline_(offline), stopped_(std::move(stopped)) {}

void PacedRuntime::DoEvents(Double secondsLeft) {
  // The clocks meet at the first hold, which follows the first message at once.
  if (!started_) {
    started_ = true;
    start_ = std::chrono::steady_clock::now();
    startSeconds_ = offline_.Now();
  }
  // The offline pump moves its clock by the time left, a second at most: the wall clock must
  // reach that time first. The wait is sliced so that a signal ends it at once.
  const Double target =
      offline_.Now() + (secondsLeft > 0 ? std::min(secondsLeft, 1.0) : 0.0) - startSeconds_;
  const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<Double>(target));
  while (std::chrono::steady_clock::now() < due && !stopped_()) {
    std::this_thread::sleep_until(
        std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(2)));
  }
  offline_.DoEvents(secondsLeft);
}

}  // namespace corvanta::host
