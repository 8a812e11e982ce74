#!/usr/bin/env bash
# Runs a script through Wine's own cscript against the registered module and the stand-in
# winmm, then compares what the script printed and the short messages the stand-in received.
#   run-script-client.sh <Corvanta.ocx> <stand-in winmm.dll> <script> <expected output>
#                        <expected messages> <work folder>
# cscript reports a script error silently and exits 0, so the expected output ends with a line
# that only a script that ran to its end prints.
set -euo pipefail
module=$1 winmm=$2 script=$3 expected_output=$4 expected_messages=$5 work=$6

here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../../../tools/wine-env.sh"
system_overrides=$WINEDLLOVERRIDES

winpath() { echo "Z:$(realpath "$1")" | tr / '\\'; }

rm -rf "$work"
mkdir -p "$work"
# The control binds winmm from the system folder alone: the stand-in goes there. The script host
# runs as a copy outside system32, so that Wine runs the one of the prefix's own width (by name,
# or by its path in system32, a 64-bit prefix starts the 32-bit one).
bash "$here/../fixtures/winmm/install-stand-in.sh" "$winmm" >/dev/null
cp "$WINEPREFIX/drive_c/windows/system32/cscript.exe" "$work/"

WINEDLLOVERRIDES=$system_overrides wine regsvr32 /s "$(winpath "$module")"
trap 'WINEDLLOVERRIDES=$system_overrides wine regsvr32 /s /u "$(winpath "$module")" || true' EXIT

log=$work/winmm.log
CORVANTA_WINMM_LOG=$(winpath "$work")\\winmm.log WINEDLLOVERRIDES="winmm=n;$system_overrides" \
  timeout 120 wine "$work/cscript.exe" //nologo "$(winpath "$script")" </dev/null \
  | tr -d '\r' >"$work/output.txt"
bash "$here/../fixtures/winmm/messages.sh" "$log" >"$work/messages.txt"
status=0
if ! diff -u "$expected_output" "$work/output.txt"; then
  echo "FAIL: $(basename "$script") printed other lines than $(basename "$expected_output")"
  status=1
fi
if ! diff -u "$expected_messages" "$work/messages.txt"; then
  echo "FAIL: winmm received other calls than $(basename "$expected_messages")"
  status=1
fi
[ $status -ne 0 ] || echo "$(basename "$script"): output and messages as expected"
exit $status
