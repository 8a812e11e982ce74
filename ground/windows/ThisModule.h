// The module this code is linked into (the control's module, or a test program) and its path.
#pragma once

#include <string>

#include "ground/windows/Win32.h"

namespace corvanta::com {

HMODULE ModuleHandle() noexcept;

// The full path of module, however long; throws std::bad_alloc when it cannot be held.
HRESULT ModulePath(HMODULE module, std::wstring& path);

}  // namespace corvanta::com
