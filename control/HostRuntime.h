// What the control takes from its platform, one interface per job: the clock and event pump with
// the bracket of a hold, modal boxes, the extent, and case mapping (TextCase).
//
// The control calls only these interfaces, each through a reference of its own, so that a clock
// implements only the pump and leaves the other jobs to whoever owns them. The Windows module and
// the native Linux layer provide them in files of their own, and the tests provide doubles.
#pragma once

#include <concepts>

#include "ground/Arithmetic.h"
#include "ground/Extent.h"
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

// An object that does all four jobs itself.
template <typename Runtime>
concept AllControlJobs =
    std::derived_from<Runtime, HostPump> && std::derived_from<Runtime, Dialogs> &&
    std::derived_from<Runtime, Extent> && std::derived_from<Runtime, TextCase>;

// What the control stands on: one reference per job. One object may do several of the jobs, or
// all four.
struct ControlRuntime {
  ControlRuntime(HostPump& pumpJob, Dialogs& dialogsJob, Extent& extentJob, TextCase& textJob)
      : pump(pumpJob), dialogs(dialogsJob), extent(extentJob), text(textJob) {}
  template <AllControlJobs Runtime>
  ControlRuntime(Runtime& runtime) : ControlRuntime(runtime, runtime, runtime, runtime) {}

  HostPump& pump;
  Dialogs& dialogs;
  Extent& extent;
  TextCase& text;
};

// A runtime that does the four jobs itself, as the tests' doubles do.
class HostRuntime : public HostPump, public Dialogs, public Extent, public TextCase {
 public:
  virtual ~HostRuntime() = default;
};

}  // namespace corvanta
