#!/usr/bin/env bash
# Every test: installs what is missing, builds each preset and runs its tests.
#   native         the portable core and the native layer (GoogleTest)
#   native-asan    the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz           the core under libFuzzer for a minute (longer: tools/fuzz.sh SECONDS)
#   mingw-i686     the Windows module, tested under Wine with real clients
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
echo "All tests passed."
