// IPersistStreamInit, IPersistPropertyBag and IPersistStorage: the control has no properties,
// so every load and save succeeds and stores nothing, and it is never dirty.
#include "ground/windows/ComTypes.h"
#include "surface/windows/OleTrace.h"
#include "surface/windows/SurfacePart.h"

namespace corvanta {

// Answers a container's persistence calls without reading or writing the stream, bag or storage it
// hands over. Each method traces its call, refuses a null pointer with E_POINTER where it needs
// one, and returns a fixed result. No method touches surface_ or keeps a pointer, so the calls may
// come in any order, repeat or be left out without changing the control.
STDMETHODIMP SurfacePart::GetClassID(CLSID* clsid) {
  surface::TraceCall("IPersist::GetClassID");
  if (clsid == nullptr) return E_POINTER;
  *clsid = com::kClsid;
  return S_OK;
}

STDMETHODIMP SurfacePart::IsDirty() {
  surface::TraceCall("IPersistStreamInit/IPersistStorage::IsDirty");
  // S_FALSE means unchanged and S_OK would mean dirty, so the usual success code here would have
  // containers ask for saves.
  return S_FALSE;
}

STDMETHODIMP SurfacePart::Load(LPSTREAM stream) {
  surface::TraceCall("IPersistStreamInit::Load");
  return stream ? S_OK : E_POINTER;
}

STDMETHODIMP SurfacePart::Save(LPSTREAM stream, BOOL) {
  surface::TraceCall("IPersistStreamInit::Save");
  return stream ? S_OK : E_POINTER;
}

STDMETHODIMP SurfacePart::GetSizeMax(ULARGE_INTEGER* size) {
  surface::TraceCall("IPersistStreamInit::GetSizeMax");
  if (size == nullptr) return E_POINTER;
  // Zero is the true upper bound, since the stream Save writes no byte.
  size->QuadPart = 0;
  return S_OK;
}

// Also IPersistPropertyBag::InitNew. Containers may call it before or after SetClientSite.
STDMETHODIMP SurfacePart::InitNew() {
  surface::TraceCall("IPersistStreamInit/IPersistPropertyBag::InitNew");
  return S_OK;
}

STDMETHODIMP SurfacePart::Load(IPropertyBag* bag, IErrorLog*) {
  surface::TraceCall("IPersistPropertyBag::Load");
  return bag ? S_OK : E_POINTER;
}

STDMETHODIMP SurfacePart::Save(IPropertyBag* bag, BOOL, BOOL) {
  surface::TraceCall("IPersistPropertyBag::Save");
  return bag ? S_OK : E_POINTER;
}

STDMETHODIMP SurfacePart::InitNew(IStorage* storage) {
  surface::TraceCall("IPersistStorage::InitNew");
  return storage ? S_OK : E_POINTER;
}

STDMETHODIMP SurfacePart::Load(IStorage* storage) {
  surface::TraceCall("IPersistStorage::Load");
  return storage ? S_OK : E_POINTER;
}

STDMETHODIMP SurfacePart::Save(IStorage* storage, BOOL) {
  surface::TraceCall("IPersistStorage::Save");
  return storage ? S_OK : E_POINTER;
}

STDMETHODIMP SurfacePart::SaveCompleted(IStorage*) {
  surface::TraceCall("IPersistStorage::SaveCompleted");
  // The storage pointer may be null under the interface's contract, so it is not checked.
  return S_OK;
}

STDMETHODIMP SurfacePart::HandsOffStorage() {
  surface::TraceCall("IPersistStorage::HandsOffStorage");
  // Load and InitNew keep no storage pointer, so there is none to release.
  return S_OK;
}

}  // namespace corvanta
