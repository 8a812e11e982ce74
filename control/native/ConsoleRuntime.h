// What the native runtimes do alike, whatever their clock: a message box as a line on a console
// stream, no extent to keep (a console has no panel), the C library's Unicode case mapping. The
// wall-clock runtime (NativeRuntime) and the offline one (OfflineRuntime) add their own clock and
// event pump; a clock of the host's own takes these jobs from one of its own.
#pragma once

#include <iosfwd>

#include "control/HostRuntime.h"

namespace corvanta {

class ConsoleRuntime : public Dialogs, public Extent, public TextCase {
 public:
  // Message boxes go to messageStream.
  explicit ConsoleRuntime(std::ostream& messageStream) : messages_(messageStream) {}

  void MessageBox(const String& text, const String& title, Long style) override;
  void SetExtentWidth(Single /*twips*/) override {}
  void SetExtentHeight(Single /*twips*/) override {}
  String UpperCase(const String& text) override;
  String LowerCase(const String& text) override;

 private:
  std::ostream& messages_;
};

}  // namespace corvanta
