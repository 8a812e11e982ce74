// The runtime of live playing: the clock is the audio stream's timeline, so a hold lasts the
// frames it should whenever the device takes them; message box, extent and case mapping are the
// native runtime's.
#pragma once

#include <functional>
#include <iosfwd>

#include "control/native/NativeRuntime.h"
#include "midi/native/LiveAudio.h"

namespace corvanta::host {

class LiveRuntime final : public HostRuntime {
 public:
  LiveRuntime(LiveAudio& live, std::ostream& messageStream);

  // Called when a wait on the stream ends without reaching its time (a stop was asked for, or
  // the stream failed); what it throws ends the running method.
  void SetCheckpoint(std::function<void()> checkpoint) { checkpoint_ = std::move(checkpoint); }

  void MessageBox(const String& text, const String& title, Long style) override {
    text_.MessageBox(text, title, style);
  }
  // Seconds on the stream's timeline.
  Double Now() override;
  // Waits until the stream has taken the audio up to secondsLeft from now (to the nearest
  // frame).
  void DoEvents(Double secondsLeft) override;
  void SetExtentWidth(Single twips) override { text_.SetExtentWidth(twips); }
  void SetExtentHeight(Single twips) override { text_.SetExtentHeight(twips); }
  String UpperCase(const String& text) override { return text_.UpperCase(text); }
  String LowerCase(const String& text) override { return text_.LowerCase(text); }

 private:
  LiveAudio& live_;
  NativeRuntime text_;
  std::function<void()> checkpoint_;
  Double now_ = 0;

  static constexpr Double kMinStep = 1e-9;
};

}  // namespace corvanta::host
