// IOleControl: no mnemonics, no accelerators; the ambient UserMode decides whether the panel
// shows (design time) or not (run time).
#include <olectl.h>

#include "ground/windows/ComError.h"
#include "surface/windows/OleTrace.h"
#include "surface/windows/SurfacePart.h"

namespace corvanta {

STDMETHODIMP SurfacePart::GetControlInfo(CONTROLINFO* info) {
  surface::TraceCall("IOleControl::GetControlInfo");
  if (info == nullptr) return E_POINTER;
  if (info->cb < sizeof(CONTROLINFO)) return E_INVALIDARG;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

STDMETHODIMP SurfacePart::OnMnemonic(MSG*) {
  surface::TraceCall("IOleControl::OnMnemonic");
  return E_NOTIMPL;
}

STDMETHODIMP SurfacePart::OnAmbientPropertyChange(DISPID member) {
  surface::TraceCall("IOleControl::OnAmbientPropertyChange");
  if (member != DISPID_AMBIENT_USERMODE && member != DISPID_UNKNOWN) return S_OK;
  return com::Guarded(IID_IOleControl, [&] { surface_.ReadAmbientUserMode(); });
}

STDMETHODIMP SurfacePart::FreezeEvents(BOOL freeze) {
  surface::TraceCall("IOleControl::FreezeEvents");
  // The control fires no events: freezing only needs to balance.
  surface_.FreezeEvents(freeze != FALSE);
  return S_OK;
}

}  // namespace corvanta
