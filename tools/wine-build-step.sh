#!/usr/bin/env bash
# Runs a Windows program as a step of the build (the type library writer), under Wine in the
# shared test environment as tools/wine-run.sh does, and leaves nothing running: when the
# prefix had no wineserver before the step, the step ends the one it started, and with it Wine's
# background processes (winedevice.exe and the like), before it returns. A server that ran
# already (a test run's, or one started by hand) is left alone.
#   tools/wine-build-step.sh PROGRAM.exe [ARGUMENTS...]
set -uo pipefail
CORVANTA_WINE_STEP=1
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
status=0
wine "$@" || status=$?
if [ "$CORVANTA_WINE_OWN_SERVER" = 1 ]; then
  wineserver -k </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
fi
exit "$status"
