// The module's self-registration: one table of registry entries under HKEY_CLASSES_ROOT, which
// registration writes and unregistration removes, walking the same rows in opposite order.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace corvanta {

enum class RegistryData {
  KeyOnly,             // the key alone; it is ours and goes when it is empty again
  Text,                // the fixed text of the row
  ModulePath,          // the module's full path
  ModuleToolboxBitmap  // "<module path>, <toolbox bitmap id>"
};

struct RegistryEntry {
  std::wstring key;        // below HKEY_CLASSES_ROOT
  std::wstring valueName;  // empty for the key's default value
  RegistryData data;
  std::wstring text;  // for RegistryData::Text
};

// In order: every key comes after the keys it lies in.
const std::vector<RegistryEntry>& RegistrationTable();

// DllRegisterServer: checks that the module's TYPELIB resource loads, then writes the table.
HRESULT RegisterServer(HMODULE module) noexcept;
// DllUnregisterServer: removes the table's values and then each of its keys that is left empty;
// entries already gone are no failure, and keys that hold anything else stay.
HRESULT UnregisterServer(HMODULE module) noexcept;

}  // namespace corvanta
