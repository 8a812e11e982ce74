#!/usr/bin/env bash
# A step of the build under Wine (tools/wine-build-step.sh) leaves nothing running: in a prefix
# without a wineserver, the server the step started has ended when the step returns; a server
# that ran before the step still runs after it. The step is the build's own, the type library
# writer, in a prefix of this test's own, made afresh (about 10 s) and removed at the end.
#   build-step-test.sh <win32|win64> <corvanta_typelib_writer.exe> <work folder>
set -uo pipefail
arch=$1 writer=$2 work=$3
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
prefix=$work/prefix
export WINEDEBUG=-all

# wineserver -k answers 0 when it found a server of the prefix (and ends it), 1 when none ran.
end_server() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || return 1
  WINEPREFIX=$prefix wineserver -w 2>/dev/null
  return 0
}
step() {
  (cd "$work" && CORVANTA_WINEPREFIX=$prefix CORVANTA_WINE_ARCH=$arch \
    "$root/tools/wine-build-step.sh" "$writer" "$1" </dev/null >"$work/$1.log" 2>&1)
}

# A server left by an earlier run ends before its folder goes (afterwards it cannot be found).
[ -d "$prefix" ] && end_server
rm -rf "$work"
mkdir -p "$work"
failures=0
check() {  # check <condition's status> <what was expected>
  if [ "$1" = 0 ]; then echo "ok: $2"; else echo "FAIL: $2"; failures=$((failures + 1)); fi
}

step first.tlb
status=$?
check $status "the step ran the writer (exit status $status, $work/first.tlb.log)"
[ -s "$work/first.tlb" ]
check $? "the step wrote its file"
if end_server; then left=1; else left=0; fi
check $left "no wineserver of the prefix runs after a step that started one"

WINEPREFIX=$prefix wineserver -p </dev/null >/dev/null 2>&1
step second.tlb
check $? "the step ran the writer beside a server that ran before"
end_server
check $? "a server that ran before the step still runs after it"

end_server
rm -rf "$work"
echo "$failures failed"
[ "$failures" = 0 ]
