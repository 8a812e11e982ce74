// What the control takes from its platform, one interface per job: the clock and event pump with
// the bracket of a hold, modal boxes, the extent, and case mapping (TextCase).
//
// The control calls only these interfaces; the Windows module and the native Linux layer each
// provide them in files of their own, and the tests provide doubles.
#pragma once

#include "ground/Arithmetic.h"
#include "ground/RuntimeError.h"
#include "ground/Text.h"

namespace corvanta {

// Message-box style 48: the warning icon and a single OK button.
inline constexpr Long kMessageBoxWarning = 48;

// The host's clock and event pump, and the bracket of a hold (HoldFor runs it).
class HostPump {
 public:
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

 protected:
  ~HostPump() = default;
};

class Dialogs {
 public:
  // Modal until the user closes it; the answer is not used.
  virtual void MessageBox(const String& text, const String& title, Long style) = 0;

 protected:
  ~Dialogs() = default;
};

class Extent {
 public:
  // The control's extent in twips, width first; throws the RuntimeError of a refusal.
  virtual void SetExtentWidth(Single twips) = 0;
  virtual void SetExtentHeight(Single twips) = 0;

 protected:
  ~Extent() = default;
};

// A platform's runtime: the four jobs in the one object the control is given.
class HostRuntime : public HostPump, public Dialogs, public Extent, public TextCase {
 public:
  virtual ~HostRuntime() = default;
};

}  // namespace corvanta
