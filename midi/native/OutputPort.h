// What the native MIDI outputs share as winmm outputs: the checks of an open (the mapper or
// device 0, no callback, one port at a time), the handle, the refusal of what is no channel
// message, and the notes still sounding, which a reset and a close end. Each output adds its
// own part of the four calls.
#pragma once

#include <set>
#include <utility>

#include "midi/Winmm.h"
#include "midi/native/ChannelMessage.h"

namespace corvanta {

class OutputPort : public Winmm {
 public:
  // 10 for open flags other than CALLBACK_NULL or a callback, 2 for a device other than the
  // mapper (-1) or device 0 (the mapper is the only output, so also the first device), 4 for a
  // port open already; then the output's own open.
  MmResult MidiOutOpen(Long* handle, Long deviceId, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags) final;
  // 5 for a handle that is not the open port's; 11 for what is no channel message.
  MmResult MidiOutShortMsg(Long handle, Long message) final;
  MmResult MidiOutReset(Long handle) final;
  MmResult MidiOutClose(Long handle) final;

  bool IsOpen() const { return handle_ != 0; }

 protected:
  explicit OutputPort(Long firstHandle) : nextHandle_(firstHandle) {}
  ~OutputPort() override = default;

  // The output's own part of an open, after the checks; an error code refuses it.
  virtual MmResult OpenPort() = 0;
  // A channel message to the open port; an error code says it was refused.
  virtual MmResult Play(const ChannelMessage& message) = 0;
  // Ends the notes still sounding (channel and key) and every other note.
  virtual void EndNotes(const std::set<std::pair<int, int>>& notes) = 0;
  // Lets the port go, once its notes have ended.
  virtual void ClosePort() = 0;

  // The output's own end: the notes the control left sounding end too.
  void EndSoundingNotes() { EndNotes(sounding_.TakeAll()); }

 private:
  Long handle_ = 0;
  Long nextHandle_;
  SoundingNotes sounding_;
};

}  // namespace corvanta
