// IDispatch of _CorvantaCtrl, driven by the method table.
//
// Invoke binds the arguments itself instead of leaving them to ITypeInfo::Invoke, because script
// hosts pass variables as VT_BYREF|VT_VARIANT, which that binding refuses against the [in, out]
// pointer parameters. Every by-reference form is looked through; an argument exactly of the
// parameter's type is passed as a reference to the caller's own storage (so that a note-off sees
// a variable changed during the hold), anything else is coerced into a local. Nothing is ever
// written back into the caller's arguments.
#include <array>
#include <optional>
#include <string_view>

#include "control/MethodTable.h"
#include "control/windows/ControlPart.h"
#include "control/windows/CorvantaObject.h"
#include "ground/windows/ComError.h"
#include "ground/windows/TypeLibrary.h"

namespace corvanta {
namespace {

// As many as the longest parameter list of the table (PlayNote's).
constexpr std::size_t kMaxArguments = 4;
// VT_BYREF|VT_VARIANT chains longer than this are not a caller's variable but garbage.
constexpr int kMaxIndirections = 4;

char16_t FoldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Dispatch names compare without regard to letter case.
bool SameName(std::u16string_view name, const OLECHAR* given) {
  std::size_t i = 0;
  for (; i < name.size(); ++i) {
    if (given[i] == 0 || FoldAscii(static_cast<char16_t>(given[i])) != FoldAscii(name[i])) {
      return false;
    }
  }
  return given[i] == 0;
}

const MethodInfo* FindMethodByName(const OLECHAR* name) {
  for (const auto& method : kMethodTable) {
    if (SameName(method.name, name)) return &method;
  }
  return nullptr;
}

// Storage for an argument that had to be converted.
struct LocalValue {
  Integer integer = 0;
  Long longValue = 0;
  Double real = 0;
  std::optional<String> text;
};

// The value of a 16- or 32-bit integer variant, by value or by reference: converted here
// directly, as VariantChangeType would, since JScript passes every integer as VT_I4.
std::optional<Long> IntegerValue(const VARIANT* value) {
  switch (V_VT(value)) {
    case VT_I2: return V_I2(value);
    case VT_BYREF | VT_I2: return *V_I2REF(value);
    case VT_I4: return static_cast<Long>(V_I4(value));
    case VT_BYREF | VT_I4: return static_cast<Long>(*V_I4REF(value));
    default: return std::nullopt;
  }
}

// Any other variant goes through the platform's coercion, to the parameter's type. Its failures
// reach the caller as the answers Invoke may give for an argument: a date beyond the calendar
// (E_INVALIDARG) or an object whose value fails in its own way is a type mismatch.
HRESULT Coerce(const VARIANT* value, VARTYPE type, LocalValue& local) {
  com::Variant converted;
  const HRESULT hr = VariantChangeType(converted.Get(), const_cast<VARIANT*>(value), 0, type);
  if (hr == DISP_E_OVERFLOW || hr == DISP_E_BADVARTYPE || hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  switch (type) {
    case VT_I2: local.integer = V_I2(converted.Get()); break;
    case VT_I4: local.longValue = static_cast<Long>(V_I4(converted.Get())); break;
    case VT_R8: local.real = V_R8(converted.Get()); break;
    default: local.text = com::ToString(V_BSTR(converted.Get())); break;
  }
  return S_OK;
}

// Binds one argument to a parameter of the given type.
HRESULT BindArgument(const VARIANT* value, ValueType type, LocalValue& local, ArgumentRef& bound) {
  for (int depth = 0; V_VT(value) == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == kMaxIndirections || V_VARIANTREF(value) == nullptr) return DISP_E_TYPEMISMATCH;
    value = V_VARIANTREF(value);
  }
  const VARTYPE vt = V_VT(value);
  if ((vt & VT_BYREF) != 0 && V_BYREF(value) == nullptr) return DISP_E_TYPEMISMATCH;
  // How a host marks an argument left out; every parameter is required.
  if (vt == VT_ERROR && V_ERROR(value) == DISP_E_PARAMNOTFOUND) return DISP_E_PARAMNOTOPTIONAL;

  switch (type) {
    case ValueType::Integer:
      if (vt == (VT_BYREF | VT_I2)) {
        bound = static_cast<const Integer*>(V_I2REF(value));
        return S_OK;
      }
      if (vt == VT_I2) {
        bound = static_cast<const Integer*>(&V_I2(value));
        return S_OK;
      }
      if (const auto integer = IntegerValue(value)) {
        if (*integer < -32768 || *integer > 32767) return DISP_E_OVERFLOW;
        local.integer = static_cast<Integer>(*integer);
      } else if (const HRESULT hr = Coerce(value, VT_I2, local); FAILED(hr)) {
        return hr;
      }
      bound = &local.integer;
      return S_OK;
    case ValueType::Double:
      if (vt == (VT_BYREF | VT_R8)) {
        bound = static_cast<const Double*>(V_R8REF(value));
        return S_OK;
      }
      if (vt == VT_R8) {
        bound = static_cast<const Double*>(&V_R8(value));
        return S_OK;
      }
      if (const auto integer = IntegerValue(value)) {
        local.real = *integer;
      } else if (const HRESULT hr = Coerce(value, VT_R8, local); FAILED(hr)) {
        return hr;
      }
      bound = &local.real;
      return S_OK;
    case ValueType::Long:
      // LONG is a distinct C++ type from Long, so even a VT_I4 is copied; the control reads
      // this parameter once.
      if (const auto integer = IntegerValue(value)) {
        local.longValue = *integer;
      } else if (const HRESULT hr = Coerce(value, VT_I4, local); FAILED(hr)) {
        return hr;
      }
      bound = &local.longValue;
      return S_OK;
    case ValueType::String:
      if (vt == (VT_BYREF | VT_BSTR)) {
        local.text = com::ToString(*V_BSTRREF(value));
      } else if (vt == VT_BSTR) {
        local.text = com::ToString(V_BSTR(value));
      } else if (const HRESULT hr = Coerce(value, VT_BSTR, local); FAILED(hr)) {
        return hr;
      }
      bound = &*local.text;
      return S_OK;
  }
  return E_UNEXPECTED;
}

HRESULT StoreResult(const MethodResult& value, VARIANT* result) {
  if (result == nullptr) return S_OK;
  if (const auto* integer = std::get_if<Integer>(&value)) {
    V_VT(result) = VT_I2;
    V_I2(result) = *integer;
  } else if (const auto* text = std::get_if<String>(&value)) {
    // Made first: if it cannot be, the empty String already there stays.
    com::Bstr bstr = com::Bstr::From(*text);
    if (!bstr) return E_OUTOFMEMORY;
    VariantClear(result);
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = bstr.Detach();
  }
  return S_OK;
}

}  // namespace

STDMETHODIMP ControlPart::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return com::WithoutErrorInfo(E_POINTER);
  *count = 1;
  return S_OK;
}

STDMETHODIMP ControlPart::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return com::WithoutErrorInfo(E_POINTER);
  *info = nullptr;
  if (index != 0) return com::WithoutErrorInfo(DISP_E_BADINDEX);
  return com::WithoutErrorInfo(com::LoadModuleTypeInfo(com::kIid, info));
}

STDMETHODIMP ControlPart::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                        DISPID* ids) {
  if (!IsEqualIID(iid, IID_NULL)) return com::WithoutErrorInfo(DISP_E_UNKNOWNINTERFACE);
  if (names == nullptr || ids == nullptr || count == 0) return com::WithoutErrorInfo(E_INVALIDARG);
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;

  const MethodInfo* method = names[0] != nullptr ? FindMethodByName(names[0]) : nullptr;
  if (method == nullptr) return com::WithoutErrorInfo(DISP_E_UNKNOWNNAME);
  ids[0] = method->memberId;

  // The further names are parameter names; their identifiers are their positions.
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    for (std::size_t p = 0; p < method->parameters.size(); ++p) {
      if (names[i] != nullptr && SameName(method->parameters[p].name, names[i])) {
        ids[i] = static_cast<DISPID>(p);
      }
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return com::WithoutErrorInfo(hr);
}

STDMETHODIMP ControlPart::Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags,
                                 DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                 UINT* argumentError) {
  const HRESULT hr =
      InvokeMethod(member, iid, lcid, flags, params, result, exception, argumentError);
  // A run-time error has set its error object; every other failure leaves none behind.
  return hr == DISP_E_EXCEPTION ? hr : com::WithoutErrorInfo(hr);
}

HRESULT ControlPart::InvokeMethod(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
  if (result != nullptr) VariantInit(result);
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const MethodInfo* method = FindMethod(static_cast<Long>(member));
  // Only method calls: a script host adds DISPATCH_PROPERTYGET when it wants the result.
  if (method == nullptr || (flags & DISPATCH_METHOD) == 0 ||
      (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
    return DISP_E_MEMBERNOTFOUND;
  }
  // A String result is the empty String from the start, as in the vtable call: whatever fails
  // below, the caller's variant holds it.
  if (result != nullptr && method->result == ResultType::String) {
    V_BSTR(result) = SysAllocStringLen(nullptr, 0);
    if (V_BSTR(result) == nullptr) return E_OUTOFMEMORY;
    V_VT(result) = VT_BSTR;
  }
  if (params == nullptr) return E_INVALIDARG;

  const UINT argumentCount = params->cArgs;
  const UINT namedCount = params->cNamedArgs;
  if (namedCount > argumentCount || (argumentCount > 0 && params->rgvarg == nullptr) ||
      (namedCount > 0 && params->rgdispidNamedArgs == nullptr)) {
    return E_INVALIDARG;
  }
  const std::size_t parameterCount = method->parameters.size();
  if (parameterCount > kMaxArguments) return E_UNEXPECTED;  // a longer method needs a larger bound
  if (argumentCount != parameterCount) return DISP_E_BADPARAMCOUNT;

  // Which entry of rgvarg feeds each parameter: positional arguments come last, in reverse
  // order; each named argument names a parameter after them, once.
  constexpr UINT kUnbound = ~0u;
  std::array<UINT, kMaxArguments> source;
  source.fill(kUnbound);
  const UINT positionalCount = argumentCount - namedCount;
  for (UINT p = 0; p < positionalCount; ++p) source[p] = argumentCount - 1 - p;
  for (UINT i = 0; i < namedCount; ++i) {
    const DISPID id = params->rgdispidNamedArgs[i];
    if (id < static_cast<DISPID>(positionalCount) || id >= static_cast<DISPID>(parameterCount) ||
        source[static_cast<std::size_t>(id)] != kUnbound) {
      if (argumentError != nullptr) *argumentError = i;
      return DISP_E_PARAMNOTFOUND;
    }
    source[static_cast<std::size_t>(id)] = i;
  }

  // Held from here: converting an argument can run the host's code (an object's value), which
  // may let the control go before the method has even started.
  const com::ComPtr<IUnknown> hold(this);
  try {
    std::array<LocalValue, kMaxArguments> locals;
    std::array<ArgumentRef, kMaxArguments> arguments;
    for (std::size_t p = 0; p < parameterCount; ++p) {
      const HRESULT hr = BindArgument(&params->rgvarg[source[p]], method->parameters[p].type,
                                      locals[p], arguments[p]);
      if (FAILED(hr)) {
        if (argumentError != nullptr) *argumentError = source[p];
        return hr;
      }
    }

    const MethodResult value =
        method->call(Object().Control(), std::span(arguments.data(), parameterCount));
    return StoreResult(value, result);
  } catch (...) {
    // The error object as a vtable call sets it, for hosts that read GetErrorInfo after any
    // failure, and the same error in EXCEPINFO, where dispatch callers look.
    com::ReportCaught(com::kIid, exception);
    return DISP_E_EXCEPTION;
  }
}

}  // namespace corvanta
