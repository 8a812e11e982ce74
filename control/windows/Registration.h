// The module's self-registration: the table of registry rows (control/RegistryRows.h), which
// registration writes and unregistration removes, walking the same rows in opposite order. The
// table is the same for all users (below HKEY_LOCAL_MACHINE\Software\Classes) and for the current
// user alone (below HKEY_CURRENT_USER\Software\Classes); neither goes through HKEY_CLASSES_ROOT.
#pragma once

#include <windows.h>

namespace corvanta {

// "win32" or "win64": the key below TypeLib\{LIBID}\9.0\0 that names this width's module.
const wchar_t* TypeLibPlatform();

enum class RegistrationScope {
  Machine,  // HKEY_LOCAL_MACHINE\Software\Classes: every user of the machine
  User      // HKEY_CURRENT_USER\Software\Classes: the current user alone
};

// Checks that the module's TYPELIB resource loads, then writes the table. A failure part way
// puts back what the rows before it had changed, so the registry is as it was.
HRESULT RegisterServer(HMODULE module,
                       RegistrationScope scope = RegistrationScope::Machine) noexcept;
// Removes the table's values and then each of its keys that is left empty; entries already gone
// are no failure, and keys that hold anything else stay.
HRESULT UnregisterServer(HMODULE module,
                         RegistrationScope scope = RegistrationScope::Machine) noexcept;
// DllInstall: "user" (in any case) registers or unregisters for the current user alone; an
// empty or missing command line does the same for every user, as DllRegisterServer and
// DllUnregisterServer do; anything else is E_INVALIDARG and changes nothing.
HRESULT InstallServer(HMODULE module, bool install, const wchar_t* commandLine) noexcept;

}  // namespace corvanta
