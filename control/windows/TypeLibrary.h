// The module's embedded type library (resource TYPELIB 1), loaded on first use and kept.
#pragma once

#include "control/windows/Win32.h"

namespace corvanta::com {

// The module this code is linked into; set by DllMain.
HMODULE ModuleHandle();

// The type information for guid (an interface or the coclass) from the module's type library.
HRESULT LoadModuleTypeInfo(REFGUID guid, ITypeInfo** out);

// Lets the cached library go, before the module may be unloaded.
void ReleaseModuleTypeLibrary();

}  // namespace corvanta::com
