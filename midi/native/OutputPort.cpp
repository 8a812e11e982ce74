// What the native MIDI outputs share.
#include "midi/native/OutputPort.h"

namespace corvanta {

// Guards one port behind a handle: an open passes its checks before OpenPort runs, and the later
// calls need the handle it gave out. Messages pass through sounding_ on their way to Play, so that
// a reset or a close can hand EndNotes what still sounds.
MmResult OutputPort::MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                                 std::uintptr_t instance, std::uint32_t flags) {
  if (handle == nullptr) return kMmSysErrInvalParam;
  if (deviceId != kMidiMapper && deviceId != 0) return kMmSysErrBadDeviceId;
  if (flags != kCallbackNull || callback != 0 || instance != 0) return kMmSysErrInvalFlag;
  if (IsOpen()) return kMmSysErrAllocated;
  // A refused open leaves handle_ at 0 and *handle untouched.
  if (const MmResult result = OpenPort(); result != kMmSysErrNoError) return result;
  handle_ = nextHandle_++;
  // 0 means closed to IsOpen, so a counter that wraps skips it.
  if (nextHandle_ == 0) nextHandle_ = 1;
  *handle = handle_;
  return kMmSysErrNoError;
}

MmResult OutputPort::MidiOutShortMsg(Long handle, Long message) {
  if (!IsOpen() || handle != handle_) return kMmSysErrInvalHandle;
  const auto m = UnpackChannelMessage(message);
  if (!m) return kMmSysErrInvalParam;
  // Tracking comes before Play, so it happens even when Play refuses.
  sounding_.Track(*m);
  return Play(*m);
}

MmResult OutputPort::MidiOutReset(Long handle) {
  if (!IsOpen() || handle != handle_) return kMmSysErrInvalHandle;
  EndSoundingNotes();
  return kMmSysErrNoError;
}

MmResult OutputPort::MidiOutClose(Long handle) {
  if (!IsOpen() || handle != handle_) return kMmSysErrInvalHandle;
  // A caller that closes without a reset leaves no note sounding either.
  EndSoundingNotes();
  ClosePort();
  handle_ = 0;
  return kMmSysErrNoError;
}

}  // namespace corvanta
