// The module's embedded type library (resource TYPELIB 1), loaded on first use and kept.
#pragma once

#include "ground/windows/ThisModule.h"
#include "ground/windows/Win32.h"

namespace corvanta::com {

// The type information for guid (an interface or the coclass) from the module's type library.
HRESULT LoadModuleTypeInfo(REFGUID guid, ITypeInfo** out);

// Lets the cached library go, before the module may be unloaded.
void ReleaseModuleTypeLibrary();

}  // namespace corvanta::com
