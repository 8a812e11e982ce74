// Writes the module's registration table as the registry rows of its installer package, two WiX
// includes in one folder:
//   Classes.wxi        the rows of this width (the class, the interfaces, the type library's path
//                      of this width), to go inside the module's own component: they name the
//                      module's file, and they are there exactly when the module is;
//   SharedClasses.wxi  the rows both widths share (the ProgID, the type library's version keys),
//                      as one 32-bit component with the same GUID in both packages. Windows keeps
//                      one copy of these keys for both views of the registry, and Windows
//                      Installer counts that component's clients, so removing either width keeps
//                      the rows while the other needs them; a component GUID must never stand
//                      for a 32-bit and a 64-bit component at once.
// The rows come from the same table that DllRegisterServer walks, so the package and
// self-registration cannot drift apart.
//
//   corvanta_registration_rows <output folder> <module file id> <shared component GUID>
//
// The rows go below HKCR, which Windows Installer writes to the machine's or the user's classes
// by the installation's context. A key that the table names without data is left to the rows
// below it (Windows Installer creates it with them and removes it when it is empty again); one
// with nothing below it is created on install and removed on uninstall ("*").
//
// Exit code 0 on success; otherwise a message naming what failed, and neither file.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/windows/Registration.h"

namespace {

using corvanta::RegistryData;
using corvanta::RegistryEntry;

// Stands for the module's path while the row's text is escaped; no row can contain it.
constexpr wchar_t kModuleMark = L'\x01';

std::wstring Xml(const std::wstring& text) {
  std::wstring out;
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A registry value is a formatted string in Windows Installer: brackets are escaped, a leading
// '#' would make it a number, and the module's path is the installed file's reference.
std::wstring Formatted(const std::wstring& text, const std::wstring& fileId) {
  std::wstring out;
  if (!text.empty() && text.front() == L'#') out += L'#';
  for (const wchar_t c : text) {
    if (c == L'[') {
      out += L"[\\[]";
    } else if (c == L']') {
      out += L"[\\]]";
    } else if (c == kModuleMark) {
      out += L"[#" + fileId + L"]";
    } else {
      out += c;
    }
  }
  return out;
}

bool Lower(wchar_t a, wchar_t b) { return towlower(a) == towlower(b); }

bool SameKey(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!Lower(a[i], b[i])) return false;
  }
  return true;
}

bool Below(const std::wstring& key, const std::wstring& parent) {
  if (key.size() <= parent.size() + 1 || key[parent.size()] != L'\\') return false;
  return SameKey(key.substr(0, parent.size()), parent);
}

// Whether other rows of the table lie in this key or write a value into it.
bool HasRowsIn(const std::vector<RegistryEntry>& table, const RegistryEntry& entry) {
  for (const auto& other : table) {
    if (&other == &entry) continue;
    if (Below(other.key, entry.key)) return true;
    if (SameKey(other.key, entry.key) && other.data != RegistryData::KeyOnly) return true;
  }
  return false;
}

// One row as a RegistryValue element; empty when another row creates the key. With keyPathTaken
// given, the first value row becomes the key path of its component.
std::wstring Row(const std::vector<RegistryEntry>& table, const RegistryEntry& entry,
                 const std::wstring& fileId, bool* keyPathTaken) {
  std::wstring element = L"    <RegistryValue Root=\"HKCR\" Key=\"" + Xml(entry.key) + L"\"";
  switch (entry.data) {
    case RegistryData::KeyOnly:
      if (HasRowsIn(table, entry)) return L"";
      return element + L" Name=\"*\" Type=\"string\" Value=\"\"/>\n";
    case RegistryData::Text:
    case RegistryData::ModulePath:
    case RegistryData::ModuleToolboxBitmap: break;
  }
  if (!entry.valueName.empty()) {
    if (entry.valueName == L"+" || entry.valueName == L"-" || entry.valueName == L"*") {
      throw std::runtime_error("a value name that Windows Installer reads as a key action");
    }
    element += L" Name=\"" + Xml(entry.valueName) + L"\"";
  }
  const std::wstring text = corvanta::RegistryValueText(entry, std::wstring(1, kModuleMark));
  element += L" Type=\"string\" Value=\"" + Xml(Formatted(text, fileId)) + L"\"";
  if (keyPathTaken != nullptr && !*keyPathTaken) {
    element += L" KeyPath=\"yes\"";
    *keyPathTaken = true;
  }
  return element + L"/>\n";
}

// The rows of this width, or those both widths share.
std::wstring Rows(bool shared, const std::wstring& fileId, bool* keyPathTaken) {
  const auto& table = corvanta::RegistrationTable();
  std::wstring rows;
  for (const auto& entry : table) {
    if (entry.shared == shared) rows += Row(table, entry, fileId, keyPathTaken);
  }
  return rows;
}

std::wstring Include(const std::wstring& body) {
  return L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         L"<!-- Written by corvanta_registration_rows from the module's registration table. -->\n"
         L"<Include xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n" +
         body + L"</Include>\n";
}

void WriteUtf8(const wchar_t* path, const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  FILE* file = _wfopen(path, L"wb");
  if (file == nullptr) throw std::runtime_error("cannot create the output file");
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write the output file");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs(
        "usage: corvanta_registration_rows <output folder> <module file id> "
        "<shared component GUID>\n",
        stderr);
    return 2;
  }
  const std::wstring folder = argv[1];
  const std::wstring own = folder + L"\\Classes.wxi";
  const std::wstring shared = folder + L"\\SharedClasses.wxi";
  try {
    const std::wstring fileId = argv[2];
    bool keyPathTaken = false;
    const std::wstring sharedRows = Rows(true, fileId, &keyPathTaken);
    if (!keyPathTaken) throw std::runtime_error("no value row for the shared rows' key path");
    WriteUtf8(own.c_str(), Include(Rows(false, fileId, nullptr)));
    WriteUtf8(shared.c_str(),
              Include(L"  <Component Id=\"SharedClasses\" Guid=\"" + std::wstring(argv[3]) +
                      L"\" Win64=\"no\">\n" + sharedRows + L"  </Component>\n"));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "corvanta_registration_rows: %s\n", failure.what());
    // Partial files must not pass for the rows.
    _wremove(own.c_str());
    _wremove(shared.c_str());
    return 1;
  }
  return 0;
}
