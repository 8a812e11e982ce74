// IProvideClassInfo2 and ISupportErrorInfo.
#include "control/windows/InfoParts.h"

#include "ground/windows/ComError.h"
#include "ground/windows/ComTypes.h"
#include "ground/windows/TypeLibrary.h"

namespace corvanta {

// Answers a host's questions about the class from the module's type information and fixed
// identifiers.
STDMETHODIMP ClassInfoPart::GetClassInfo(ITypeInfo** info) {
  return com::LoadModuleTypeInfo(com::kClsid, info);
}

STDMETHODIMP ClassInfoPart::GetGUID(DWORD kind, GUID* guid) {
  if (guid == nullptr) return E_POINTER;
  *guid = GUID_NULL;
  // Any other kind fails with GUID_NULL already stored.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *guid = com::kEventsIid;
  return S_OK;
}

STDMETHODIMP ErrorInfoPart::InterfaceSupportsErrorInfo(REFIID iid) {
  // S_FALSE is a success code, so callers must compare with S_OK; SUCCEEDED would accept both.
  return com::SupportsErrorInfo(iid) ? S_OK : S_FALSE;
}

}  // namespace corvanta
