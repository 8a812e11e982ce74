// Exceptions to HRESULTs, IErrorInfo and EXCEPINFO.
#include "ground/windows/ComError.h"

#include <new>
#include <utility>

#include "ground/windows/ComBase.h"

namespace corvanta::com {
namespace {

// Turns the exception being handled into what a COM caller reads: an HRESULT, the thread's error
// object and an EXCEPINFO. ReportCaught takes code and text from ReportCurrentException, publishes
// them, then moves the text into FillExcepInfo. The bare throw needs a current exception; without
// one the process terminates.
ErrorReport Report(HRESULT hresult, std::u16string_view text) noexcept {
  return {hresult, Bstr::From(text)};
}

}  // namespace

ErrorReport ReportCurrentException() noexcept {
  try {
    throw;
  } catch (const RuntimeError& error) {
    return Report(error.HResult(), error.Description());
  } catch (const std::bad_alloc&) {
    return Report(E_OUTOFMEMORY, u"Out of memory");
  } catch (...) {
    return Report(E_UNEXPECTED, u"Unexpected error");
  }
}

// Must keep the same mapping as ReportCurrentException; it allocates no BSTR, as only the code is
// wanted.
HRESULT CaughtResult() noexcept {
  try {
    throw;
  } catch (const RuntimeError& error) {
    return error.HResult();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT ReportCaught(REFIID iid, EXCEPINFO* info) noexcept {
  ErrorReport report = ReportCurrentException();
  // Copied before report is moved away below.
  const HRESULT hresult = report.hresult;
  if (SupportsErrorInfo(iid)) {
    ComPtr<ICreateErrorInfo> create;
    // A failure here costs only the error text; the caller still gets the HRESULT.
    if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
      const Bstr source = Bstr::From(kErrorSource);
      create->SetGUID(iid);
      create->SetSource(source.Get());
      create->SetDescription(report.description.Get());
      ComPtr<IErrorInfo> errorInfo;
      if (SUCCEEDED(
              create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(errorInfo.Put())))) {
        SetErrorInfo(0, errorInfo.Get());
      }
    }
  }
  if (info != nullptr) FillExcepInfo(info, std::move(report));
  return hresult;
}

HRESULT WithoutErrorInfo(HRESULT hr) noexcept {
  if (FAILED(hr)) SetErrorInfo(0, nullptr);
  return hr;
}

void FillExcepInfo(EXCEPINFO* info, ErrorReport report) noexcept {
  if (info == nullptr) return;
  *info = EXCEPINFO{};
  info->wCode = 0;
  info->scode = report.hresult;
  // Detach hands both BSTRs to the EXCEPINFO, whose reader must free them.
  info->bstrSource = Bstr::From(kErrorSource).Detach();
  info->bstrDescription = report.description.Detach();
}

}  // namespace corvanta::com
