// The one place where a failure becomes an HRESULT: every exception that reaches the COM
// boundary goes through ReportCaught, which maps it to its HRESULT and delivers its text as
// IErrorInfo (for the interfaces that support error info) and as EXCEPINFO (for dispatch
// callers). The guards below run method bodies through it; no exception ever leaves a COM method.
#pragma once

#include <type_traits>

#include "ground/windows/ComTypes.h"
#include "ground/windows/Win32.h"

namespace corvanta::com {

struct ErrorReport {
  HRESULT hresult;
  Bstr description;  // may be null when even that allocation failed
};

// Whether the thread's error object describes a failure of iid: only the control's own
// interface (_CorvantaCtrl, and IDispatch on it) answers so, as ISupportErrorInfo says.
inline bool SupportsErrorInfo(REFIID iid) noexcept { return IsEqualIID(iid, kIid) != FALSE; }

// Call inside a catch block: the run-time error's HRESULT and text; std::bad_alloc is
// E_OUTOFMEMORY, anything else E_UNEXPECTED.
ErrorReport ReportCurrentException() noexcept;

// Call inside a catch block, on the way out of a method of iid: the caught exception's HRESULT.
// Where iid supports error info, the thread's error object is set (source "Corvanta", the
// error's text, GUID iid); with info, the same error fills that EXCEPINFO.
HRESULT ReportCaught(REFIID iid, EXCEPINFO* info = nullptr) noexcept;

// Fills EXCEPINFO the way dispatch callers read it: scode, source, description, wCode 0.
void FillExcepInfo(EXCEPINFO* info, ErrorReport report) noexcept;

// Returns hr; a failure clears the thread's error object first. Every failing method of an
// interface that supports error info either sets its own error object or goes through this, so
// a host that reads GetErrorInfo after the failure never gets an older call's error.
HRESULT WithoutErrorInfo(HRESULT hr) noexcept;

// Call inside a catch block, where no interface's error object is concerned (a helper, a
// factory): the caught exception's HRESULT alone.
HRESULT CaughtResult() noexcept;

namespace detail {

// Runs body, which returns nothing (S_OK) or its own HRESULT; an exception ends it with what
// caught() answers inside the catch block.
template <typename Body, typename Caught>
HRESULT RunGuarded(Body&& body, Caught&& caught) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return S_OK;
    } else {
      return body();
    }
  } catch (...) {
    return caught();
  }
}

}  // namespace detail

// Runs body, a method of iid; an exception ends it with ReportCaught(iid).
template <typename Body>
HRESULT Guarded(REFIID iid, Body&& body) noexcept {
  return detail::RunGuarded(body, [&iid] { return ReportCaught(iid); });
}

// The same for code outside any interface's methods: an exception ends it with CaughtResult().
template <typename Body>
HRESULT Guarded(Body&& body) noexcept {
  return detail::RunGuarded(body, [] { return CaughtResult(); });
}

}  // namespace corvanta::com
