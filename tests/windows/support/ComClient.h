// What the module's tests share: the module loaded as a client loads it, the control created
// through its class factory, RAII holders for COM pointers, BSTRs and registry keys, the paths
// the test environment passes in, Wine's regsvr32, and the stand-in winmm's call log; with the
// member identifiers and the script-call helper.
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
#include "support/Members.h"
#include "support/ScriptCall.h"

namespace corvanta::testing {

using com::ComPtr;
using com::kClsid;
using com::kEventsIid;
using com::kIid;
using com::kLibIdGuid;

// For out-parameters that take a void**.
template <typename T>
void** PutVoid(ComPtr<T>& holder) {
  return reinterpret_cast<void**>(holder.Put());
}

inline std::wstring Environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? value : L"";
}

// The built Corvanta.ocx, as the test environment names it.
inline std::wstring ModulePath() { return Environment(L"CORVANTA_MODULE"); }
// A file of the source tree, for instance L"surface/ToolboxBitmap.map".
inline std::wstring SourcePath(const std::wstring& relative) {
  return Environment(L"CORVANTA_SOURCE_DIR") + L"/" + relative;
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
    handle = LoadLibraryW(ModulePath().c_str());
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

// Text for failure messages: anything beyond ASCII as '?'.
inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

inline std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// Owns a BSTR: one made from a text, or one an out-parameter fills (Put).
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::wstring& text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b_); }
  BSTR* Put() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  // The slot itself, for a by-reference argument the callee may replace.
  BSTR* Address() { return &b_; }
  BSTR Get() const { return b_; }
  bool IsNull() const { return b_ == nullptr; }
  std::wstring Text() const {
    return b_ == nullptr ? std::wstring() : std::wstring(b_, SysStringLen(b_));
  }

 private:
  BSTR b_ = nullptr;
};

class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY* Put() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Wine's regsvr32, a client none of us wrote: it loads the module by path and calls the entry
// points itself. Its exit code, or -1 when it cannot start and -2 when it gives none.
inline DWORD RunRegsvr32(const std::wstring& arguments) {
  std::wstring command = L"regsvr32.exe " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return static_cast<DWORD>(-1);
  }
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = static_cast<DWORD>(-2);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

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
