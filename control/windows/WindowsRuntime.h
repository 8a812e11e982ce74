// The runtime layer on Windows: message box, event pump, performance-counter clock and the
// platform's case mapping, for the control object of one COM object (whose extent is its panel's).
#pragma once

#include "control/HostRuntime.h"
#include "control/MessagePump.h"
#include "ground/windows/Win32.h"
#include "surface/windows/ContainerLinks.h"

namespace corvanta {

class WindowsRuntime final : public HostPump, public Dialogs, public TextCase {
 public:
  WindowsRuntime();
  WindowsRuntime(const WindowsRuntime&) = delete;
  WindowsRuntime& operator=(const WindowsRuntime&) = delete;

  void MessageBox(const String& text, const String& title, Long style) override;
  // Without an owner, or when it names no window, the box belongs to the active window.
  void SetModalOwner(surface::ModalOwner* owner) { modalOwner_ = owner; }
  Double Now() override;
  // One bounded pass over the thread's queue, then a wait on the thread's high-resolution timer
  // (or the system's tick, raised for the hold) for the next message or the end of the hold.
  void DoEvents(Double secondsLeft) override;
  void BeginHold() override { pump_.BeginHold(); }
  void EndHold() noexcept override { pump_.EndHold(); }
  String UpperCase(const String& text) override;
  String LowerCase(const String& text) override;

 private:
  // The thread's queue, timers and winmm's timer resolution, for the hold's pump.
  class Platform final : public PumpPlatform {
   public:
    explicit Platform(WindowsRuntime& runtime) : runtime_(runtime) {}
    Double Now() override;
    Taken DispatchNext(Long& quitCode) override;
    void PostQuit(Long exitCode) override;
    bool HasPreciseTimer() override;
    void WaitPrecise(Double seconds) override;
    void WaitMilliseconds(Long milliseconds) override;
    bool RaiseResolution() override;
    void RestoreResolution() noexcept override;

   private:
    WindowsRuntime& runtime_;
  };

  Double ticksPerSecond_;
  Platform platform_;
  MessagePump pump_;
  surface::ModalOwner* modalOwner_ = nullptr;
};

}  // namespace corvanta
