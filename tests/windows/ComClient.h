// What the module's tests share: the module loaded as a client loads it, the control created
// through its class factory, small RAII holders, and the stand-in winmm's call log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/windows/CorvantaInterface.h"
#include "ground/Identifiers.h"
#include "ground/windows/ComBase.h"
#include "ground/windows/ComTypes.h"
#include "ground/windows/Win32.h"

namespace corvanta::testing {

using com::ComPtr;
using com::kClsid;
using com::kEventsIid;
using com::kIid;

// The member identifiers, as a host that knows the type library uses them.
constexpr DISPID kDeActivate = 0x60030001;
constexpr DISPID kGetInstrument = 0x60030002;
constexpr DISPID kGetInstrumentCount = 0x60030003;
constexpr DISPID kInitialize = 0x60030004;
constexpr DISPID kPlayNote = 0x60030006;
constexpr DISPID kSetInstrument = 0x60030008;
constexpr DISPID kSetPan = 0x60030009;
constexpr DISPID kGetNote = 0x6003000B;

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

inline std::wstring Environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? value : L"";
}

// The built module, loaded once per test program, with its four entry points.
class Module {
 public:
  static Module& Get() {
    static Module module;
    return module;
  }

  HMODULE handle = nullptr;
  HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;

  ComPtr<IClassFactory> Factory() const {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Put())),
              S_OK);
    return factory;
  }

 private:
  Module() {
    CoInitialize(nullptr);
    const std::wstring path = Environment(L"CORVANTA_MODULE");
    handle = LoadLibraryW(path.c_str());
    if (handle == nullptr) {
      ADD_FAILURE() << "cannot load the module from CORVANTA_MODULE";
      return;
    }
    getClassObject = reinterpret_cast<decltype(getClassObject)>(
        reinterpret_cast<void (*)()>(GetProcAddress(handle, "DllGetClassObject")));
    canUnloadNow = reinterpret_cast<decltype(canUnloadNow)>(
        reinterpret_cast<void (*)()>(GetProcAddress(handle, "DllCanUnloadNow")));
  }
};

// A new control, asked for interface I.
template <typename I>
ComPtr<I> CreateControl(const IID& iid = com::IidOf<I>()) {
  ComPtr<I> control;
  const ComPtr<IClassFactory> factory = Module::Get().Factory();
  if (!factory) return control;
  EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(control.Put())), S_OK);
  return control;
}

template <typename To, typename From>
ComPtr<To> Query(From* from, const IID& iid = com::IidOf<To>()) {
  ComPtr<To> to;
  if (from != nullptr) from->QueryInterface(iid, reinterpret_cast<void**>(to.Put()));
  return to;
}

// The count an object reports after one AddRef/Release pair: its count before them.
inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

inline std::wstring Text(BSTR text) { return std::wstring(text, SysStringLen(text)); }

inline std::string Hex(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

// Owns a BSTR made from a literal.
class TestBstr {
 public:
  explicit TestBstr(const std::wstring& text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  TestBstr(const TestBstr&) = delete;
  TestBstr& operator=(const TestBstr&) = delete;
  ~TestBstr() { SysFreeString(b_); }
  BSTR Get() const { return b_; }
  BSTR* Address() { return &b_; }

 private:
  BSTR b_;
};

// The stand-in winmm's call log (CORVANTA_WINMM_LOG), one line per call.
class WinmmLog {
 public:
  // A fresh file for this program; set before winmm.dll is loaded, since the stand-in reads
  // its switches once, when it loads.
  explicit WinmmLog(const std::wstring& name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path_ = std::wstring(folder) + name;
    DeleteFileW(path_.c_str());
    SetEnvironmentVariableW(L"CORVANTA_WINMM_LOG", path_.c_str());
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream file(path_.c_str());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // Lines logged since the last call, with the handle fields left out, so that cases compare
  // what was sent: "midiOutShortMsg 0x00643C90", "midiOutReset", "midiOutOpen -> 0", ...
  std::vector<std::string> Take() {
    std::vector<std::string> all = Lines();
    std::vector<std::string> fresh;
    for (std::size_t i = taken_; i < all.size(); ++i) fresh.push_back(Simplify(all[i]));
    taken_ = all.size();
    return fresh;
  }

 private:
  static std::string Simplify(const std::string& line) {
    std::istringstream words(line);
    std::string function, word, out;
    words >> function;
    out = function;
    while (words >> word) {
      if (word.rfind("message=", 0) == 0) out += " " + word.substr(8);
      if (word == "->") {
        words >> word;
        if (function == "midiOutOpen") out += " -> " + word;
      }
    }
    return out;
  }

  std::wstring path_;
  std::size_t taken_ = 0;
};

}  // namespace corvanta::testing
