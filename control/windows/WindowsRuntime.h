// The runtime layer on Windows: message box, event pump, performance-counter clock, extent and
// the platform's case mapping, for the control object of one COM object.
#pragma once

#include "control/HostRuntime.h"


namespace corvanta {

class WindowsRuntime final : public HostRuntime {
 public:
  WindowsRuntime();

  void MessageBox(const String& text, const String& title, Long style) override;
  Double Now() override;
  void DoEvents(Double secondsLeft) override;
  void SetExtentWidth(Single twips) override { extentWidth_ = twips; }
  void SetExtentHeight(Single twips) override { extentHeight_ = twips; }
  String UpperCase(const String& text) override;
  String LowerCase(const String& text) override;

  // The extent last set, in twips; the in-place site takes it from here.
  Single ExtentWidth() const { return extentWidth_; }
  Single ExtentHeight() const { return extentHeight_; }

 private:
  Double ticksPerSecond_;
  Single extentWidth_ = 0;
  Single extentHeight_ = 0;
};

}  // namespace corvanta
