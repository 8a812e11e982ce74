// The module's exported entry points (the four of an in-process server and DllInstall, which
// registers for the current user alone) and its DllMain.

#include "control/windows/CorvantaObject.h"
#include "control/windows/Registration.h"
#include "ground/windows/ComBase.h"
#include "ground/windows/ComTypes.h"
#include "ground/windows/TypeLibrary.h"
#include "ground/windows/Win32.h"

namespace corvanta::com {
namespace {

HMODULE module = nullptr;
ClassFactory<CorvantaObject> factory;

}  // namespace

}  // namespace corvanta::com

// The statically linked C++ runtime keeps its emergency exception arena for the life of the
// process; this frees it. A host that unloads and loads the module again (CoFreeUnusedLibraries
// in a long-running program) would otherwise lose it on every unload.
namespace __gnu_cxx {
void __freeres();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    corvanta::com::module = instance;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Only on FreeLibrary: at process exit the memory goes with the process anyway.
    __gnu_cxx::__freeres();
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  return corvanta::RegisterServer(corvanta::com::module);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return corvanta::UnregisterServer(corvanta::com::module);
}

// regsvr32 /n /i:user registers for the current user alone, regsvr32 /u /n /i:user removes that.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, PCWSTR commandLine) {
  return corvanta::InstallServer(corvanta::com::module, install != FALSE, commandLine);
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, corvanta::com::kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return corvanta::com::factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  if (!corvanta::com::ModuleUsage::Idle()) return S_FALSE;
  // The module may go now: nothing of ours may keep the type library.
  corvanta::com::ReleaseModuleTypeLibrary();
  return S_OK;
}
