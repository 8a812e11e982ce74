// IObjectSafety of the control.
#include "control/windows/SafetyPart.h"

#include "control/windows/CorvantaObject.h"
#include "ground/windows/ComTypes.h"

namespace corvanta {
namespace {

// The only option the control can honour, and only on its persistence interfaces.
constexpr DWORD kSafeForData = INTERFACESAFE_FOR_UNTRUSTED_DATA;

bool IsPersistence(REFIID iid) {
  return IsEqualIID(iid, IID_IPersistStreamInit) || IsEqualIID(iid, IID_IPersistPropertyBag) ||
         IsEqualIID(iid, IID_IPersistStorage);
}

}  // namespace

bool SafetyPart::Classify(REFIID iid, Kind& kind) {
  if (IsPersistence(iid)) {
    kind = Kind::Persistence;
    return true;
  }
  if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, com::kIid)) {
    kind = Kind::Dispatch;
    return true;
  }
  // Any other interface the object has supports no option at all.
  com::ComPtr<IUnknown> other;
  if (FAILED(com::OuterOf<CorvantaObject>(*this).QueryInterface(
          iid, reinterpret_cast<void**>(other.Put())))) {
    return false;
  }
  kind = Kind::Other;
  return true;
}

DWORD& SafetyPart::EnabledFor(REFIID iid) {
  if (IsEqualIID(iid, IID_IPersistStreamInit)) return streamEnabled_;
  if (IsEqualIID(iid, IID_IPersistPropertyBag)) return bagEnabled_;
  return storageEnabled_;
}

STDMETHODIMP SafetyPart::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  Kind kind = Kind::Other;
  if (!Classify(iid, kind)) return E_NOINTERFACE;
  if (kind == Kind::Persistence) {
    *supported = kSafeForData;
    *enabled = EnabledFor(iid);
  }
  return S_OK;
}

STDMETHODIMP SafetyPart::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
  Kind kind = Kind::Other;
  if (!Classify(iid, kind)) return E_NOINTERFACE;
  const DWORD supported = kind == Kind::Persistence ? kSafeForData : 0;
  // Turning an option off is always possible; turning on one the interface lacks is not.
  if ((mask & enabled & ~supported) != 0) return E_FAIL;
  if (kind == Kind::Persistence) {
    DWORD& current = EnabledFor(iid);
    current = (current & ~(mask & supported)) | (mask & enabled & supported);
  }
  return S_OK;
}

}  // namespace corvanta
