// IOleWindow, IOleInPlaceObject and IOleInPlaceActiveObject: the panel window in the container.
// The panel takes no keys and has no menus or tools of its own.
#include "ground/windows/ComError.h"
#include "surface/windows/OleTrace.h"
#include "surface/windows/SurfacePart.h"

namespace corvanta {

// Answers the container's window and in-place calls from the one shared surface_. A call is
// traced, its pointers are checked where it has any that matter, and it then reads the surface or
// changes it inside com::Guarded, which supplies the HRESULT. The active object's methods change
// nothing and give fixed answers.
STDMETHODIMP SurfacePart::GetWindow(HWND* window) {
  surface::TraceCall("IOleWindow::GetWindow");
  if (window == nullptr) return E_POINTER;
  *window = surface_.Window();
  // With no panel window the caller gets null as well as E_FAIL.
  return *window != nullptr ? S_OK : E_FAIL;
}

STDMETHODIMP SurfacePart::ContextSensitiveHelp(BOOL) {
  surface::TraceCall("IOleWindow::ContextSensitiveHelp");
  return E_NOTIMPL;
}

STDMETHODIMP SurfacePart::InPlaceDeactivate() {
  surface::TraceCall("IOleInPlaceObject::InPlaceDeactivate");
  return com::Guarded(IID_IOleInPlaceObject, [&] { surface_.InPlaceDeactivate(); });
}

STDMETHODIMP SurfacePart::UIDeactivate() {
  surface::TraceCall("IOleInPlaceObject::UIDeactivate");
  return com::Guarded(IID_IOleInPlaceObject, [&] { surface_.UIDeactivate(); });
}

STDMETHODIMP SurfacePart::SetObjectRects(LPCRECT pos, LPCRECT clip) {
  surface::TraceCall("IOleInPlaceObject::SetObjectRects", pos ? pos->right - pos->left : -1,
                     pos ? pos->bottom - pos->top : -1);
  if (pos == nullptr) return E_POINTER;
  // Both rectangles are copied first, so they stay fixed while the surface runs the resize event
  // and calls the container.
  const RECT position = *pos;
  // A missing clip rectangle means the whole position is visible.
  const RECT clipping = clip != nullptr ? *clip : position;
  return com::Guarded(IID_IOleInPlaceObject, [&] { surface_.SetObjectRects(position, clipping); });
}

STDMETHODIMP SurfacePart::ReactivateAndUndo() {
  surface::TraceCall("IOleInPlaceObject::ReactivateAndUndo");
  return INPLACE_E_NOTUNDOABLE;
}

STDMETHODIMP SurfacePart::TranslateAccelerator(LPMSG) {
  surface::TraceCall("IOleInPlaceActiveObject::TranslateAccelerator");
  // S_FALSE says the key was not used, so the container goes on handling it; S_OK would swallow
  // it.
  return S_FALSE;
}

STDMETHODIMP SurfacePart::OnFrameWindowActivate(BOOL) {
  surface::TraceCall("IOleInPlaceActiveObject::OnFrameWindowActivate");
  return S_OK;
}

STDMETHODIMP SurfacePart::OnDocWindowActivate(BOOL) {
  surface::TraceCall("IOleInPlaceActiveObject::OnDocWindowActivate");
  return S_OK;
}

STDMETHODIMP SurfacePart::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
  surface::TraceCall("IOleInPlaceActiveObject::ResizeBorder");
  return S_OK;
}

STDMETHODIMP SurfacePart::EnableModeless(BOOL) {
  surface::TraceCall("IOleInPlaceActiveObject::EnableModeless");
  return S_OK;
}

}  // namespace corvanta
