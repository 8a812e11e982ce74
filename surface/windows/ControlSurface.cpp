// The shared state of the control's OLE interfaces: site, extent, in-place activation, ambient
// UserMode and the view's advise sink.
#include "surface/windows/ControlSurface.h"

#include <olectl.h>

#include <cmath>
#include <utility>

#include "ground/RuntimeError.h"
#include "ground/windows/ComTypes.h"
#include "surface/PanelDescription.h"

namespace corvanta::surface {

namespace {

// The largest extent a window can take: 32767 pixels at 96 dots per inch.
constexpr Single kMaxExtentTwips = 32767.0f * 15.0f;

constexpr wchar_t kObjectName[] = L"CorvantaCtrl";

// The test is written negated so that NaN, which fails both comparisons, is refused as well. The
// upper limit is 491505 twips.
Long CheckedTwips(Single twips) {
  if (!(twips >= 0.0f && twips <= kMaxExtentTwips)) {
    throw RuntimeError(380, u"Invalid property value");
  }
  return static_cast<Long>(std::lround(twips));
}

// Sets a flag for a scope; clears it on every way out.
class Flag {
 public:
  explicit Flag(bool& flag) : flag_(flag) { flag_ = true; }
  // Clears rather than restores, so a nested Flag on the same bool would end the outer scope
  // early; the users below test the bool before they set it.
  ~Flag() { flag_ = false; }
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// Starts at the design size, 4065 x 1965 twips, which is 271 x 131 pixels at 96 dpi. No window
// exists until InPlaceActivate creates one.
ControlSurface::ControlSurface(IOleInPlaceActiveObject& activeObject)
    : activeObject_(activeObject),
      window_(*this),
      extent_{Panel().width, Panel().height},
      dpi_(ScreenDpi()) {}

ControlSurface::~ControlSurface() {
  // The object is going: nothing may run the handler or call the sites any more.
  resizeHandler_ = nullptr;
  window_.Destroy();
}

// Writes extent_ directly instead of calling Resize, so it raises no event and sends no view
// change. The resize handler can therefore set the size from inside its own event. A refused value
// throws before anything changes.
void ControlSurface::SetExtentWidth(Single twips) {
  extent_.cx = CheckedTwips(twips);
  PlaceWindow();
}

void ControlSurface::SetExtentHeight(Single twips) {
  extent_.cy = CheckedTwips(twips);
  PlaceWindow();
}

void ControlSurface::SetClientSite(IOleClientSite* site) {
  // A container that takes its site away ends the activation that used it.
  if (site == nullptr) InPlaceDeactivate();
  clientSite_ = com::ComPtr<IOleClientSite>(site);
  if (site != nullptr) ReadAmbientUserMode();
}

SIZEL ControlSurface::ExtentHimetric() const {
  return SIZEL{TwipsToHimetric(extent_.cx), TwipsToHimetric(extent_.cy)};
}

// Goes through Resize and so raises the event on a change. The design size survives the round
// trip: 7170 x 3466 HIMETRIC become 4065 x 1965 twips again, which Resize sees as no change.
void ControlSurface::SetExtentHimetric(const SIZEL& size) {
  Resize(Extent{HimetricToTwips(size.cx), HimetricToTwips(size.cy)});
}

HRESULT ControlSurface::DoVerb(LONG verb, IOleClientSite* activeSite, HWND parent,
                               const RECT* posRect) {
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE: return InPlaceActivate(false, activeSite, parent, posRect);
    case OLEIVERB_UIACTIVATE: return InPlaceActivate(true, activeSite, parent, posRect);
    // Hiding ends only the UI activation; the in-place site and the window stay, so a later show
    // verb skips the handshake with the site.
    case OLEIVERB_HIDE:
      UIDeactivate();
      window_.Show(false);
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE: return S_OK;
    case OLEIVERB_OPEN:
    case OLEIVERB_PROPERTIES: return E_NOTIMPL;  // no window of its own, no property pages
    default:
      if (verb > 0) {
        // A verb the control does not have: the primary verb, and the caller is told.
        const HRESULT hr = InPlaceActivate(false, activeSite, parent, posRect);
        return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
      }
      return E_NOTIMPL;
  }
}

void ControlSurface::Close() {
  InPlaceDeactivate();
  if (adviseHolder_) adviseHolder_->SendOnClose();
}

// Created on first request, so Close has nobody to notify when no one ever asked for it. Any
// failure to create it surfaces as bad_alloc.
IOleAdviseHolder& ControlSurface::AdviseHolder() {
  if (!adviseHolder_) {
    const HRESULT hr = CreateOleAdviseHolder(adviseHolder_.Put());
    if (FAILED(hr) || !adviseHolder_) throw std::bad_alloc();
  }
  return *adviseHolder_.Get();
}

// The handshake with the site and the window's creation run only when there is no in-place site
// yet; an object already active just has its window shown or hidden and, if asked, its UI
// activated.
HRESULT ControlSurface::InPlaceActivate(bool uiActivate, IOleClientSite* activeSite, HWND parent,
                                        const RECT* posRect) {
  if (!inPlaceSite_) {
    IOleClientSite* site = clientSite_ ? clientSite_.Get() : activeSite;
    if (site == nullptr) return E_UNEXPECTED;
    com::ComPtr<IOleInPlaceSite> inPlaceSite;
    HRESULT hr =
        site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(inPlaceSite.Put()));
    if (FAILED(hr) || !inPlaceSite) return E_NOINTERFACE;
    // Compared with S_OK because a site refuses with S_FALSE, which SUCCEEDED would accept.
    if (inPlaceSite->CanInPlaceActivate() != S_OK) return E_FAIL;
    hr = inPlaceSite->OnInPlaceActivate();
    if (FAILED(hr)) return hr;
    // Stored only once the site has accepted the activation: from here on InPlaceDeactivate can
    // undo it, while the earlier returns leave nothing to undo.
    inPlaceSite_ = inPlaceSite;

    HWND siteWindow = nullptr;
    if (FAILED(inPlaceSite_->GetWindow(&siteWindow)) || siteWindow == nullptr) {
      siteWindow = parent;
    }
    const SIZE size = ExtentPixels();
    RECT pos{0, 0, size.cx, size.cy}, clip{};
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof frameInfo;
    if (FAILED(inPlaceSite_->GetWindowContext(frame_.Put(), document_.Put(), &pos, &clip,
                                              &frameInfo))) {
      if (posRect != nullptr) pos = *posRect;
    }
    position_ = POINT{pos.left, pos.top};
    // The window takes the container's corner but the control's own size; the container's size is
    // tried afterwards, through SetObjectRects.
    if (!window_.Create(siteWindow, RECT{pos.left, pos.top, pos.left + size.cx, pos.top + size.cy},
                        !userMode_)) {
      // Read before InPlaceDeactivate, whose calls may overwrite the last error. An error code of
      // 0 would convert to S_OK, hence the fallback to E_FAIL.
      hr = HRESULT_FROM_WIN32(GetLastError());
      InPlaceDeactivate();
      return FAILED(hr) ? hr : E_FAIL;
    }
    // The container's rectangle is an attempt at a size like any other.
    SetObjectRects(pos, clip);
  }
  window_.Show(!userMode_);
  if (uiActivate && !uiActive_) {
    // Set before the calls to the container, so that one calling back in does not start a second
    // UI activation.
    uiActive_ = true;
    inPlaceSite_->OnUIActivate();
    if (frame_) frame_->SetActiveObject(&activeObject_, kObjectName);
    if (document_) document_->SetActiveObject(&activeObject_, kObjectName);
  }
  return S_OK;
}

void ControlSurface::InPlaceDeactivate() {
  if (!inPlaceSite_) return;
  // Must come before the members are cleared, since it still calls the frame, the document and the
  // site.
  UIDeactivate();
  window_.Destroy();
  // The local reference keeps the site alive for the last call. The members are already empty by
  // then, so a nested deactivation returns at once.
  const com::ComPtr<IOleInPlaceSite> site = inPlaceSite_;
  inPlaceSite_ = com::ComPtr<IOleInPlaceSite>();
  frame_ = com::ComPtr<IOleInPlaceFrame>();
  document_ = com::ComPtr<IOleInPlaceUIWindow>();
  site->OnInPlaceDeactivate();
}

void ControlSurface::UIDeactivate() {
  if (!uiActive_) return;
  uiActive_ = false;
  if (frame_) frame_->SetActiveObject(nullptr, nullptr);
  if (document_) document_->SetActiveObject(nullptr, nullptr);
  if (inPlaceSite_) inPlaceSite_->OnUIDeactivate(FALSE);
}

// The container's size is only a request: Resize lets the handler override it, and ReportPosition
// sends back what became of it. At 96 dpi a request for 300 x 200 pixels is 4500 x 3000 twips; if
// the handler restores the design size, the site is told 271 x 131.
void ControlSurface::SetObjectRects(const RECT& pos, const RECT&) {
  position_ = POINT{pos.left, pos.top};
  const SIZE requested{pos.right - pos.left, pos.bottom - pos.top};
  Resize(Extent{PixelsToTwips(requested.cx), PixelsToTwips(requested.cy)});
  // Needed although Resize places the window too: with an unchanged extent Resize returns early,
  // and a mere move would be lost.
  PlaceWindow();
  ReportPosition(requested);
}

void ControlSurface::ReadAmbientUserMode() {
  // Run time is assumed when the site has no IDispatch or does not answer, which keeps the window
  // hidden.
  bool userMode = true;
  com::ComPtr<IDispatch> ambient;
  if (clientSite_ &&
      SUCCEEDED(
          clientSite_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(ambient.Put()))) &&
      ambient) {
    DISPPARAMS none{};
    com::Variant result;
    if (SUCCEEDED(ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT,
                                  DISPATCH_PROPERTYGET, &none, result.Get(), nullptr, nullptr)) &&
        SUCCEEDED(VariantChangeType(result.Get(), result.Get(), 0, VT_BOOL))) {
      userMode = V_BOOL(result.Get()) != VARIANT_FALSE;
    }
  }
  if (userMode == userMode_) return;
  userMode_ = userMode;
  // Invisible at run time: the panel shows only while the host's form is designed.
  if (window_.Handle() != nullptr) window_.Show(!userMode_);
  ViewChanged();
}

void ControlSurface::SetViewAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  viewSink_ = com::ComPtr<IAdviseSink>(sink);
  viewAspects_ = aspects;
  viewFlags_ = flags;
  // Comes after the three fields are stored, because ViewChanged reads them. Combined with
  // ADVF_ONLYONCE this first notice also uses up the connection.
  if (sink != nullptr && (flags & ADVF_PRIMEFIRST)) ViewChanged();
}

void ControlSurface::GetViewAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) const {
  if (aspects != nullptr) *aspects = viewAspects_;
  if (flags != nullptr) *flags = viewFlags_;
  if (sink != nullptr) {
    *sink = viewSink_.Get();
    // The caller receives a reference of its own and must release it.
    if (*sink != nullptr) (*sink)->AddRef();
  }
}

void ControlSurface::Resize(Extent requested) {
  // Only a real change raises the event.
  if (requested.cx == extent_.cx && requested.cy == extent_.cy) return;
  // Stored before the event so that the handler finds the requested size and can replace it; the
  // window is placed afterwards, with whatever the handler left.
  extent_ = requested;
  RaiseResize();
  PlaceWindow();
  ViewChanged();
}

void ControlSurface::RaiseResize() {
  // The handler's own sets change the extent again; that nested event would change nothing.
  if (inResize_ || !resizeHandler_) return;
  Flag inResize(inResize_);
  resizeHandler_();
}

void ControlSurface::PlaceWindow() {
  if (window_.Handle() == nullptr) return;
  const SIZE size = ExtentPixels();
  window_.Place(RECT{position_.x, position_.y, position_.x + size.cx, position_.y + size.cy});
}

void ControlSurface::ReportPosition(SIZE requested) {
  // A site that answers with another attempt gets the window as it is, without a further call.
  if (!inPlaceSite_ || reporting_) return;
  const SIZE actual = ExtentPixels();
  // Compared in pixels because twips do not always survive the conversion: at 120 dpi 4065 twips
  // are 339 pixels, and those give 4068 twips.
  if (actual.cx == requested.cx && actual.cy == requested.cy) return;
  Flag reporting(reporting_);
  const RECT rect{position_.x, position_.y, position_.x + actual.cx, position_.y + actual.cy};
  inPlaceSite_->OnPosRectChange(&rect);
}

SIZE ControlSurface::ExtentPixels() const {
  return SIZE{MulDiv(extent_.cx, dpi_, kTwipsPerInch), MulDiv(extent_.cy, dpi_, kTwipsPerInch)};
}

Long ControlSurface::PixelsToTwips(LONG pixels) const {
  return MulDiv(pixels, kTwipsPerInch, dpi_);
}

void ControlSurface::ViewChanged() {
  if (!viewSink_ || !(viewAspects_ & DVASPECT_CONTENT)) return;
  const com::ComPtr<IAdviseSink> sink = viewSink_;
  // A one-time sink is dropped before the call, so a change made during it sends no second notice;
  // the local reference keeps the sink alive meanwhile.
  if (viewFlags_ & ADVF_ONLYONCE) viewSink_ = com::ComPtr<IAdviseSink>();
  sink->OnViewChange(DVASPECT_CONTENT, -1);
}

HWND ControlSurface::BeginModal() noexcept {
  if (modalDepth_++ == 0) {
    // Only the outermost call disables the frame. It is kept apart from frame_ so that EndModal
    // re-enables the same one even if a deactivation has cleared frame_ in between.
    modalFrame_ = frame_;
    if (modalFrame_) modalFrame_->EnableModeless(FALSE);
  }
  return ContainerWindow();
}

void ControlSurface::EndModal() noexcept {
  // A surplus call at depth 0 is ignored, so the count cannot wrap.
  if (modalDepth_ == 0 || --modalDepth_ != 0) return;
  const com::ComPtr<IOleInPlaceFrame> frame = std::move(modalFrame_);
  if (frame) frame->EnableModeless(TRUE);
}

// Asks the in-place site, then the client site, then its container, and takes the first that
// yields a live window. The result is that window's top-level ancestor, not the window itself.
HWND ControlSurface::ContainerWindow() const noexcept {
  const auto windowOf = [](IUnknown* object) -> HWND {
    com::ComPtr<IOleWindow> oleWindow;
    HWND window = nullptr;
    if (object != nullptr &&
        SUCCEEDED(
            object->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(oleWindow.Put()))) &&
        oleWindow && SUCCEEDED(oleWindow->GetWindow(&window)) && IsWindow(window)) {
      return GetAncestor(window, GA_ROOT);
    }
    return nullptr;
  };
  if (HWND window = windowOf(inPlaceSite_.Get())) return window;
  if (!clientSite_) return nullptr;
  if (HWND window = windowOf(clientSite_.Get())) return window;
  com::ComPtr<IOleContainer> container;
  if (SUCCEEDED(clientSite_->GetContainer(container.Put()))) return windowOf(container.Get());
  return nullptr;
}

void ControlSurface::OnPanelWindowResized(SIZE pixels) {
  // The container moved the window itself: where it put it is the new position.
  RECT rect;
  if (GetWindowRect(window_.Handle(), &rect)) {
    // GetWindowRect gives screen coordinates, while position_ is relative to the parent, as
    // PlaceWindow uses it. The rectangle is mapped as two points.
    MapWindowPoints(nullptr, GetParent(window_.Handle()), reinterpret_cast<POINT*>(&rect), 2);
    position_ = POINT{rect.left, rect.top};
  }
  Resize(Extent{PixelsToTwips(pixels.cx), PixelsToTwips(pixels.cy)});
  // If the handler has restored the old extent, this puts the window back to it, and the next call
  // tells the container.
  PlaceWindow();
  ReportPosition(pixels);
}

}  // namespace corvanta::surface
