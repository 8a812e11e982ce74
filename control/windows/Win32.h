// <windows.h> for the module's own code. MessageBox is a member of the runtime layer here, not
// the platform's macro for MessageBoxW, whichever header comes first.
#pragma once

#include <windows.h>

#undef MessageBox
