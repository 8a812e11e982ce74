#!/usr/bin/env bash
# Ends the wineserver of every Wine prefix under build/ (the shared ones, those of the dpi tests,
# the package tests' fresh ones), and with it winedevice.exe and Wine's other background
# processes, and waits until each has gone. End a prefix's server before deleting its folder:
# afterwards wineserver -k cannot find it any more.
set -uo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || exit 0
find build -maxdepth 7 -name system.reg -printf '%h\0' 2>/dev/null |
  while IFS= read -r -d '' prefix; do
    WINEPREFIX=$PWD/$prefix wineserver -k 2>/dev/null
    WINEPREFIX=$PWD/$prefix wineserver -w 2>/dev/null
  done
exit 0
