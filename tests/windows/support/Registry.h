// The registry as registration leaves it: a subtree exported as a sorted set of lines, compared
// by sets, with the differences spelled out for failure messages. "[key]" for every key and
// "key|name=sz:data" for every REG_SZ value ("@" is the default value; other types show as
// "typeN:<size bytes>"), key paths relative to the root given.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "support/ComClient.h"

namespace corvanta::testing {

using Export = std::set<std::wstring>;

inline void ExportKey(HKEY root, const std::wstring& path, Export& out) {
  RegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS) return;
  out.insert(L"[" + path + L"]");
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    DWORD type = 0;
    BYTE data[2048];
    DWORD dataLength = sizeof data;
    if (RegEnumValueW(key.Get(), i, name, &nameLength, nullptr, &type, data, &dataLength) !=
        ERROR_SUCCESS) {
      break;
    }
    std::wstring text;
    if (type == REG_SZ) {
      text = std::wstring(reinterpret_cast<const wchar_t*>(data), dataLength / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
    } else {
      text = L"<" + std::to_wstring(dataLength) + L" bytes>";
    }
    out.insert(path + L"|" + (nameLength == 0 ? L"@" : std::wstring(name, nameLength)) + L"=" +
               (type == REG_SZ ? L"sz:" : L"type" + std::to_wstring(type) + L":") + text);
  }
  std::vector<std::wstring> children;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key.Get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    children.emplace_back(name, nameLength);
  }
  for (const auto& child : children) {
    ExportKey(root, path.empty() ? child : path + L"\\" + child, out);
  }
}

// The keys below a classes root that registration may touch, each with its subtree.
inline const std::vector<std::wstring>& RegistrationKeys() {
  static const std::vector<std::wstring> keys = {
      L"CLSID\\" + GuidText(kClsid), std::wstring(kProgId.begin(), kProgId.end()),
      L"TypeLib\\" + GuidText(kLibIdGuid), L"Interface\\" + GuidText(kIid),
      L"Interface\\" + GuidText(kEventsIid)};
  return keys;
}
inline Export Registration(HKEY classes) {
  Export out;
  for (const auto& key : RegistrationKeys()) ExportKey(classes, key, out);
  return out;
}

// What one export has that the other lacks.
inline std::string Difference(const Export& got, const Export& want) {
  std::string text;
  for (const auto& line : got) {
    if (!want.count(line)) text += "  unexpected: " + Narrow(line) + "\n";
  }
  for (const auto& line : want) {
    if (!got.count(line)) text += "  missing:    " + Narrow(line) + "\n";
  }
  return text;
}

}  // namespace corvanta::testing
