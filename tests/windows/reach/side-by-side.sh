#!/usr/bin/env bash
# Both widths of the module registered side by side in one 64-bit Wine prefix, each found by the
# script host of its own width: the 64-bit cscript (system32) with the 64-bit module, the 32-bit
# cscript (syswow64) with the 32-bit one, each with the stand-in winmm of its width as the
# system winmm of its view (system32, syswow64). Both run the script clients' VBScript and must
# print and send what they expect. Then unregistering one width leaves the other working (the
# type library and ProgID keys are shared by both), and unregistering the other leaves nothing
# behind.
#   side-by-side.sh <module64> <winmm64> <module32> <winmm32> <script> <expected output>
#                   <expected messages> <work folder>
set -euo pipefail
module64=$1 winmm64=$2 module32=$3 winmm32=$4 script=$5 expected_output=$6 expected_messages=$7
work=$8

for f in "$module64" "$winmm64" "$module32" "$winmm32"; do
  [ -f "$f" ] || { echo "FAIL: $f is missing: run the mingw-i686 and mingw-x86_64 workflows first"; exit 1; }
done

export CORVANTA_WINE_ARCH=win64
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../../../tools/wine-env.sh"
system_overrides=$WINEDLLOVERRIDES

winpath() { echo "Z:$(realpath "$1")" | tr / '\\'; }
quiet() { WINEDLLOVERRIDES=$system_overrides "$@" </dev/null 2>/dev/null | tr -d '\r'; }
regsvr64() { quiet wine 'C:\windows\system32\regsvr32.exe' /s "$@"; }
regsvr32() { quiet wine 'C:\windows\syswow64\regsvr32.exe' /s "$@"; }
# The default value of a key in one view of the registry, or "<none>".
value() {
  quiet wine reg query "$1" /ve "/reg:$2" | sed -n 's/^ *(Default) *REG_SZ *//p' | grep . ||
    echo "<none>"
}

clsid='{533CFD8F-3373-44E2-9C71-4A676FBB87E2}'
libid='{5972F063-876F-4EFE-8E86-C6097B869BE1}'
classes='HKLM\Software\Classes'

rm -rf "$work"
mkdir -p "$work/w64" "$work/w32"
bash "$here/../fixtures/winmm/install-stand-in.sh" "$winmm64" "$winmm32" >/dev/null
# Each script host as a copy outside the system folders, so that Wine runs it at its own width.
cp "$WINEPREFIX/drive_c/windows/system32/cscript.exe" "$work/w64/"
cp "$WINEPREFIX/drive_c/windows/syswow64/cscript.exe" "$work/w32/"
cleanup() {
  regsvr64 /u "$(winpath "$module64")" || true
  regsvr32 /u "$(winpath "$module32")" || true
}
trap cleanup EXIT

status=0
fail() {
  echo "FAIL: $*"
  status=1
}
expect() {  # <what> <got> <wanted>
  [ "$2" = "$3" ] || fail "$1: got [$2], expected [$3]"
}

# Runs the script with the cscript of one width; compares output and messages when told to pass.
run_client() {  # <w32|w64> <pass|fail>
  local dir=$work/$1 log=$work/$1/winmm.log
  rm -f "$log"
  CORVANTA_WINMM_LOG="$(winpath "$dir")\\winmm.log" WINEDLLOVERRIDES="winmm=n;$system_overrides" \
    timeout 120 wine "$dir/cscript.exe" //nologo "$(winpath "$script")" </dev/null 2>/dev/null |
    tr -d '\r' >"$dir/output.txt" || true
  bash "$here/../fixtures/winmm/messages.sh" "$log" >"$dir/messages.txt"
  if [ "$2" = pass ]; then
    diff -u "$expected_output" "$dir/output.txt" || fail "the $1 cscript printed other lines"
    diff -u "$expected_messages" "$dir/messages.txt" || fail "the $1 stand-in got other calls"
  elif diff -q "$expected_output" "$dir/output.txt" >/dev/null; then
    fail "the $1 cscript still ran the script with its module unregistered"
  fi
}

cleanup
regsvr32 "$(winpath "$module32")" || fail "32-bit regsvr32 failed"
regsvr64 "$(winpath "$module64")" || fail "64-bit regsvr32 failed"

echo "== both registered"
expect "32-bit InprocServer32" "$(value "$classes\\CLSID\\$clsid\\InprocServer32" 32)" \
  "$(winpath "$module32")"
expect "64-bit InprocServer32" "$(value "$classes\\CLSID\\$clsid\\InprocServer32" 64)" \
  "$(winpath "$module64")"
expect "type library win32" "$(value "$classes\\TypeLib\\$libid\\9.0\\0\\win32" 64)" \
  "$(winpath "$module32")"
expect "type library win64" "$(value "$classes\\TypeLib\\$libid\\9.0\\0\\win64" 64)" \
  "$(winpath "$module64")"
run_client w32 pass
run_client w64 pass

echo "== the 64-bit module unregistered"
regsvr64 /u "$(winpath "$module64")" || fail "64-bit unregistration failed"
expect "64-bit InprocServer32" "$(value "$classes\\CLSID\\$clsid\\InprocServer32" 64)" "<none>"
expect "type library win64" "$(value "$classes\\TypeLib\\$libid\\9.0\\0\\win64" 64)" "<none>"
expect "ProgID kept" "$(value "$classes\\Corvanta.CorvantaCtrl\\CLSID" 64)" "$clsid"
expect "type library kept" "$(value "$classes\\TypeLib\\$libid\\9.0" 64)" "Corvanta"
expect "type library flags kept" "$(value "$classes\\TypeLib\\$libid\\9.0\\FLAGS" 64)" "2"
run_client w32 pass
run_client w64 fail

echo "== both unregistered"
regsvr32 /u "$(winpath "$module32")" || fail "32-bit unregistration failed"
for view in 32 64; do
  for key in "CLSID\\$clsid" "TypeLib\\$libid" "Corvanta.CorvantaCtrl"; do
    if WINEDLLOVERRIDES=$system_overrides wine reg query "$classes\\$key" "/reg:$view" \
      </dev/null >/dev/null 2>&1; then
      fail "$key is left in the $view-bit view"
    fi
  done
done

[ $status -ne 0 ] || echo "both widths side by side: as expected"
exit $status
