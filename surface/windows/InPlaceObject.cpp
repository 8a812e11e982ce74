// IOleWindow, IOleInPlaceObject and IOleInPlaceActiveObject: the panel window in the container.
// The panel takes no keys and has no menus or tools of its own.
#include "control/windows/ComError.h"
#include "surface/windows/SurfacePart.h"

namespace corvanta {

STDMETHODIMP SurfacePart::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = surface_.Window();
  return *window != nullptr ? S_OK : E_FAIL;
}

STDMETHODIMP SurfacePart::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP SurfacePart::InPlaceDeactivate() {
  return com::Guarded(IID_IOleInPlaceObject, [&] { surface_.InPlaceDeactivate(); });
}

STDMETHODIMP SurfacePart::UIDeactivate() {
  return com::Guarded(IID_IOleInPlaceObject, [&] { surface_.UIDeactivate(); });
}

STDMETHODIMP SurfacePart::SetObjectRects(LPCRECT pos, LPCRECT clip) {
  if (pos == nullptr) return E_POINTER;
  const RECT position = *pos;
  const RECT clipping = clip != nullptr ? *clip : position;
  return com::Guarded(IID_IOleInPlaceObject,
                      [&] { surface_.SetObjectRects(position, clipping); });
}

STDMETHODIMP SurfacePart::ReactivateAndUndo() { return INPLACE_E_NOTUNDOABLE; }

STDMETHODIMP SurfacePart::TranslateAccelerator(LPMSG) { return S_FALSE; }

STDMETHODIMP SurfacePart::OnFrameWindowActivate(BOOL) { return S_OK; }

STDMETHODIMP SurfacePart::OnDocWindowActivate(BOOL) { return S_OK; }

STDMETHODIMP SurfacePart::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }

STDMETHODIMP SurfacePart::EnableModeless(BOOL) { return S_OK; }

}  // namespace corvanta
