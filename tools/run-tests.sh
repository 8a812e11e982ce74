#!/usr/bin/env bash
# Every test: installs what is missing, builds each preset and runs its tests.
#   native         the portable core and the native layer (GoogleTest)
#   native-asan    the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz           the core under libFuzzer for a minute (longer: tools/fuzz.sh SECONDS)
#   mingw-i686     the Windows module, tested under Wine with real clients
#   mingw-x86_64   the same module for 64-bit hosts, under 64-bit Wine, beside the 32-bit one
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh all

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

run_preset native
run_preset native-asan
run_preset fuzz

if grep -q '"mingw-i686"' CMakePresets.json; then
  # The Wine prefix and the X server the Windows tests share.
  source tools/wine-env.sh
  run_preset mingw-i686
fi
if grep -q '"mingw-x86_64"' CMakePresets.json; then
  # The 64-bit module in the 64-bit prefix, which also runs the 32-bit module just built beside it.
  CORVANTA_WINE_ARCH=win64 source tools/wine-env.sh
  run_preset mingw-x86_64
fi
echo "All tests passed."
