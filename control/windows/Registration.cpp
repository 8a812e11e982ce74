// The registration table and its two walkers.
//
// The type library's keys are written from the table rather than by RegisterTypeLib, because
// that files the library under the locale of its header (0x0409) while the control's library is
// registered for locale 0; writing them ourselves also lets unregistration remove exactly what
// registration wrote, and lets a registration for the current user write the same keys below
// HKEY_CURRENT_USER\Software\Classes.
//
// Each registration writes below its own root and never through HKEY_CLASSES_ROOT: on Windows
// a write there lands in the user's classes wherever the user already has the key, so a
// machine-wide registration after a per-user one would rewrite that user's copy and leave every
// other user without the control.
#include "control/windows/Registration.h"

#include <ole2.h>
#include <oleauto.h>

#include <new>
#include <utility>

#include "control/Identifiers.h"

namespace corvanta {
namespace {

// The marshalers that type library registration names: OLE automation's interface proxy for a
// dual interface (its vtable is marshalled from the type library), the dispatch proxy for a
// dispinterface, which is reached through IDispatch alone.
constexpr wchar_t kAutomationProxy[] = L"{00020424-0000-0000-C000-000000000046}";
constexpr wchar_t kDispatchProxy[] = L"{00020420-0000-0000-C000-000000000046}";
constexpr wchar_t kClasses[] = L"Software\\Classes";
// The component categories the class implements: a control, as designers list them, and safe
// for initialization from a document. Not safe for scripting: see SafetyPart.h.
constexpr wchar_t kCatidControl[] = L"{40FC6ED4-2438-11CF-A3DB-080036F12502}";
constexpr wchar_t kCatidSafeForInitializing[] = L"{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
constexpr bool kWin64 = sizeof(void*) == 8;

std::wstring GuidText(const Guid& id) {
  GUID guid;
  guid.Data1 = id.data1;
  guid.Data2 = id.data2;
  guid.Data3 = id.data3;
  for (int i = 0; i < 8; ++i) guid.Data4[i] = id.data4[i];
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Decimal digits of a registry value. std::to_wstring would pull the C runtime's whole printf
// machinery into the module for these few numbers.
std::wstring Decimal(unsigned long value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

std::vector<RegistryEntry> BuildTable() {
  const std::wstring libId = GuidText(kLibId);
  const std::wstring clsid = L"CLSID\\" + GuidText(kClsidCorvantaCtrl);
  const std::wstring version = Decimal(kLibraryMajorVersion) + L"." + Decimal(kLibraryMinorVersion);
  const std::wstring typeLib = L"TypeLib\\" + libId;
  const std::wstring libVersion = typeLib + L"\\" + version;
  const std::wstring progId = Wide(kProgId);
  using enum RegistryData;

  std::vector<RegistryEntry> table;
  const auto add = [&table](std::wstring key, std::wstring name, RegistryData data,
                            std::wstring text = L"") {
    table.push_back({std::move(key), std::move(name), data, std::move(text)});
  };
  const auto addShared = [&table](std::wstring key, std::wstring name, RegistryData data,
                                  std::wstring text = L"") {
    table.push_back({std::move(key), std::move(name), data, std::move(text), true});
  };
  // The type library, for locale 0; of its keys only the module's path is kept per width.
  addShared(typeLib, L"", KeyOnly);
  addShared(libVersion, L"", Text, Wide(kLibraryHelpString));
  addShared(libVersion + L"\\0", L"", KeyOnly);
  add(libVersion + L"\\0\\" + TypeLibPlatform(), L"", ModulePath);
  addShared(libVersion + L"\\FLAGS", L"", Text, Decimal(LIBFLAG_FCONTROL));
  addShared(libVersion + L"\\HELPDIR", L"", Text);
  // The entries that type library registration makes for each interface.
  struct Marshalled {
    Guid iid;
    std::u16string_view name;
    const wchar_t* proxy;
  };
  for (const auto& [iid, name, proxy] :
       {Marshalled{kIidCorvantaCtrl, kInterfaceName, kAutomationProxy},
        Marshalled{kIidCorvantaCtrlEvents, kEventInterfaceName, kDispatchProxy}}) {
    const std::wstring key = L"Interface\\" + GuidText(iid);
    add(key, L"", Text, Wide(name));
    add(key + L"\\ProxyStubClsid", L"", Text, proxy);
    add(key + L"\\ProxyStubClsid32", L"", Text, proxy);
    add(key + L"\\TypeLib", L"", Text, libId);
    add(key + L"\\TypeLib", L"Version", Text, version);
  }
  // The class. It has no description: the ProgID names it wherever a description would show.
  addShared(progId, L"", Text, progId);
  addShared(progId + L"\\CLSID", L"", Text, GuidText(kClsidCorvantaCtrl));
  add(clsid, L"", Text, progId);
  add(clsid + L"\\ProgID", L"", Text, progId);
  add(clsid + L"\\InprocServer32", L"", ModulePath);
  add(clsid + L"\\InprocServer32", L"ThreadingModel", Text, L"Apartment");
  add(clsid + L"\\Control", L"", KeyOnly);
  add(clsid + L"\\Implemented Categories", L"", KeyOnly);
  add(clsid + L"\\Implemented Categories\\" + kCatidControl, L"", KeyOnly);
  add(clsid + L"\\Implemented Categories\\" + kCatidSafeForInitializing, L"", KeyOnly);
  add(clsid + L"\\MiscStatus", L"", Text, L"0");
  add(clsid + L"\\MiscStatus\\1", L"", Text, Decimal(kMiscStatus));
  add(clsid + L"\\ToolboxBitmap32", L"", ModuleToolboxBitmap);
  add(clsid + L"\\TypeLib", L"", Text, libId);
  add(clsid + L"\\Version", L"", Text, version);
  return table;
}

class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY* Put() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

HRESULT ModulePath(HMODULE module, std::wstring& path) {
  path.resize(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    if (length < path.size()) {
      path.resize(length);
      return S_OK;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring DataOf(const RegistryEntry& entry, const std::wstring& modulePath) {
  switch (entry.data) {
    case RegistryData::Text: return entry.text;
    case RegistryData::ModulePath: return modulePath;
    case RegistryData::ModuleToolboxBitmap: return modulePath + L", " + Decimal(kToolboxBitmapId);
    case RegistryData::KeyOnly: break;
  }
  return L"";
}

// What one row changed, so that a registration failing part way can put it back.
struct Undo {
  const RegistryEntry* entry = nullptr;
  bool createdKey = false;
  bool wroteValue = false;
  bool hadValue = false;
  DWORD oldType = REG_NONE;
  std::vector<BYTE> oldData;
};

HRESULT Write(HKEY root, const RegistryEntry& entry, const std::wstring& modulePath, Undo& undo) {
  undo.entry = &entry;
  Key key;
  DWORD disposition = 0;
  LSTATUS status =
      RegCreateKeyExW(root, entry.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                      nullptr, key.Put(), &disposition);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  undo.createdKey = disposition == REG_CREATED_NEW_KEY;
  if (entry.data == RegistryData::KeyOnly) return S_OK;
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
  const std::wstring data = DataOf(entry, modulePath);
  status = RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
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
    if (entry.data != RegistryData::KeyOnly) {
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
  const std::wstring key = L"TypeLib\\" + GuidText(kLibId) + L"\\" + Decimal(kLibraryMajorVersion) +
                           L"." + Decimal(kLibraryMinorVersion) + L"\\0\\" +
                           (kWin64 ? L"win32" : L"win64");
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
  std::vector<Undo> undo;
  HRESULT hr = S_OK;
  try {
    undo.reserve(RegistrationTable().size());
    for (const auto& entry : RegistrationTable()) {
      undo.emplace_back();
      hr = Write(root, entry, modulePath, undo.back());
      if (FAILED(hr)) break;
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  if (FAILED(hr)) RollBack(root, undo);
  return hr;
}

template <typename Body>
HRESULT Guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace

const std::vector<RegistryEntry>& RegistrationTable() {
  static const std::vector<RegistryEntry> table = BuildTable();
  return table;
}

const wchar_t* TypeLibPlatform() { return kWin64 ? L"win64" : L"win32"; }

std::wstring RegistryValueText(const RegistryEntry& entry, const std::wstring& modulePath) {
  return DataOf(entry, modulePath);
}

HRESULT RegisterServer(HMODULE module, RegistrationScope scope) noexcept {
  return Guarded([&] {
    std::wstring path;
    HRESULT hr = ModulePath(module, path);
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
  return Guarded([&] {
    const Root root(scope, false);
    if (root.Get() == nullptr) {
      return Missing(root.Status()) ? S_OK : HRESULT_FROM_WIN32(root.Status());
    }
    // The other width still needs the keys both share.
    const bool keepShared = OtherWidthRegistered(root.Get());
    HRESULT result = S_OK;
    const auto& table = RegistrationTable();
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
