// The COM error boundary itself, as the module's methods use it: what a guarded body returns,
// what a caught exception becomes, and where the thread's error object is set.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "ground/windows/ComBase.h"
#include "ground/windows/ComError.h"

namespace corvanta {
namespace {

// The thread's error object now, taken (GetErrorInfo clears it): its description, or "none".
std::string TakeErrorInfo() {
  com::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return "none";
  BSTR source = nullptr;
  BSTR description = nullptr;
  info->GetSource(&source);
  info->GetDescription(&description);
  const std::string text =
      ToUtf8(com::ToString(source)) + ": " + ToUtf8(com::ToString(description));
  SysFreeString(source);
  SysFreeString(description);
  return text;
}

struct GuardCase {
  const char* name;
  HRESULT (*run)(REFIID iid);
  HRESULT expected;
  // The error object after a failure of the control's interface; other interfaces get none.
  const char* errorInfo;
};

const GuardCase kCases[] = {
    {"a body that returns nothing", [](REFIID iid) { return com::Guarded(iid, [] {}); }, S_OK,
     "none"},
    {"a body's own HRESULT",
     [](REFIID iid) { return com::Guarded(iid, [] { return OLE_E_NOCONNECTION; }); },
     OLE_E_NOCONNECTION, "none"},
    {"a run-time error",
     [](REFIID iid) { return com::Guarded(iid, [] { throw RuntimeError::Overflow(); }); },
     static_cast<HRESULT>(0x800A0006), "Corvanta: Overflow"},
    {"an allocation failure",
     [](REFIID iid) { return com::Guarded(iid, [] { throw std::bad_alloc(); }); }, E_OUTOFMEMORY,
     "Corvanta: Out of memory"},
    {"any other exception",
     [](REFIID iid) { return com::Guarded(iid, []() -> HRESULT { throw std::logic_error("x"); }); },
     E_UNEXPECTED, "Corvanta: Unexpected error"},
};

TEST(ErrorBoundary, ErrorInfoOnlyForTheInterfaceThatSupportsIt) {
  for (const GuardCase& c : kCases) {
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c.run(com::kIid), c.expected) << c.name;
    EXPECT_EQ(TakeErrorInfo(), c.errorInfo) << c.name << ", on _CorvantaCtrl";
    for (const IID& other : {IID_IOleObject, IID_IViewObject, IID_IConnectionPoint}) {
      EXPECT_EQ(c.run(other), c.expected) << c.name;
      EXPECT_EQ(TakeErrorInfo(), "none") << c.name << ", on an interface without error info";
    }
  }
  EXPECT_TRUE(com::SupportsErrorInfo(com::kIid));
  EXPECT_FALSE(com::SupportsErrorInfo(IID_IDispatch));
}

TEST(ErrorBoundary, DispatchCallersGetTheSameErrorInExcepInfo) {
  EXCEPINFO info{};
  SetErrorInfo(0, nullptr);
  HRESULT hr = S_OK;
  try {
    throw RuntimeError::InvalidCall();
  } catch (...) {
    hr = com::ReportCaught(com::kIid, &info);
  }
  EXPECT_EQ(hr, static_cast<HRESULT>(0x800A0005));
  EXPECT_EQ(info.scode, hr);
  EXPECT_EQ(info.wCode, 0);
  EXPECT_EQ(ToUtf8(com::ToString(info.bstrSource)), "Corvanta");
  EXPECT_EQ(ToUtf8(com::ToString(info.bstrDescription)), "Invalid procedure call or argument");
  EXPECT_EQ(TakeErrorInfo(), "Corvanta: Invalid procedure call or argument");
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
}

}  // namespace
}  // namespace corvanta
