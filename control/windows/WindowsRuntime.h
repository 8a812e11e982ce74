// The runtime layer on Windows: message box, event pump, performance-counter clock, extent and
// the platform's case mapping, for the control object of one COM object.
#pragma once

#include "control/HostRuntime.h"
#include "control/windows/Win32.h"

namespace corvanta {

class WindowsRuntime final : public HostRuntime {
 public:
  WindowsRuntime();

  void MessageBox(const String& text, const String& title, Long style) override;
  // Who owns a modal box: the container of the COM object, kept modal while the box is up.
  // Without one, or when it names no window, the box belongs to the active window.
  class ModalOwner {
   public:
    // The window to own the box, the container's modeless windows turned off; nullptr when
    // there is none. Each call is followed by one EndModal.
    virtual HWND BeginModal() noexcept = 0;
    virtual void EndModal() noexcept = 0;

   protected:
    ~ModalOwner() = default;
  };
  void SetModalOwner(ModalOwner* owner) { modalOwner_ = owner; }
  Double Now() override;
  void DoEvents(Double secondsLeft) override;
  // Where the extent becomes real: the panel of the COM object. Without one the values are
  // only kept.
  class ExtentTarget {
   public:
    virtual void SetExtentWidthTwips(Single twips) = 0;
    virtual void SetExtentHeightTwips(Single twips) = 0;

   protected:
    ~ExtentTarget() = default;
  };
  void SetExtentTarget(ExtentTarget* target) { extentTarget_ = target; }

  // A refusal of the target is the run-time error of the failed operation; the value is not kept.
  void SetExtentWidth(Single twips) override {
    if (extentTarget_) extentTarget_->SetExtentWidthTwips(twips);
    extentWidth_ = twips;
  }
  void SetExtentHeight(Single twips) override {
    if (extentTarget_) extentTarget_->SetExtentHeightTwips(twips);
    extentHeight_ = twips;
  }
  String UpperCase(const String& text) override;
  String LowerCase(const String& text) override;

  // The extent last set, in twips; the in-place site takes it from here.
  Single ExtentWidth() const { return extentWidth_; }
  Single ExtentHeight() const { return extentHeight_; }

 private:
  Double ticksPerSecond_;
  Single extentWidth_ = 0;
  Single extentHeight_ = 0;
  ExtentTarget* extentTarget_ = nullptr;
  ModalOwner* modalOwner_ = nullptr;
};

}  // namespace corvanta
