// Placeholder entry points of the module until the control's COM object exists: registration
// works, the class factory does not yet.
#include <windows.h>
#include <ole2.h>

#include "control/windows/Registration.h"

namespace {
HMODULE gModule = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModule = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return corvanta::RegisterServer(gModule); }

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return corvanta::UnregisterServer(gModule);
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID, REFIID, void** object) {
  if (object != nullptr) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_OK; }
