// A registry subtree as a sorted set of lines, for comparing what registration wrote:
// "[key]" for every key and "key|name=data" for every REG_SZ value ("@" is the default value;
// other types show as "<type n>"), with key paths relative to the root given.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace corvanta::reach {

using Export = std::set<std::wstring>;

inline void ExportKey(HKEY root, const std::wstring& path, Export& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  out.insert(L"[" + path + L"]");
  std::vector<std::wstring> children;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    DWORD type = 0;
    wchar_t data[1024];
    DWORD dataLength = sizeof data;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data),
                      &dataLength) != ERROR_SUCCESS) {
      break;
    }
    std::wstring text(data, dataLength / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (type != REG_SZ) text = L"<type " + std::to_wstring(type) + L">";
    out.insert(path + L"|" + (nameLength == 0 ? L"@" : std::wstring(name, nameLength)) + L"=" +
               text);
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    children.emplace_back(name, nameLength);
  }
  RegCloseKey(key);
  for (const auto& child : children) {
    ExportKey(root, path.empty() ? child : path + L"\\" + child, out);
  }
}

// The keys below a classes root that registration may touch, each with its subtree.
inline Export Registration(HKEY classes) {
  Export out;
  for (const wchar_t* key :
       {L"CLSID\\{533CFD8F-3373-44E2-9C71-4A676FBB87E2}", L"Corvanta.CorvantaCtrl",
        L"TypeLib\\{5972F063-876F-4EFE-8E86-C6097B869BE1}",
        L"Interface\\{161008A4-8664-44F6-8099-C9AC1A78870E}",
        L"Interface\\{20BD83CF-EE90-44CF-8BA1-B0EB61E19B91}"}) {
    ExportKey(classes, key, out);
  }
  return out;
}

inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// What one export has that the other lacks, for failure messages.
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

}  // namespace corvanta::reach
