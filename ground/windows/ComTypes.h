// The module's identifiers as GUIDs, and the String/BSTR conversions of the COM boundary.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "ground/Identifiers.h"
#include "ground/RuntimeError.h"
#include "ground/UniqueHandle.h"
#include "ground/windows/Win32.h"

namespace corvanta::com {

constexpr GUID ToGuid(const Guid& g) {
  return GUID{g.data1,
              g.data2,
              g.data3,
              {g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
               g.data4[7]}};
}

inline constexpr GUID kLibIdGuid = ToGuid(kLibId);
inline constexpr GUID kClsid = ToGuid(kClsidCorvantaCtrl);
inline constexpr GUID kIid = ToGuid(kIidCorvantaCtrl);
inline constexpr GUID kEventsIid = ToGuid(kIidCorvantaCtrlEvents);

// A counted BSTR (NULL is the empty String) as a String, embedded NULs kept.
inline String ToString(BSTR text) {
  String result(SysStringLen(text), u'\0');
  if (!result.empty()) std::memcpy(result.data(), text, result.size() * sizeof(char16_t));
  return result;
}

// Owns one BSTR.
class Bstr : public UniqueHandle<BSTR, &SysFreeString> {
 public:
  using UniqueHandle::UniqueHandle;
  // nullptr when the allocation fails.
  static Bstr From(std::u16string_view text) noexcept {
    static_assert(sizeof(OLECHAR) == sizeof(char16_t));
    Bstr result(SysAllocStringLen(nullptr, static_cast<UINT>(text.size())));
    if (result && !text.empty()) {
      std::memcpy(result.Get(), text.data(), text.size() * sizeof(char16_t));
    }
    return result;
  }
};

// Owns one VARIANT, cleared at the end of its scope.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v_); }

  VARIANT* Get() { return &v_; }
  const VARIANT* Get() const { return &v_; }

 private:
  VARIANT v_;
};

// A NUL-terminated wide copy, for the Win32 calls that take one.
inline std::wstring ToWide(const String& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace corvanta::com
