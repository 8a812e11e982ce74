// The Windows benchmarks' clock: seconds on the performance counter.
#pragma once

#include "ground/windows/Win32.h"

namespace corvanta::bench {

inline double Seconds() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency;
}

}  // namespace corvanta::bench
