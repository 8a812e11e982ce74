#!/usr/bin/env bash
# Ends the wineserver of every Wine prefix under build/ (the shared ones, those of the dpi tests,
# the package tests' fresh ones), and with it winedevice.exe and Wine's other background
# processes, and waits until each has gone. End a prefix's server before deleting its folder:
# afterwards wineserver -k cannot find it any more.
#   tools/end-wine.sh [PATTERN...]
# With patterns, only the prefixes whose path (from the checkout's top, such as
# build/wine-i686-dpi144) matches one of them as a shell pattern, in which * also matches a /:
# a run of one width ends its own servers and leaves those of a run of the other width alone.
set -uo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || exit 0
find build -maxdepth 7 -name system.reg -printf '%h\0' 2>/dev/null |
  while IFS= read -r -d '' prefix; do
    if [ $# -gt 0 ]; then
      matched=
      for pattern in "$@"; do
        # shellcheck disable=SC2053 # the pattern is meant to match as a pattern
        [[ $prefix == $pattern ]] && matched=1 && break
      done
      [ -n "$matched" ] || continue
    fi
    WINEPREFIX=$PWD/$prefix wineserver -k 2>/dev/null
    WINEPREFIX=$PWD/$prefix wineserver -w 2>/dev/null
  done
exit 0
