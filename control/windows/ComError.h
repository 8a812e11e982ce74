// The one place where a failure becomes an HRESULT: every exception that reaches the COM
// boundary is turned into an error report, then delivered as IErrorInfo (vtable callers) or as
// EXCEPINFO (dispatch callers). No exception ever leaves a COM method.
#pragma once

#include "control/windows/ComTypes.h"
#include "control/windows/Win32.h"

namespace corvanta::com {

struct ErrorReport {
  HRESULT hresult;
  Bstr description;  // may be null when even that allocation failed
};

// Call inside a catch block: the run-time error's HRESULT and text; std::bad_alloc is
// E_OUTOFMEMORY, anything else E_UNEXPECTED.
ErrorReport ReportCurrentException() noexcept;

// Call inside a catch block: sets the thread's IErrorInfo (source "Corvanta", the error's text,
// GUID iid) and returns the HRESULT.
HRESULT SetErrorInfoFromCurrentException(REFIID iid) noexcept;

// Fills EXCEPINFO the way dispatch callers read it: scode, source, description, wCode 0.
void FillExcepInfo(EXCEPINFO* info, ErrorReport report) noexcept;

// Returns hr; a failure clears the thread's error object first. Every failing method of an
// interface that supports error info either sets its own error object or goes through this, so
// a host that reads GetErrorInfo after the failure never gets an older call's error.
HRESULT WithoutErrorInfo(HRESULT hr) noexcept;

// Runs body, mapping any exception to an HRESULT with IErrorInfo for iid.
template <typename Body>
HRESULT Guarded(REFIID iid, Body&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (...) {
    return SetErrorInfoFromCurrentException(iid);
  }
}

}  // namespace corvanta::com
