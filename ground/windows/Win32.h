// The platform headers of the module's own code, in the order they need: <windows.h> first,
// then COM and OLE Automation. MessageBox is a member of the runtime layer here, not the
// platform's macro for MessageBoxW, whichever header comes first.
#pragma once

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>
// clang-format on

#undef MessageBox
