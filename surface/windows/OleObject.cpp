// IOleObject: the site, the extent in HIMETRIC, the verbs, advise sinks and the misc status.
#include <olectl.h>

#include "ground/Identifiers.h"
#include "ground/windows/ComError.h"
#include "ground/windows/ComTypes.h"
#include "surface/windows/OleTrace.h"
#include "surface/windows/SurfacePart.h"

namespace corvanta {

// Translates the container's object calls into operations on the shared surface_, which holds the
// site, the extent and the advise holder. Null out pointers are refused first, and the other
// results are cleared before a call can fail, so a caller does not read a stale pointer or size.
// Changes to the surface run inside com::Guarded, while plain reads go straight to it. Questions
// about verbs and the type name are left to the registry.
STDMETHODIMP SurfacePart::SetClientSite(IOleClientSite* site) {
  surface::TraceCall("IOleObject::SetClientSite");
  return com::Guarded(IID_IOleObject, [&] { surface_.SetClientSite(site); });
}

STDMETHODIMP SurfacePart::GetClientSite(IOleClientSite** site) {
  surface::TraceCall("IOleObject::GetClientSite");
  if (site == nullptr) return E_POINTER;
  *site = surface_.ClientSite();
  // ClientSite() hands out a bare pointer, and COM has the caller release what it receives, so the
  // reference is added here. Having no site is still a success, with null.
  if (*site != nullptr) (*site)->AddRef();
  return S_OK;
}

STDMETHODIMP SurfacePart::SetHostNames(LPCOLESTR, LPCOLESTR) {
  surface::TraceCall("IOleObject::SetHostNames");
  return S_OK;
}

STDMETHODIMP SurfacePart::Close(DWORD) {
  surface::TraceCall("IOleObject::Close");
  // Nothing to save: every save option closes the same way.
  return com::Guarded(IID_IOleObject, [&] { surface_.Close(); });
}

STDMETHODIMP SurfacePart::SetMoniker(DWORD, IMoniker*) {
  surface::TraceCall("IOleObject::SetMoniker");
  return E_NOTIMPL;
}

STDMETHODIMP SurfacePart::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  surface::TraceCall("IOleObject::GetMoniker");
  if (moniker == nullptr) return E_POINTER;
  *moniker = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP SurfacePart::InitFromData(IDataObject*, BOOL, DWORD) {
  surface::TraceCall("IOleObject::InitFromData");
  return E_NOTIMPL;
}

STDMETHODIMP SurfacePart::GetClipboardData(DWORD, IDataObject** data) {
  surface::TraceCall("IOleObject::GetClipboardData");
  if (data == nullptr) return E_POINTER;
  *data = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP SurfacePart::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent,
                                 LPCRECT posRect) {
  surface::TraceCall("IOleObject::DoVerb", verb, 0);
  // This lambda returns the surface's own HRESULT, so the container learns whether the verb
  // worked; the message and the index are not passed on.
  return com::Guarded(IID_IOleObject,
                      [&] { return surface_.DoVerb(verb, activeSite, parent, posRect); });
}

STDMETHODIMP SurfacePart::EnumVerbs(IEnumOLEVERB** verbs) {
  surface::TraceCall("IOleObject::EnumVerbs");
  if (verbs == nullptr) return E_POINTER;
  *verbs = nullptr;
  // A success code, though the enumerator is null: it sends the container to the verbs registered
  // for the class. A caller has to compare the code itself before using the pointer.
  return OLE_S_USEREG;
}

STDMETHODIMP SurfacePart::Update() {
  surface::TraceCall("IOleObject::Update");
  return S_OK;
}

STDMETHODIMP SurfacePart::IsUpToDate() {
  surface::TraceCall("IOleObject::IsUpToDate");
  return S_OK;
}

STDMETHODIMP SurfacePart::GetUserClassID(CLSID* clsid) {
  surface::TraceCall("IOleObject::GetUserClassID");
  if (clsid == nullptr) return E_POINTER;
  *clsid = com::kClsid;
  return S_OK;
}

STDMETHODIMP SurfacePart::GetUserType(DWORD, LPOLESTR* userType) {
  surface::TraceCall("IOleObject::GetUserType");
  if (userType == nullptr) return E_POINTER;
  *userType = nullptr;
  // As in EnumVerbs, the null string goes with a request to look in the registry.
  return OLE_S_USEREG;
}

STDMETHODIMP SurfacePart::SetExtent(DWORD aspect, SIZEL* size) {
  surface::TraceCall("IOleObject::SetExtent", size ? size->cx : -1, size ? size->cy : -1);
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  // Only negative sizes are refused here. Zero passes on to the surface, which applies its own
  // limits.
  if (size->cx < 0 || size->cy < 0) return E_INVALIDARG;
  // Copied because the resize event that follows may settle on another size; the caller's
  // structure is not updated with it.
  const SIZEL requested = *size;
  return com::Guarded(IID_IOleObject, [&] { surface_.SetExtentHimetric(requested); });
}

STDMETHODIMP SurfacePart::GetExtent(DWORD aspect, SIZEL* size) {
  surface::TraceCall("IOleObject::GetExtent");
  if (size == nullptr) return E_POINTER;
  *size = SIZEL{0, 0};
  // The size is already 0 x 0 here, so a refused aspect leaves no old numbers behind.
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = surface_.ExtentHimetric();
  return S_OK;
}

STDMETHODIMP SurfacePart::Advise(IAdviseSink* sink, DWORD* connection) {
  surface::TraceCall("IOleObject::Advise");
  if (connection == nullptr) return E_POINTER;
  *connection = 0;
  // The connection is zeroed before this check, so a failed call leaves no number that looks
  // usable for Unadvise.
  if (sink == nullptr) return E_INVALIDARG;
  return com::Guarded(IID_IOleObject,
                      [&] { return surface_.AdviseHolder().Advise(sink, connection); });
}

STDMETHODIMP SurfacePart::Unadvise(DWORD connection) {
  surface::TraceCall("IOleObject::Unadvise");
  return com::Guarded(IID_IOleObject, [&] { return surface_.AdviseHolder().Unadvise(connection); });
}

STDMETHODIMP SurfacePart::EnumAdvise(IEnumSTATDATA** advises) {
  surface::TraceCall("IOleObject::EnumAdvise");
  if (advises == nullptr) return E_POINTER;
  *advises = nullptr;
  return com::Guarded(IID_IOleObject, [&] { return surface_.AdviseHolder().EnumAdvise(advises); });
}

STDMETHODIMP SurfacePart::GetMiscStatus(DWORD aspect, DWORD* status) {
  surface::TraceCall("IOleObject::GetMiscStatus");
  if (status == nullptr) return E_POINTER;
  // The registered flags, for the content aspect: invisible at run time, inside-out,
  // activated when visible, the site set first.
  *status = aspect == DVASPECT_CONTENT ? kMiscStatus : 0;
  // Another aspect is no error here: it gets status 0 with S_OK, whereas GetExtent refuses it.
  return S_OK;
}

STDMETHODIMP SurfacePart::SetColorScheme(LOGPALETTE*) {
  surface::TraceCall("IOleObject::SetColorScheme");
  return E_NOTIMPL;
}

}  // namespace corvanta
