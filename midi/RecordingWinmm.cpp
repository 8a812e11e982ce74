// The recording winmm stand-in.
#include "midi/RecordingWinmm.h"

#include <algorithm>

namespace corvanta {

// Each port function runs beforeCall first, then appends to calls, and only then acts, so a hook
// that throws leaves no record and no changed handle list. Open is the one call that can report
// failure, through openResult; the others succeed for whatever handle they get. Messages() and
// openHandles are views of that traffic for checking afterwards.
MmResult RecordingWinmm::MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                                     std::uintptr_t instance, std::uint32_t flags) {
  if (beforeCall) beforeCall(Function::Open);
  calls.push_back({Function::Open, deviceId, static_cast<Long>(flags)});
  if (callback != 0 || instance != 0) sawCallback = true;
  // A refused open is already in calls and has set sawCallback, but uses up no handle number.
  if (openResult != kMmSysErrNoError) return openResult;
  *handle = nextHandle_++;
  openHandles.push_back(*handle);
  return kMmSysErrNoError;
}

MmResult RecordingWinmm::MidiOutShortMsg(Long handle, Long message) {
  if (beforeCall) beforeCall(Function::ShortMsg);
  calls.push_back({Function::ShortMsg, handle, message});
  return kMmSysErrNoError;
}

MmResult RecordingWinmm::MidiOutReset(Long handle) {
  if (beforeCall) beforeCall(Function::Reset);
  calls.push_back({Function::Reset, handle, 0});
  return kMmSysErrNoError;
}

MmResult RecordingWinmm::MidiOutClose(Long handle) {
  if (beforeCall) beforeCall(Function::Close);
  calls.push_back({Function::Close, handle, 0});
  // An unknown or already closed handle erases nothing, yet the close is still recorded and
  // succeeds.
  std::erase(openHandles, handle);
  return kMmSysErrNoError;
}

std::vector<Long> RecordingWinmm::Messages() const {
  std::vector<Long> out;
  for (const auto& call : calls) {
    if (call.function == Function::ShortMsg) out.push_back(call.message);
  }
  return out;
}

const char* ToString(RecordingWinmm::Function function) {
  switch (function) {
    case RecordingWinmm::Function::Open: return "midiOutOpen";
    case RecordingWinmm::Function::ShortMsg: return "midiOutShortMsg";
    case RecordingWinmm::Function::Reset: return "midiOutReset";
    case RecordingWinmm::Function::Close: return "midiOutClose";
  }
  return "?";
}

}  // namespace corvanta
