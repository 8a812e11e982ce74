// What the native runtimes do alike, whatever their clock: a message box as a line on a console
// stream, the extent kept, the C library's Unicode case mapping. The live runtime (NativeRuntime)
// and the offline one (OfflineRuntime) add their own clock and event pump.
#pragma once

#include <iosfwd>

#include "control/HostRuntime.h"

namespace corvanta {

class ConsoleRuntime : public HostRuntime {
 public:
  void MessageBox(const String& text, const String& title, Long style) override;
  void SetExtentWidth(Single twips) override { extentWidth_ = twips; }
  void SetExtentHeight(Single twips) override { extentHeight_ = twips; }
  String UpperCase(const String& text) override;
  String LowerCase(const String& text) override;

  Single ExtentWidth() const { return extentWidth_; }
  Single ExtentHeight() const { return extentHeight_; }

 protected:
  // Message boxes go to messageStream.
  explicit ConsoleRuntime(std::ostream& messageStream) : messages_(messageStream) {}

 private:
  std::ostream& messages_;
  Single extentWidth_ = 0;
  Single extentHeight_ = 0;
};

}  // namespace corvanta
