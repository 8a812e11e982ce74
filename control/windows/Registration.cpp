// The two walkers of the registration table (control/RegistryRows.h). Writing the type
// library's keys from the table also lets a registration for the current user write the same
// keys below HKEY_CURRENT_USER\Software\Classes.
//
// Each registration writes below its own root and never through HKEY_CLASSES_ROOT: on Windows
// a write there lands in the user's classes wherever the user already has the key, so a
// machine-wide registration after a per-user one would rewrite that user's copy and leave every
// other user without the control.
#include "control/windows/Registration.h"

#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <utility>
#include <vector>

#include "control/RegistryRows.h"
#include "ground/UniqueHandle.h"
#include "ground/windows/ComError.h"
#include "ground/windows/ThisModule.h"

namespace corvanta {
namespace {

constexpr wchar_t kClasses[] = L"Software\\Classes";
constexpr ModuleWidth kWidth = sizeof(void*) == 8 ? ModuleWidth::Bits64 : ModuleWidth::Bits32;
constexpr ModuleWidth kOtherWidth =
    kWidth == ModuleWidth::Bits64 ? ModuleWidth::Bits32 : ModuleWidth::Bits64;

// A row of the table with the facts of this module filled in.
struct RegistryEntry {
  std::wstring key;
  std::wstring valueName;
  bool keyOnly;
  std::wstring data;
  bool shared;
};

std::vector<RegistryEntry> Entries(const std::wstring& modulePath) {
  const String path(modulePath.begin(), modulePath.end());
  std::vector<RegistryEntry> entries;
  entries.reserve(RegistrationRows().size());
  for (const auto& row : RegistrationRows()) {
    entries.push_back({com::ToWide(Expand(row.key, kWidth)), com::ToWide(String(row.valueName)),
                       row.data == RegistryData::KeyOnly,
                       com::ToWide(Expand(row.text, kWidth, path)), row.shared});
  }
  return entries;
}

using Key = UniqueHandle<HKEY, &RegCloseKey>;

// What one row changed, so that a registration failing part way can put it back.
struct Undo {
  const RegistryEntry* entry = nullptr;
  bool createdKey = false;
  bool wroteValue = false;
  bool hadValue = false;
  DWORD oldType = REG_NONE;
  std::vector<BYTE> oldData;
};

HRESULT Write(HKEY root, const RegistryEntry& entry, Undo& undo) {
  undo.entry = &entry;
  Key key;
  DWORD disposition = 0;
  LSTATUS status =
      RegCreateKeyExW(root, entry.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                      nullptr, key.Put(), &disposition);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  undo.createdKey = disposition == REG_CREATED_NEW_KEY;
  if (entry.keyOnly) return S_OK;
  const wchar_t* name = entry.valueName.empty() ? nullptr : entry.valueName.c_str();
  DWORD size = 0;
  status = RegQueryValueExW(key.Get(), name, nullptr, &undo.oldType, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    undo.oldData.resize(size);
    status = RegQueryValueExW(key.Get(), name, nullptr, &undo.oldType, undo.oldData.data(), &size);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    undo.oldData.resize(size);
    undo.hadValue = true;
  }
  status =
      RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.data.c_str()),
                     static_cast<DWORD>((entry.data.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  undo.wroteValue = true;
  return S_OK;
}

// Puts back what the rows in undo changed, the last first: old values return, values that were
// not there go, and so do the keys the registration made (a key that has gained anything else
// stays).
void RollBack(HKEY root, const std::vector<Undo>& undo) noexcept {
  for (auto row = undo.rbegin(); row != undo.rend(); ++row) {
    const RegistryEntry& entry = *row->entry;
    if (row->wroteValue) {
      Key key;
      if (RegOpenKeyExW(root, entry.key.c_str(), 0, KEY_SET_VALUE, key.Put()) == ERROR_SUCCESS) {
        const wchar_t* name = entry.valueName.empty() ? nullptr : entry.valueName.c_str();
        if (row->hadValue) {
          RegSetValueExW(key.Get(), name, 0, row->oldType, row->oldData.data(),
                         static_cast<DWORD>(row->oldData.size()));
        } else {
          RegDeleteValueW(key.Get(), name);
        }
      }
    }
    if (row->createdKey) RegDeleteKeyW(root, entry.key.c_str());
  }
}

bool Missing(LSTATUS status) {
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

HRESULT Remove(HKEY root, const RegistryEntry& entry) {
  {
    Key key;
    LSTATUS status =
        RegOpenKeyExW(root, entry.key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, key.Put());
    if (Missing(status)) return S_OK;
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    if (!entry.keyOnly) {
      status =
          RegDeleteValueW(key.Get(), entry.valueName.empty() ? nullptr : entry.valueName.c_str());
      if (status != ERROR_SUCCESS && !Missing(status)) return HRESULT_FROM_WIN32(status);
    }
    DWORD subKeys = 0;
    DWORD values = 0;
    status = RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    // Something that is not ours still lives there, or one of our rows has yet to go.
    if (subKeys != 0 || values != 0) return S_OK;
  }
  const LSTATUS status = RegDeleteKeyW(root, entry.key.c_str());
  return status == ERROR_SUCCESS || Missing(status) ? S_OK : HRESULT_FROM_WIN32(status);
}

// Whether the module of the other width is registered below the same root: its type library
// path sits next to ours, in the key both widths share.
bool OtherWidthRegistered(HKEY root) {
  const std::wstring key = com::ToWide(Expand(TypeLibModuleRow().key, kOtherWidth));
  Key found;
  return RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, found.Put()) == ERROR_SUCCESS;
}

// The root of a registration: HKEY_LOCAL_MACHINE\Software\Classes for every user,
// HKEY_CURRENT_USER\Software\Classes for the current user alone; the user's key is created only
// when writing.
class Root {
 public:
  Root(RegistrationScope scope, bool create) {
    const HKEY parent =
        scope == RegistrationScope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const REGSAM access = KEY_READ | KEY_WRITE;
    status_ =
        create ? RegCreateKeyExW(parent, kClasses, 0, nullptr, 0, access, nullptr, &key_, nullptr)
               : RegOpenKeyExW(parent, kClasses, 0, access, &key_);
    if (status_ != ERROR_SUCCESS) key_ = nullptr;
  }
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  ~Root() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // Null when the key could not be opened; Status() says why.
  HKEY Get() const { return key_; }
  LSTATUS Status() const { return status_; }

 private:
  HKEY key_ = nullptr;
  LSTATUS status_ = ERROR_SUCCESS;
};

// Writes every row, or on the first failure puts back what the rows before it changed.
HRESULT WriteTable(HKEY root, const std::wstring& modulePath) noexcept {
  std::vector<RegistryEntry> entries;
  std::vector<Undo> undo;
  const HRESULT hr = com::Guarded([&] {
    entries = Entries(modulePath);
    undo.reserve(entries.size());
    for (const auto& entry : entries) {
      undo.emplace_back();
      const HRESULT written = Write(root, entry, undo.back());
      if (FAILED(written)) return written;
    }
    return S_OK;
  });
  if (FAILED(hr)) RollBack(root, undo);
  return hr;
}

}  // namespace

const wchar_t* TypeLibPlatform() { return kWidth == ModuleWidth::Bits64 ? L"win64" : L"win32"; }

HRESULT RegisterServer(HMODULE module, RegistrationScope scope) noexcept {
  return com::Guarded([&] {
    std::wstring path;
    HRESULT hr = com::ModulePath(module, path);
    if (FAILED(hr)) return hr;
    // Registration stands for a type library that loads from the module.
    ITypeLib* lib = nullptr;
    hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
    if (FAILED(hr)) return hr;
    lib->Release();
    const Root root(scope, true);
    if (root.Get() == nullptr) return HRESULT_FROM_WIN32(root.Status());
    return WriteTable(root.Get(), path);
  });
}

HRESULT UnregisterServer(HMODULE, RegistrationScope scope) noexcept {
  return com::Guarded([&] {
    const Root root(scope, false);
    if (root.Get() == nullptr) {
      return Missing(root.Status()) ? S_OK : HRESULT_FROM_WIN32(root.Status());
    }
    // The other width still needs the keys both share.
    const bool keepShared = OtherWidthRegistered(root.Get());
    HRESULT result = S_OK;
    const std::vector<RegistryEntry> table = Entries(L"");
    for (auto entry = table.rbegin(); entry != table.rend(); ++entry) {
      if (entry->shared && keepShared) continue;
      const HRESULT hr = Remove(root.Get(), *entry);
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
  });
}

HRESULT InstallServer(HMODULE module, bool install, const wchar_t* commandLine) noexcept {
  RegistrationScope scope = RegistrationScope::Machine;
  if (commandLine != nullptr && *commandLine != L'\0') {
    if (CompareStringOrdinal(commandLine, -1, L"user", -1, TRUE) != CSTR_EQUAL) {
      return E_INVALIDARG;
    }
    scope = RegistrationScope::User;
  }
  return install ? RegisterServer(module, scope) : UnregisterServer(module, scope);
}

}  // namespace corvanta
