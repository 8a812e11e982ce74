// Registration for the current user alone: DllInstall with "user" writes what machine-wide
// registration writes, below HKEY_CURRENT_USER\Software\Classes instead, and nothing for the
// machine; removing it leaves the user's classes as they were, and a machine-wide registration
// is never touched. An empty command line means every user; any other is refused. The same
// through Wine's regsvr32 /n /i:user.
//
// Wine's COM reads only the machine's classes, so no client here creates the control from a
// per-user registration (Windows merges the user's classes into HKEY_CLASSES_ROOT).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/Registry.h"

namespace corvanta::testing {
namespace {

template <typename Fn>
Fn EntryPoint(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class PerUserRegistration : public ::testing::Test {
 protected:
  using Install = HRESULT(STDAPICALLTYPE*)(BOOL, PCWSTR);
  using Server = HRESULT(STDAPICALLTYPE*)();

  void SetUp() override {
    module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr) << "cannot load CORVANTA_MODULE";
    install = EntryPoint<Install>(module, "DllInstall");
    registerServer = EntryPoint<Server>(module, "DllRegisterServer");
    unregisterServer = EntryPoint<Server>(module, "DllUnregisterServer");
    ASSERT_NE(install, nullptr);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_READ, &machine),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0,
                              KEY_READ | KEY_WRITE, nullptr, &user, nullptr),
              ERROR_SUCCESS);
    // Every Windows user has these; they are the system's, not the registration's, and stay.
    for (const wchar_t* container : {L"CLSID", L"Interface", L"TypeLib"}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(user, container, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(key);
    }
    // From a clean state whatever an earlier run left; and the shape of a machine-wide
    // registration, which the user's must repeat.
    ASSERT_EQ(unregisterServer(), S_OK);
    ASSERT_EQ(install(FALSE, L"user"), S_OK);
    ASSERT_EQ(registerServer(), S_OK);
    machineShape = Registration(machine);
    ASSERT_EQ(unregisterServer(), S_OK);
    ASSERT_FALSE(machineShape.empty());
    ASSERT_EQ(Registration(machine), Export{}) << Difference(Registration(machine), Export{});
    ASSERT_EQ(Registration(user), Export{}) << Difference(Registration(user), Export{});
  }

  void TearDown() override {
    if (install != nullptr) install(FALSE, L"user");
    if (unregisterServer != nullptr) unregisterServer();
    if (user != nullptr) RegCloseKey(user);
    if (machine != nullptr) RegCloseKey(machine);
    if (module != nullptr) FreeLibrary(module);
  }

  // The user's classes as a whole: nothing may be left anywhere in them.
  Export UserClasses() const {
    Export out;
    ExportKey(user, L"", out);
    return out;
  }

  HMODULE module = nullptr;
  Install install = nullptr;
  Server registerServer = nullptr;
  Server unregisterServer = nullptr;
  HKEY machine = nullptr;
  HKEY user = nullptr;
  Export machineShape;
};

TEST_F(PerUserRegistration, WritesTheMachineEntriesForTheUserAndRemovesExactlyThem) {
  const Export before = UserClasses();
  ASSERT_EQ(install(TRUE, L"user"), S_OK);
  EXPECT_EQ(Registration(user), machineShape) << Difference(Registration(user), machineShape);
  EXPECT_EQ(Registration(machine), Export{}) << "the machine's classes got entries";
  ASSERT_EQ(install(TRUE, L"user"), S_OK);  // twice changes nothing
  EXPECT_EQ(Registration(user), machineShape) << Difference(Registration(user), machineShape);
  ASSERT_EQ(install(FALSE, L"user"), S_OK);
  EXPECT_EQ(UserClasses(), before) << Difference(UserClasses(), before);
  EXPECT_EQ(install(FALSE, L"user"), S_OK) << "removing it again, with nothing left";
}

TEST_F(PerUserRegistration, LeavesAMachineWideRegistrationAlone) {
  ASSERT_EQ(registerServer(), S_OK);
  const Export before = UserClasses();
  ASSERT_EQ(install(TRUE, L"user"), S_OK);
  EXPECT_EQ(Registration(machine), machineShape) << Difference(Registration(machine), machineShape);
  ASSERT_EQ(install(FALSE, L"user"), S_OK);
  EXPECT_EQ(Registration(machine), machineShape) << Difference(Registration(machine), machineShape);
  EXPECT_EQ(UserClasses(), before) << Difference(UserClasses(), before);
}

TEST_F(PerUserRegistration, CommandLineChoosesTheUserTheMachineOrNothing) {
  enum class Where { User, Machine, Nowhere };
  struct Case {
    const char* name;
    const wchar_t* commandLine;
    HRESULT result;
    Where where;
  };
  const Case cases[] = {
      {"user", L"user", S_OK, Where::User},
      {"upper case", L"USER", S_OK, Where::User},
      {"mixed case", L"uSeR", S_OK, Where::User},
      {"empty: every user, as DllRegisterServer", L"", S_OK, Where::Machine},
      {"none: every user", nullptr, S_OK, Where::Machine},
      {"another word", L"machine", E_INVALIDARG, Where::Nowhere},
      {"user and a space", L"user ", E_INVALIDARG, Where::Nowhere},
      {"user and more", L"users", E_INVALIDARG, Where::Nowhere},
      {"a switch", L"/user", E_INVALIDARG, Where::Nowhere},
  };
  const Export before = UserClasses();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install(TRUE, c.commandLine), c.result);
    EXPECT_EQ(Registration(user), c.where == Where::User ? machineShape : Export{});
    EXPECT_EQ(Registration(machine), c.where == Where::Machine ? machineShape : Export{});
    EXPECT_EQ(install(FALSE, c.commandLine), c.result);
    EXPECT_EQ(Registration(machine), Export{});
    EXPECT_EQ(UserClasses(), before) << Difference(UserClasses(), before);
  }
}

TEST_F(PerUserRegistration, Regsvr32PerUserAndBack) {
  const std::wstring quoted = L"\"" + ModulePath() + L"\"";
  const Export before = UserClasses();
  ASSERT_EQ(RunRegsvr32(L"/s /n /i:user " + quoted), 0u);
  EXPECT_EQ(Registration(user), machineShape) << Difference(Registration(user), machineShape);
  EXPECT_EQ(Registration(machine), Export{});
  ASSERT_EQ(RunRegsvr32(L"/u /s /n /i:user " + quoted), 0u);
  EXPECT_EQ(UserClasses(), before) << Difference(UserClasses(), before);
  // A command line the module refuses: regsvr32 reports the failure and nothing is written.
  EXPECT_NE(RunRegsvr32(L"/s /n /i:everyone " + quoted), 0u);
  EXPECT_EQ(UserClasses(), before) << Difference(UserClasses(), before);
  EXPECT_EQ(Registration(machine), Export{});
}

}  // namespace
}  // namespace corvanta::testing
