// IViewObject2: the panel drawn into whatever DC the container gives, scaled to its rectangle.
#include "ground/windows/ComError.h"
#include "surface/windows/OleTrace.h"
#include "surface/windows/PanelPainter.h"
#include "surface/windows/SurfacePart.h"

namespace corvanta {

// Draws the panel on a container's request and answers its questions about the view. Draw takes
// only the content aspect and passes the DC and rectangle on to DrawPanel. The sink registration
// and the extent live in surface_, the state shared with the control's other interfaces, while
// freezing a view is refused.
STDMETHODIMP SurfacePart::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc,
                               LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                               ULONG_PTR) {
  surface::TraceCall("IViewObject2::Draw");
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (dc == nullptr || bounds == nullptr) return E_INVALIDARG;
  // RECTL and RECT have the same four fields but are distinct types, hence the copy field by
  // field.
  const RECT target{bounds->left, bounds->top, bounds->right, bounds->bottom};
  return com::Guarded(IID_IViewObject,
                      [&] { return surface::DrawPanel(dc, target) ? S_OK : E_FAIL; });
}

STDMETHODIMP SurfacePart::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                      LOGPALETTE** colors) {
  surface::TraceCall("IViewObject2::GetColorSet");
  if (colors == nullptr) return E_POINTER;
  *colors = nullptr;
  return S_FALSE;  // no palette of its own
}

STDMETHODIMP SurfacePart::Freeze(DWORD, LONG, void*, DWORD* freeze) {
  surface::TraceCall("IViewObject2::Freeze");
  // The key is zeroed before the refusal, so a caller that ignores E_NOTIMPL does not carry on
  // with an uninitialised one.
  if (freeze == nullptr) return E_POINTER;
  *freeze = 0;
  return E_NOTIMPL;
}

STDMETHODIMP SurfacePart::Unfreeze(DWORD) {
  surface::TraceCall("IViewObject2::Unfreeze");
  return E_NOTIMPL;
}

STDMETHODIMP SurfacePart::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  surface::TraceCall("IViewObject2::SetAdvise");
  return com::Guarded(IID_IViewObject, [&] { surface_.SetViewAdvise(aspects, flags, sink); });
}

STDMETHODIMP SurfacePart::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  surface::TraceCall("IViewObject2::GetAdvise");
  surface_.GetViewAdvise(aspects, flags, sink);
  return S_OK;
}

STDMETHODIMP SurfacePart::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  surface::TraceCall("IViewObject2::GetExtent");
  if (size == nullptr) return E_POINTER;
  *size = SIZEL{0, 0};
  // The size is already 0 by 0 here, so a refused aspect leaves no stale extent behind.
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = surface_.ExtentHimetric();
  return S_OK;
}

}  // namespace corvanta
