// Two small parts of the COM object: IProvideClassInfo2 (the coclass and its event interface)
// and ISupportErrorInfo.
#pragma once

#include "ground/windows/ComBase.h"
#include "ground/windows/Win32.h"

namespace corvanta {

class ClassInfoPart : public IProvideClassInfo2 {
 public:
  using QueryTable = com::QueryTable<com::Entry<IProvideClassInfo2, IProvideClassInfo>>;

  STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
  STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

 protected:
  ClassInfoPart() = default;
  ~ClassInfoPart() = default;
};

class ErrorInfoPart : public ISupportErrorInfo {
 public:
  using QueryTable = com::QueryTable<com::Entry<ISupportErrorInfo>>;

  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

 protected:
  ErrorInfoPart() = default;
  ~ErrorInfoPart() = default;
};

}  // namespace corvanta
