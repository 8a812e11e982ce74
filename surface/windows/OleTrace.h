// A build with CORVANTA_OLE_TRACE (cmake -DCORVANTA_OLE_TRACE=ON) logs every call a container
// makes into the control's OLE interfaces through OutputDebugString (under Wine: WINEDEBUG=
// +debugstr), to see in which order a container drives the control. Other builds log nothing.
#pragma once

#include <windows.h>

#include <cstdio>

namespace corvanta::surface {

inline void TraceCall([[maybe_unused]] const char* method) {
#ifdef CORVANTA_OLE_TRACE
  char line[200];
  std::snprintf(line, sizeof line, "corvanta: %s\n", method);
  OutputDebugStringA(line);
#endif
}

// With the call's two numbers that matter (a verb, a size).
inline void TraceCall([[maybe_unused]] const char* method, [[maybe_unused]] long a,
                      [[maybe_unused]] long b) {
#ifdef CORVANTA_OLE_TRACE
  char line[160];
  std::snprintf(line, sizeof line, "%s %ld %ld", method, a, b);
  TraceCall(line);
#endif
}

}  // namespace corvanta::surface
