// What the control's OLE interfaces share: the client site, the extent, in-place activation of
// the panel window, the ambient UserMode, and the advise sinks. The interfaces themselves
// (SurfacePart.h) are thin layers over this.
//
// The extent: every attempt to change it (SetExtent, SetObjectRects, a container moving the
// window) runs the panel's resize event, the control's UserControl_Resize, which sets width and
// then height on its extent, which is this surface: the two sets are real at once. The event is
// raised only for a real change and never inside itself, so the handler's own sets cannot
// start a chain of resizes. The container is then told of the size that resulted.
#pragma once

#include <ole2.h>
#include <oleidl.h>
#include <windows.h>

#include <functional>

#include "ground/Extent.h"
#include "ground/windows/ComBase.h"
#include "surface/windows/ContainerLinks.h"
#include "surface/windows/PanelWindow.h"

namespace corvanta::surface {

class ControlSurface final : public corvanta::Extent,
                             public ModalOwner,
                             private PanelWindow::Owner {
 public:
  // activeObject: the object's own IOleInPlaceActiveObject, handed to the frame on UI
  // activation (not counted: it is this object).
  explicit ControlSurface(IOleInPlaceActiveObject& activeObject);
  ~ControlSurface();
  ControlSurface(const ControlSurface&) = delete;
  ControlSurface& operator=(const ControlSurface&) = delete;

  // The panel's resize event handler (the control's UserControl_Resize).
  void SetResizeHandler(std::function<void()> handler) { resizeHandler_ = std::move(handler); }

  // The control's extent, in twips; refuses what no window can take with run-time error 380.
  void SetExtentWidth(Single twips) override;
  void SetExtentHeight(Single twips) override;

  // A modal box of the control: owned by the container's window (the in-place site's, else the
  // client site's or its container's), with the in-place frame's modeless windows off while it
  // is up, as around any modal dialog of a control.
  HWND BeginModal() noexcept override;
  void EndModal() noexcept override;

  // IOleObject
  void SetClientSite(IOleClientSite* site);
  IOleClientSite* ClientSite() const { return clientSite_.Get(); }
  SIZEL ExtentHimetric() const;
  void SetExtentHimetric(const SIZEL& size);
  HRESULT DoVerb(LONG verb, IOleClientSite* activeSite, HWND parent, const RECT* posRect);
  void Close();
  IOleAdviseHolder& AdviseHolder();

  // IOleInPlaceObject, IOleWindow
  HWND Window() const { return window_.Handle(); }
  bool InPlaceActive() const { return inPlaceSite_.operator bool(); }
  void InPlaceDeactivate();
  void UIDeactivate();
  void SetObjectRects(const RECT& pos, const RECT& clip);

  // IOleControl
  // Reads UserMode from the site's ambient properties; true when the site has none.
  void ReadAmbientUserMode();
  bool UserMode() const { return userMode_; }
  void FreezeEvents(bool freeze) { freezeCount_ += freeze ? 1 : (freezeCount_ > 0 ? -1 : 0); }

  // IViewObject
  void SetViewAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink);
  void GetViewAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) const;

 private:
  using Extent = SIZE;  // twips

  HRESULT InPlaceActivate(bool uiActivate, IOleClientSite* activeSite, HWND parent,
                          const RECT* posRect);
  // A container's attempt at a size, in twips: the extent takes it, then the resize event runs.
  void Resize(Extent requested);
  void RaiseResize();
  // The window at the container's position with the extent's size.
  void PlaceWindow();
  // After an attempt at requested (pixels): tells the in-place site if the size is not that.
  void ReportPosition(SIZE requested);
  SIZE ExtentPixels() const;
  Long PixelsToTwips(LONG pixels) const;
  void ViewChanged();
  void OnPanelWindowResized(SIZE pixels) override;
  // The top-level window of the container, or nullptr.
  HWND ContainerWindow() const noexcept;

  IOleInPlaceActiveObject& activeObject_;
  std::function<void()> resizeHandler_;
  com::ComPtr<IOleClientSite> clientSite_;
  com::ComPtr<IOleAdviseHolder> adviseHolder_;
  com::ComPtr<IAdviseSink> viewSink_;
  DWORD viewAspects_ = 0;
  DWORD viewFlags_ = 0;

  com::ComPtr<IOleInPlaceSite> inPlaceSite_;
  com::ComPtr<IOleInPlaceFrame> frame_;
  com::ComPtr<IOleInPlaceUIWindow> document_;
  bool uiActive_ = false;
  PanelWindow window_;
  // The container's position for the window, in its client pixels.
  POINT position_{};

  Extent extent_;
  int dpi_;
  bool userMode_ = true;
  int freezeCount_ = 0;
  bool inResize_ = false;
  bool reporting_ = false;
  // Boxes up at once (a box's loop can run host code that shows another), and the frame turned
  // modal by the first of them.
  int modalDepth_ = 0;
  com::ComPtr<IOleInPlaceFrame> modalFrame_;
};

}  // namespace corvanta::surface
