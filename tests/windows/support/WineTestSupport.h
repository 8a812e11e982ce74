// Small helpers for the tests of the Windows module: owning holders for COM pointers, BSTRs and
// registry keys, GUID text, and the paths the test environment passes in.
#pragma once

#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace corvanta::wintest {

template <typename T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { Reset(); }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class Bstr {
 public:
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b_); }
  BSTR* Put() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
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

inline std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

inline std::wstring Environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value == nullptr ? std::wstring() : std::wstring(value);
}

// The built Corvanta.ocx, as the test environment names it.
inline std::wstring ModulePath() { return Environment(L"CORVANTA_MODULE"); }
// A file of the source tree, for instance L"surface/ToolboxBitmap.map".
inline std::wstring SourcePath(const std::wstring& relative) {
  return Environment(L"CORVANTA_SOURCE_DIR") + L"/" + relative;
}

inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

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

}  // namespace corvanta::wintest
