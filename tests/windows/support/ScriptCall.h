// A method call as a script host makes it: through IDispatch::Invoke by member identifier, every
// argument a script variable passed by reference, method or property get, the result and any
// exception taken and freed.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <string>
#include <vector>

namespace corvanta::testing {

// Arguments by value, as a test builds them.
inline VARIANT I2(short value) {
  VARIANT v;
  V_VT(&v) = VT_I2;
  V_I2(&v) = value;
  return v;
}
inline VARIANT I4(long value) {
  VARIANT v;
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}
inline VARIANT R8(double value) {
  VARIANT v;
  V_VT(&v) = VT_R8;
  V_R8(&v) = value;
  return v;
}
// The caller owns the string: VariantClear frees it.
inline VARIANT Str(const wchar_t* text) {
  VARIANT v;
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(text);
  return v;
}

// What one Invoke answered: the HRESULT, and for an exception its code and description.
struct Answer {
  HRESULT hr = S_OK;
  HRESULT scode = S_OK;
  std::wstring description;
};

// The arguments in call order; each is cleared afterwards.
inline Answer Call(IDispatch* control, DISPID member, std::vector<VARIANT> variables = {}) {
  std::vector<VARIANT> arguments(variables.size());
  for (std::size_t i = 0; i < variables.size(); ++i) {
    V_VT(&arguments[i]) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&arguments[i]) = &variables[variables.size() - 1 - i];
  }
  DISPPARAMS params = {arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception = {};
  Answer answer;
  answer.hr =
      control->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                      &params, &result, &exception, nullptr);
  if (answer.hr == DISP_E_EXCEPTION) {
    answer.scode = exception.scode;
    if (exception.bstrDescription != nullptr) {
      answer.description =
          std::wstring(exception.bstrDescription, SysStringLen(exception.bstrDescription));
    }
  }
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  VariantClear(&result);
  for (auto& v : variables) VariantClear(&v);
  return answer;
}

}  // namespace corvanta::testing
