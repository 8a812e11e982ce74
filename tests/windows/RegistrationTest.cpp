// Self-registration of Corvanta.ocx: the exact registry entries DllRegisterServer writes, that
// registering twice changes nothing, that unregistration restores the registry as it was (also
// when some entries are already gone, and keeping keys that are not ours), that machine-wide and
// per-user registrations are two separate sets in their own roots, never written through
// HKEY_CLASSES_ROOT, that a registration failing part way leaves the registry as it was, and the
// same through Wine's own regsvr32.
//
// Both roots are read directly: under Wine HKEY_CLASSES_ROOT does not show the user's classes.
// Each test starts and ends with the module unregistered.
#include <gtest/gtest.h>
#include <ole2.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "control/windows/Registration.h"
#include "support/Registry.h"

namespace {

using corvanta::testing::Difference;
using corvanta::testing::Export;
using corvanta::testing::GuidText;
using corvanta::testing::Hex;
using corvanta::testing::ModulePath;
using corvanta::testing::Narrow;
using corvanta::testing::Registration;
using corvanta::testing::RegistrationKeys;
using corvanta::testing::RegKey;
using corvanta::testing::RunRegsvr32;

const std::wstring kLibId = GuidText(corvanta::com::kLibIdGuid);
const std::wstring kClsid = GuidText(corvanta::com::kClsid);
const std::wstring kIid = GuidText(corvanta::com::kIid);
const std::wstring kEventIid = GuidText(corvanta::com::kEventsIid);
// What type library registration names as the marshaler of a dual interface and of a
// dispinterface.
const std::wstring kAutomationProxy = L"{00020424-0000-0000-C000-000000000046}";
const std::wstring kDispatchProxy = L"{00020420-0000-0000-C000-000000000046}";

// The roots of the two scopes, opened once; the user's classes key is made if it is missing.
HKEY MachineClasses() {
  static const HKEY key = [] {
    HKEY opened = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_ALL_ACCESS, &opened);
    return opened;
  }();
  return key;
}

HKEY UserClasses() {
  static const HKEY key = [] {
    HKEY opened = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &opened, nullptr);
    return opened;
  }();
  return key;
}

Export Snapshot(HKEY root = MachineClasses()) { return Registration(root); }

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
      L"[" + clsid + L"\\Implemented Categories]",
      L"[" + clsid + L"\\Implemented Categories\\{40FC6ED4-2438-11CF-A3DB-080036F12502}]",
      L"[" + clsid + L"\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}]",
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
  struct Marshalled {
    std::wstring iid;
    const wchar_t* name;
    std::wstring proxy;
  };
  for (const auto& [iid, name, proxy] :
       {Marshalled{kIid, L"_CorvantaCtrl", kAutomationProxy},
        Marshalled{kEventIid, L"__CorvantaCtrl", kDispatchProxy}}) {
    const std::wstring key = L"Interface\\" + iid;
    e.insert({L"[" + key + L"]", key + L"|@=sz:" + name, L"[" + key + L"\\ProxyStubClsid]",
              key + L"\\ProxyStubClsid|@=sz:" + proxy, L"[" + key + L"\\ProxyStubClsid32]",
              key + L"\\ProxyStubClsid32|@=sz:" + proxy, L"[" + key + L"\\TypeLib]",
              key + L"\\TypeLib|@=sz:" + kLibId, key + L"\\TypeLib|Version=sz:9.0"});
  }
  return e;
}

void DeleteTree(const std::wstring& path, HKEY root = MachineClasses()) {
  RegDeleteTreeW(root, path.c_str());
}

void SetText(const std::wstring& path, const wchar_t* name, const std::wstring& text,
             HKEY root = MachineClasses()) {
  RegKey key;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(),
                            nullptr),
            ERROR_SUCCESS)
      << Narrow(path);
  ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// The default value of a key below the machine's classes; empty when there is none.
std::wstring Value(const std::wstring& path) {
  wchar_t data[256] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(MachineClasses(), path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return L"";
  }
  return data;
}

class RegistrationTest : public ::testing::Test {
 protected:
  using EntryPoint = HRESULT(STDAPICALLTYPE*)();
  using Install = HRESULT(STDAPICALLTYPE*)(BOOL, PCWSTR);

  void SetUp() override {
    module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr) << "module " << Narrow(ModulePath());
    // Through void*: FARPROC and EntryPoint differ in their result type on 64-bit Windows.
    registerServer = reinterpret_cast<EntryPoint>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    unregisterServer = reinterpret_cast<EntryPoint>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    install =
        reinterpret_cast<Install>(reinterpret_cast<void*>(GetProcAddress(module, "DllInstall")));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);
    ASSERT_NE(install, nullptr);
    ASSERT_NE(MachineClasses(), nullptr);
    ASSERT_NE(UserClasses(), nullptr);
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
    modulePath = path;
    // From a clean state whatever an earlier run left.
    ASSERT_EQ(unregisterServer(), S_OK);
    ASSERT_EQ(install(FALSE, L"user"), S_OK);
    ASSERT_EQ(Snapshot(), Export{}) << Difference(Snapshot(), Export{});
    ASSERT_EQ(Snapshot(UserClasses()), Export{}) << Difference(Snapshot(UserClasses()), Export{});
  }

  void TearDown() override {
    if (install != nullptr) install(FALSE, L"user");
    if (unregisterServer != nullptr) unregisterServer();
    if (module != nullptr) FreeLibrary(module);
  }

  HMODULE module = nullptr;
  EntryPoint registerServer = nullptr;
  EntryPoint unregisterServer = nullptr;
  Install install = nullptr;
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
  corvanta::com::ComPtr<ITypeLib> lib;
  EXPECT_EQ(LoadRegTypeLib(libId, 9, 0, 0, lib.Put()), S_OK);
  corvanta::testing::Bstr path;
  ASSERT_EQ(QueryPathOfRegTypeLib(libId, 9, 0, 0, path.Put()), S_OK);
  EXPECT_EQ(path.Text(), modulePath);
}

// The marshaler each interface is registered with is the one the system's own type library
// registration names for it, so a proxy made from either registration behaves the same.
TEST_F(RegistrationTest, InterfacesNameTheMarshalersTypeLibraryRegistrationWrites) {
  corvanta::com::ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLibEx(modulePath.c_str(), REGKIND_NONE, lib.Put()), S_OK);
  std::wstring path = modulePath;
  ASSERT_EQ(RegisterTypeLib(lib.Get(), path.data(), nullptr), S_OK);
  std::vector<std::wstring> system;
  for (const auto& iid : {kIid, kEventIid}) {
    system.push_back(Value(L"Interface\\" + iid + L"\\ProxyStubClsid32"));
  }
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attributes), S_OK);
  UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                    attributes->lcid, attributes->syskind);
  lib->ReleaseTLibAttr(attributes);
  for (const auto& key : RegistrationKeys()) DeleteTree(key);
  EXPECT_EQ(system, (std::vector<std::wstring>{kAutomationProxy, kDispatchProxy}));

  ASSERT_EQ(registerServer(), S_OK);
  std::vector<std::wstring> ours;
  for (const auto& iid : {kIid, kEventIid}) {
    ours.push_back(Value(L"Interface\\" + iid + L"\\ProxyStubClsid32"));
  }
  EXPECT_EQ(ours, system);
}

TEST_F(RegistrationTest, UnregisterRestoresTheRegistryAndKeepsWhatIsNotOurs) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, std::wstring>> planted;  // key, value under it
  };
  const Case cases[] = {
      {"nothing else there", {}},
      {"another version of the library", {{L"TypeLib\\" + kLibId + L"\\8.0", L"Older"}}},
      {"a foreign key under the class", {{L"CLSID\\" + kClsid + L"\\Conversion", L"x"}}},
      {"a further category of someone else's",
       {{L"CLSID\\" + kClsid + L"\\Implemented Categories\\{0DE86A57-2BAA-11CF-A229-00AA003D7352}",
         L""}}},
      {"a foreign value beside ours", {{L"CLSID\\" + kClsid + L"\\InprocServer32", L""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [key, text] : c.planted) SetText(key, L"Foreign", text);
    const Export before = Snapshot();
    ASSERT_EQ(registerServer(), S_OK);
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(Snapshot(), before) << Difference(Snapshot(), before);
    for (const auto& key : RegistrationKeys()) DeleteTree(key);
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

TEST_F(RegistrationTest, MachineWideAndPerUserAreTwoSeparateCompleteSets) {
  const Export full = Expected(modulePath);
  ASSERT_EQ(install(TRUE, L"user"), S_OK);
  EXPECT_EQ(Snapshot(UserClasses()), full) << Difference(Snapshot(UserClasses()), full);
  EXPECT_EQ(Snapshot(), Export{}) << "a per-user registration wrote the machine's classes";

  // An administrator's registration after the user's: the machine gets its own set, and the
  // user's copy stays as it was.
  ASSERT_EQ(registerServer(), S_OK);
  EXPECT_EQ(Snapshot(), full) << Difference(Snapshot(), full);
  EXPECT_EQ(Snapshot(UserClasses()), full) << Difference(Snapshot(UserClasses()), full);

  // Removing either leaves the other whole.
  ASSERT_EQ(unregisterServer(), S_OK);
  EXPECT_EQ(Snapshot(), Export{}) << Difference(Snapshot(), Export{});
  EXPECT_EQ(Snapshot(UserClasses()), full) << Difference(Snapshot(UserClasses()), full);
  ASSERT_EQ(registerServer(), S_OK);
  ASSERT_EQ(install(FALSE, L"user"), S_OK);
  EXPECT_EQ(Snapshot(UserClasses()), Export{}) << Difference(Snapshot(UserClasses()), Export{});
  EXPECT_EQ(Snapshot(), full) << Difference(Snapshot(), full);
}

TEST_F(RegistrationTest, NeitherScopeWritesOrRemovesThroughHkeyClassesRoot) {
  // HKEY_CLASSES_ROOT of this process redirected to a scratch key: whatever went through the
  // merged view would land there.
  const std::wstring scratchPath = L"Software\\CorvantaTestClassesRoot";
  RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
  RegKey scratch;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratchPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, scratch.Put(), nullptr),
            ERROR_SUCCESS);
  // A planted copy there must survive both removals.
  SetText(L"CLSID\\" + kClsid + L"\\InprocServer32", nullptr, L"planted", scratch.Get());
  const Export planted = Snapshot(scratch.Get());
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, scratch.Get()), ERROR_SUCCESS);
  const HRESULT machine = registerServer();
  const HRESULT user = install(TRUE, L"user");
  const Export machineSet = Snapshot();
  const Export userSet = Snapshot(UserClasses());
  const HRESULT machineGone = unregisterServer();
  const HRESULT userGone = install(FALSE, L"user");
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);

  EXPECT_EQ(machine, S_OK);
  EXPECT_EQ(user, S_OK);
  EXPECT_EQ(machineGone, S_OK);
  EXPECT_EQ(userGone, S_OK);
  EXPECT_EQ(machineSet, Expected(modulePath)) << Difference(machineSet, Expected(modulePath));
  EXPECT_EQ(userSet, Expected(modulePath)) << Difference(userSet, Expected(modulePath));
  EXPECT_EQ(Snapshot(scratch.Get()), planted) << Difference(Snapshot(scratch.Get()), planted);
  EXPECT_EQ(Snapshot(), Export{});
  EXPECT_EQ(Snapshot(UserClasses()), Export{});
  RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
}

TEST_F(RegistrationTest, AFailurePartWayLeavesTheRegistryAsItWas) {
  // The failure: the class's MiscStatus made a volatile key, under which the registry refuses
  // the lasting subkey MiscStatus\1, a row in the middle of the table.
  const std::wstring clsid = L"CLSID\\" + kClsid;
  const auto blockMiscStatus = [&](HKEY root) {
    DeleteTree(clsid + L"\\MiscStatus", root);
    RegKey parent, blocked;
    RegCreateKeyExW(root, clsid.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, parent.Put(), nullptr);
    return RegCreateKeyExW(root, (clsid + L"\\MiscStatus").c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                           KEY_WRITE, nullptr, blocked.Put(), nullptr);
  };
  struct Case {
    const char* name;
    HKEY root;
    std::function<HRESULT()> registration;
    bool earlier;  // over an earlier registration of the module from another folder
  };
  const Case cases[] = {
      {"machine-wide", MachineClasses(), [&] { return registerServer(); }, false},
      {"per user", UserClasses(), [&] { return install(TRUE, L"user"); }, false},
      {"machine-wide over an earlier one", MachineClasses(), [&] { return registerServer(); },
       true},
      {"per user over an earlier one", UserClasses(), [&] { return install(TRUE, L"user"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.earlier) {
      ASSERT_EQ(c.registration(), S_OK);
      SetText(clsid + L"\\InprocServer32", nullptr, L"C:\\Elsewhere\\Corvanta.ocx", c.root);
      SetText(clsid + L"\\InprocServer32", L"ThreadingModel", L"Both", c.root);
    }
    ASSERT_EQ(blockMiscStatus(c.root), ERROR_SUCCESS);
    const Export machineBefore = Snapshot();
    const Export userBefore = Snapshot(UserClasses());
    EXPECT_EQ(Hex(c.registration()), Hex(HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE)));
    EXPECT_EQ(Snapshot(), machineBefore) << Difference(Snapshot(), machineBefore);
    EXPECT_EQ(Snapshot(UserClasses()), userBefore)
        << Difference(Snapshot(UserClasses()), userBefore);
    for (const auto& key : RegistrationKeys()) DeleteTree(key, c.root);
  }
}

TEST_F(RegistrationTest, Regsvr32RegistersAndUnregisters) {
  const std::wstring quoted = L"\"" + ModulePath() + L"\"";
  ASSERT_EQ(RunRegsvr32(L"/s " + quoted), 0u);
  EXPECT_EQ(Snapshot(), Expected(modulePath)) << Difference(Snapshot(), Expected(modulePath));
  ASSERT_EQ(RunRegsvr32(L"/u /s " + quoted), 0u);
  EXPECT_EQ(Snapshot(), Export{}) << Difference(Snapshot(), Export{});
}

}  // namespace
