#!/usr/bin/env bash
# Runs a Windows test program in a Wine prefix of its own whose screen has the given dots per
# inch (LogPixels of the user's desktop), made once beside the shared prefix. The prefix's server
# and its processes end with the run.
#   run-at-dpi.sh <dpi> <win32|win64> <program> [arguments...]
set -euo pipefail
dpi=$1
arch=$2
shift 2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
if [ "$arch" = win64 ]; then
  prefix=$root/build/wine-win64-dpi$dpi
else
  prefix=$root/build/wine-i686-dpi$dpi
fi
export CORVANTA_WINE_ARCH=$arch CORVANTA_WINEPREFIX=$prefix
source "$root/tools/wine-env.sh"
trap 'wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true' EXIT
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
  </dev/null >/dev/null 2>&1
wine "$@" </dev/null
