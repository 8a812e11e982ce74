// What the control takes from its platform: the list control, message box, clock, event pump,
// extent and text operations.
//
// The control calls only these interfaces; the Windows module and the native Linux layer each
// provide them in files of their own, and the tests provide doubles.
#pragma once

#include <string>
#include <vector>

#include "control/Arithmetic.h"
#include "control/RuntimeError.h"

namespace corvanta {

// An ordered list of Strings (the hidden list control of the panel). Each operation either
// succeeds or throws the RuntimeError of its failure.
class ListControl {
 public:
  virtual ~ListControl() = default;
  virtual void Clear() = 0;
  // Places the item last.
  virtual void AddItem(const String& item) = 0;
  virtual Integer ListCount() const = 0;
  // The item at a 0-based position; the empty String for a position outside 0 .. count - 1.
  virtual String List(Integer position) const = 0;
};

// The list the control holds when the platform supplies none of its own.
class StringList final : public ListControl {
 public:
  void Clear() override;
  void AddItem(const String& item) override;
  Integer ListCount() const override;
  String List(Integer position) const override;

 private:
  std::vector<String> items_;
};

// Message-box style 48: the warning icon and a single OK button.
inline constexpr Long kMessageBoxWarning = 48;

class HostRuntime {
 public:
  virtual ~HostRuntime() = default;

  // Modal until the user closes it; the answer is not used.
  virtual void MessageBox(const String& text, const String& title, Long style) = 0;

  // Seconds on a monotonic clock, in double precision. Only differences are meaningful.
  virtual Double Now() = 0;

  // Processes the events waiting for the host's thread and returns. When none is waiting it may
  // wait for the next one, but never much longer than secondsLeft, the time still to hold.
  virtual void DoEvents(Double secondsLeft) = 0;

  // Lets a runtime refuse, before the note-on, a hold it cannot give; it throws the RuntimeError.
  virtual void CheckHold(Double /*seconds*/) {}
  // Bracket the runs of DoEvents of one hold; holds nest when host code plays a note inside one.
  // EndHold runs however the hold ends, also by an error, so that whatever BeginHold or the pump
  // changed for the hold is undone.
  virtual void BeginHold() {}
  virtual void EndHold() noexcept {}

  // The control's extent in twips, width first; throws the RuntimeError of a refusal.
  virtual void SetExtentWidth(Single twips) = 0;
  virtual void SetExtentHeight(Single twips) = 0;

  // The platform's case mapping: letters mapped, every other code unit unchanged, length kept.
  virtual String UpperCase(const String& text) = 0;
  virtual String LowerCase(const String& text) = 0;
};

// Equal only for equal length and equal code units; embedded NULs are characters like any other.
inline bool TextEqual(const String& a, const String& b) { return a == b; }

// ASCII-only case mapping, the part every platform agrees on.
String AsciiUpperCase(const String& text);
String AsciiLowerCase(const String& text);

}  // namespace corvanta
