// IPersistStreamInit, IPersistPropertyBag and IPersistStorage: the control has no properties,
// so every load and save succeeds and stores nothing, and it is never dirty.
#include "control/windows/ComTypes.h"
#include "surface/windows/SurfacePart.h"

namespace corvanta {

STDMETHODIMP SurfacePart::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = com::kClsid;
  return S_OK;
}

STDMETHODIMP SurfacePart::IsDirty() { return S_FALSE; }

STDMETHODIMP SurfacePart::Load(LPSTREAM stream) { return stream ? S_OK : E_POINTER; }

STDMETHODIMP SurfacePart::Save(LPSTREAM stream, BOOL) { return stream ? S_OK : E_POINTER; }

STDMETHODIMP SurfacePart::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  size->QuadPart = 0;
  return S_OK;
}

// Also IPersistPropertyBag::InitNew. Containers may call it before or after SetClientSite.
STDMETHODIMP SurfacePart::InitNew() { return S_OK; }

STDMETHODIMP SurfacePart::Load(IPropertyBag* bag, IErrorLog*) { return bag ? S_OK : E_POINTER; }

STDMETHODIMP SurfacePart::Save(IPropertyBag* bag, BOOL, BOOL) { return bag ? S_OK : E_POINTER; }

STDMETHODIMP SurfacePart::InitNew(IStorage* storage) { return storage ? S_OK : E_POINTER; }

STDMETHODIMP SurfacePart::Load(IStorage* storage) { return storage ? S_OK : E_POINTER; }

STDMETHODIMP SurfacePart::Save(IStorage* storage, BOOL) { return storage ? S_OK : E_POINTER; }

STDMETHODIMP SurfacePart::SaveCompleted(IStorage*) { return S_OK; }

STDMETHODIMP SurfacePart::HandsOffStorage() { return S_OK; }

}  // namespace corvanta
