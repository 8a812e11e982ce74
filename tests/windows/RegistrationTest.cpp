// Self-registration of Corvanta.ocx: the exact registry entries DllRegisterServer writes, that
// registering twice changes nothing, that unregistration restores the registry as it was (also
// when some entries are already gone, and keeping keys that are not ours), and the same through
// Wine's own regsvr32.
//
// Each test starts and ends with the module unregistered.
#include <gtest/gtest.h>
#include <ole2.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "control/windows/Registration.h"
#include "support/WineTestSupport.h"

namespace {

using corvanta::wintest::ModulePath;
using corvanta::wintest::Narrow;
using corvanta::wintest::RegKey;
using corvanta::wintest::RunRegsvr32;

const std::wstring kLibId = L"{5972F063-876F-4EFE-8E86-C6097B869BE1}";
const std::wstring kClsid = L"{533CFD8F-3373-44E2-9C71-4A676FBB87E2}";
const std::wstring kIid = L"{161008A4-8664-44F6-8099-C9AC1A78870E}";
const std::wstring kEventIid = L"{20BD83CF-EE90-44CF-8BA1-B0EB61E19B91}";
const std::wstring kAutomationProxy = L"{00020424-0000-0000-C000-000000000046}";

// The keys below HKEY_CLASSES_ROOT that registration may touch, each exported with its subtree.
const std::vector<std::wstring> kWatched = {L"CLSID\\" + kClsid, L"Corvanta.CorvantaCtrl",
                                            L"TypeLib\\" + kLibId, L"Interface\\" + kIid,
                                            L"Interface\\" + kEventIid};

// A registry export: "[key]" for every key, "key|name=type:data" for every value ("@" for the
// default value), sorted.
using Export = std::set<std::wstring>;

void ExportKey(HKEY parent, const std::wstring& path, Export& out) {
  RegKey key;
  if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS) return;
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
  for (const auto& child : children) ExportKey(parent, path + L"\\" + child, out);
}

Export Snapshot() {
  Export out;
  for (const auto& key : kWatched) ExportKey(HKEY_CLASSES_ROOT, key, out);
  return out;
}

// Exactly what registration of the module at `path` writes.
Export Expected(const std::wstring& path) {
  const std::wstring typeLib = L"TypeLib\\" + kLibId;
  const std::wstring lib = typeLib + L"\\9.0";
  const std::wstring clsid = L"CLSID\\" + kClsid;
  Export e = {
      L"[" + typeLib + L"]",
      L"[" + lib + L"]",
      lib + L"|@=sz:Corvanta",
      L"[" + lib + L"\\0]",
      L"[" + lib + L"\\0\\" + corvanta::TypeLibPlatform() + L"]",
      lib + L"\\0\\" + corvanta::TypeLibPlatform() + L"|@=sz:" + path,
      L"[" + lib + L"\\FLAGS]",
      lib + L"\\FLAGS|@=sz:2",
      L"[" + lib + L"\\HELPDIR]",
      lib + L"\\HELPDIR|@=sz:",
      L"[Corvanta.CorvantaCtrl]",
      L"Corvanta.CorvantaCtrl|@=sz:Corvanta.CorvantaCtrl",
      L"[Corvanta.CorvantaCtrl\\CLSID]",
      L"Corvanta.CorvantaCtrl\\CLSID|@=sz:" + kClsid,
      L"[" + clsid + L"]",
      clsid + L"|@=sz:Corvanta.CorvantaCtrl",
      L"[" + clsid + L"\\ProgID]",
      clsid + L"\\ProgID|@=sz:Corvanta.CorvantaCtrl",
      L"[" + clsid + L"\\InprocServer32]",
      clsid + L"\\InprocServer32|@=sz:" + path,
      clsid + L"\\InprocServer32|ThreadingModel=sz:Apartment",
      L"[" + clsid + L"\\Control]",
      L"[" + clsid + L"\\MiscStatus]",
      clsid + L"\\MiscStatus|@=sz:0",
      L"[" + clsid + L"\\MiscStatus\\1]",
      clsid + L"\\MiscStatus\\1|@=sz:132497",
      L"[" + clsid + L"\\ToolboxBitmap32]",
      clsid + L"\\ToolboxBitmap32|@=sz:" + path + L", 30000",
      L"[" + clsid + L"\\TypeLib]",
      clsid + L"\\TypeLib|@=sz:" + kLibId,
      L"[" + clsid + L"\\Version]",
      clsid + L"\\Version|@=sz:9.0",
  };
  for (const auto& [iid, name] :
       {std::pair{kIid, L"_CorvantaCtrl"}, std::pair{kEventIid, L"__CorvantaCtrl"}}) {
    const std::wstring key = L"Interface\\" + iid;
    e.insert({L"[" + key + L"]", key + L"|@=sz:" + name, L"[" + key + L"\\ProxyStubClsid]",
              key + L"\\ProxyStubClsid|@=sz:" + kAutomationProxy,
              L"[" + key + L"\\ProxyStubClsid32]",
              key + L"\\ProxyStubClsid32|@=sz:" + kAutomationProxy, L"[" + key + L"\\TypeLib]",
              key + L"\\TypeLib|@=sz:" + kLibId, key + L"\\TypeLib|Version=sz:9.0"});
  }
  return e;
}

// What one export has that the other lacks, for failure messages.
std::string Difference(const Export& got, const Export& want) {
  std::string text;
  for (const auto& line : got) {
    if (!want.count(line)) text += "  unexpected: " + Narrow(line) + "\n";
  }
  for (const auto& line : want) {
    if (!got.count(line)) text += "  missing:    " + Narrow(line) + "\n";
  }
  return text;
}

void DeleteTree(const std::wstring& path) { RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str()); }

void SetText(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  RegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            key.Put(), nullptr),
            ERROR_SUCCESS)
      << Narrow(path);
  ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

class RegistrationTest : public ::testing::Test {
 protected:
  using EntryPoint = HRESULT(STDAPICALLTYPE*)();

  void SetUp() override {
    module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr) << "module " << Narrow(ModulePath());
    // Through void*: FARPROC and EntryPoint differ in their result type on 64-bit Windows.
    registerServer = reinterpret_cast<EntryPoint>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    unregisterServer = reinterpret_cast<EntryPoint>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
    modulePath = path;
    // From a clean state whatever an earlier run left.
    ASSERT_EQ(unregisterServer(), S_OK);
    ASSERT_EQ(Snapshot(), Export{}) << Difference(Snapshot(), Export{});
  }

  void TearDown() override {
    if (unregisterServer != nullptr) unregisterServer();
    if (module != nullptr) FreeLibrary(module);
  }

  HMODULE module = nullptr;
  EntryPoint registerServer = nullptr;
  EntryPoint unregisterServer = nullptr;
  std::wstring modulePath;
};

TEST_F(RegistrationTest, RegisterWritesExactlyTheEntriesAndTwiceChangesNothing) {
  ASSERT_EQ(registerServer(), S_OK);
  const Export once = Snapshot();
  EXPECT_EQ(once, Expected(modulePath)) << Difference(once, Expected(modulePath));
  ASSERT_EQ(registerServer(), S_OK);
  EXPECT_EQ(Snapshot(), once) << Difference(Snapshot(), once);
}

TEST_F(RegistrationTest, RegisteredTypeLibraryLoadsFromTheRegistryForLocaleZero) {
  ASSERT_EQ(registerServer(), S_OK);
  GUID libId;
  ASSERT_EQ(CLSIDFromString(kLibId.c_str(), &libId), S_OK);
  corvanta::wintest::Com<ITypeLib> lib;
  EXPECT_EQ(LoadRegTypeLib(libId, 9, 0, 0, lib.Put()), S_OK);
  corvanta::wintest::Bstr path;
  ASSERT_EQ(QueryPathOfRegTypeLib(libId, 9, 0, 0, path.Put()), S_OK);
  EXPECT_EQ(path.Text(), modulePath);
}

TEST_F(RegistrationTest, UnregisterRestoresTheRegistryAndKeepsWhatIsNotOurs) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, std::wstring>> planted;  // key, value under it
  };
  const Case cases[] = {
      {"nothing else there", {}},
      {"another version of the library", {{L"TypeLib\\" + kLibId + L"\\8.0", L"Older"}}},
      {"a foreign key under the class",
       {{L"CLSID\\" + kClsid + L"\\Implemented Categories", L"x"}}},
      {"a foreign value beside ours", {{L"CLSID\\" + kClsid + L"\\InprocServer32", L""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [key, text] : c.planted) SetText(key, L"Foreign", text);
    const Export before = Snapshot();
    ASSERT_EQ(registerServer(), S_OK);
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(Snapshot(), before) << Difference(Snapshot(), before);
    for (const auto& key : kWatched) DeleteTree(key);
  }
}

TEST_F(RegistrationTest, UnregisterRemovesTheRestWhenSomeEntriesAreGone) {
  ASSERT_EQ(registerServer(), S_OK);
  DeleteTree(L"CLSID\\" + kClsid + L"\\MiscStatus");
  DeleteTree(L"Interface\\" + kIid);
  DeleteTree(L"TypeLib\\" + kLibId + L"\\9.0\\0");
  ASSERT_EQ(unregisterServer(), S_OK);
  EXPECT_EQ(Snapshot(), Export{}) << Difference(Snapshot(), Export{});
  // And once more with nothing left at all.
  EXPECT_EQ(unregisterServer(), S_OK);
}

TEST_F(RegistrationTest, ModuleWithoutTypeLibraryFailsWithAnHResultAndWritesNothing) {
  // This test program has no TYPELIB resource: registration of it must stop before the registry.
  const HRESULT hr = corvanta::RegisterServer(GetModuleHandleW(nullptr));
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(Snapshot(), Export{}) << Difference(Snapshot(), Export{});
}


TEST_F(RegistrationTest, Regsvr32RegistersAndUnregisters) {
  const std::wstring quoted = L"\"" + ModulePath() + L"\"";
  ASSERT_EQ(RunRegsvr32(L"/s " + quoted), 0u);
  EXPECT_EQ(Snapshot(), Expected(modulePath)) << Difference(Snapshot(), Expected(modulePath));
  ASSERT_EQ(RunRegsvr32(L"/u /s " + quoted), 0u);
  EXPECT_EQ(Snapshot(), Export{}) << Difference(Snapshot(), Export{});
}

}  // namespace
