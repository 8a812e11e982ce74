#!/usr/bin/env bash
# Every test: installs what is missing, checks the sources' format, builds each preset and runs
# its tests.
#   native         the portable core and the native layer (GoogleTest)
#   native-asan    the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz           the core under libFuzzer for a minute (longer: tools/fuzz.sh SECONDS)
#   mingw-i686     the Windows module, tested under Wine with real clients
#   mingw-x86_64   the same module for 64-bit hosts, under 64-bit Wine, beside the 32-bit one
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh all
tools/check-format.sh

# Nothing the tests start outlives them: every Wine prefix of the build tree (the shared ones and
# the package tests' fresh ones) has its wineserver, and with it winedevice.exe and the other
# background processes, ended; and the X server, if this run started it, goes too. A prefix's
# folder must not be deleted while its server runs, or wineserver -k cannot find it any more.
display=${CORVANTA_XVFB_DISPLAY:-91}
xvfb_before=$(cat "/tmp/.X$display-lock" 2>/dev/null | tr -d ' ' || true)
end_wine() {
  local prefix
  for prefix in $(find build -maxdepth 7 -name system.reg -printf '%h\n' 2>/dev/null); do
    WINEPREFIX=$PWD/$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$PWD/$prefix wineserver -w 2>/dev/null || true
  done
  if [ -z "${DISPLAY_WAS_SET:-}" ]; then
    local xvfb
    xvfb=$(cat "/tmp/.X$display-lock" 2>/dev/null | tr -d ' ' || true)
    if [ -n "$xvfb" ] && [ "$xvfb" != "$xvfb_before" ] && kill -0 "$xvfb" 2>/dev/null; then
      kill "$xvfb" 2>/dev/null || true
    fi
  fi
}
[ -z "${DISPLAY:-}" ] || DISPLAY_WAS_SET=1
trap end_wine EXIT
trap 'exit 130' INT TERM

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
  # The 64-bit tests use a prefix of their own: this one's server is no longer needed.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
fi
if grep -q '"mingw-x86_64"' CMakePresets.json; then
  # The 64-bit module in the 64-bit prefix, which also runs the 32-bit module just built beside it.
  CORVANTA_WINE_ARCH=win64 source tools/wine-env.sh
  run_preset mingw-x86_64
fi
echo "All tests passed."
