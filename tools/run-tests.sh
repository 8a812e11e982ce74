#!/usr/bin/env bash
# Every test: installs what is missing, checks the sources' format, then runs each preset's
# workflow (configure, build, test):
#   native         the portable core and the native layer (GoogleTest)
#   native-asan    the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz           the core under libFuzzer for a minute (longer: tools/fuzz.sh SECONDS)
#   mingw-i686     the Windows module, tested under Wine with real clients
#   mingw-x86_64   the same module for 64-bit hosts, under 64-bit Wine
#   both-widths    the ZIP of both widths; both registered and both packages installed side by
#                  side (after both Windows workflows)
#   deb            the command's Debian package, then tests/install/deb-test.sh on it (lintian,
#                  its Depends, its files, its command unpacked, apt's simulated install)
#   native-live    the command on real sound servers: alone, after all the others, since a
#                  loaded machine would make its servers drop out
# The presets share no build tree, Wine prefix or display (each Windows workflow gets an Xvfb of
# its own), so several run at once: one per two cores, at most five, each with its share of
# CMAKE_BUILD_PARALLEL_LEVEL compilers and CTEST_PARALLEL_LEVEL tests (both default to the
# number of cores). Each preset's output goes to build/test-logs/<preset>.log, printed when it
# fails; a summary at the end says which passed, failed or did not run.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh all
tools/check-format.sh

builds=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
tests=${CTEST_PARALLEL_LEVEL:-$(nproc)}
slots=$((builds / 2))
[ "$slots" -ge 1 ] || slots=1
[ "$slots" -le 5 ] || slots=5
share() {
  local n=$(($1 / slots))
  echo $((n > 0 ? n : 1))
}

# What each preset runs. The native workflow's last step (the live tests) is left to the end.
run_native() { cmake --preset native && cmake --build --preset native && ctest --preset native; }
run_native_asan() { cmake --workflow --preset native-asan; }
run_fuzz() { cmake --workflow --preset fuzz; }
run_mingw_i686() {
  tools/with-display.sh --new --wine 'build/wine-i686*' --wine 'build/mingw-i686/*' \
    cmake --workflow --preset mingw-i686
}
run_mingw_x86_64() {
  tools/with-display.sh --new --wine 'build/wine-win64*' --wine 'build/mingw-x86_64/*' \
    cmake --workflow --preset mingw-x86_64
}
run_both_widths() { tools/with-display.sh --new cmake --workflow --preset both-widths; }
# Only the package just made is tested.
run_deb() {
  rm -f build/deb/corvanta_*.deb
  cmake --workflow --preset deb && bash tests/install/deb-test.sh build/deb/corvanta_*.deb
}
run_native_live() { ctest --preset native-live; }

# In the order they start, the longest first. A preset starts once those it needs have passed
# and those it comes after have ended; it does not run when one it needs did not pass.
order=(mingw-x86_64 mingw-i686 native-asan native fuzz deb both-widths native-live)
declare -A needs=([both-widths]="mingw-i686 mingw-x86_64" [native-live]=native)
declare -A after=([native-live]="mingw-x86_64 mingw-i686 native-asan native fuzz deb both-widths")
declare -A state=() started=() took=() running=()
logs=build/test-logs
mkdir -p "$logs"

# Each preset runs in a process group of its own (job control), so that an interrupted run ends
# all of it: compilers, ctest, the tests, Xvfb. Then every Wine server of the build tree ends.
set -m
end() {
  local pid
  for pid in "${!running[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${!running[@]}"; do wait "$pid" 2>/dev/null || true; done
  tools/end-wine.sh || true
}
trap end EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

start() {
  local name=$1 level=$2 testLevel=$3
  echo "Started $name"
  started[$name]=$SECONDS
  state[$name]=running
  CMAKE_BUILD_PARALLEL_LEVEL=$level CTEST_PARALLEL_LEVEL=$testLevel \
    "run_${name//-/_}" </dev/null >"$logs/$name.log" 2>&1 &
  running[$!]=$name
}

blocked() {
  local need
  for need in ${needs[$1]:-}; do
    case ${state[$need]:-} in failed | "not run") return 0 ;; esac
  done
  return 1
}

ready() {
  local need
  for need in ${needs[$1]:-}; do [ "${state[$need]:-}" = passed ] || return 1; done
  for need in ${after[$1]:-}; do
    case ${state[$need]:-} in "" | running) return 1 ;; esac
  done
}

while :; do
  # Needs come before their presets in the order, so one pass settles what cannot run.
  for name in "${order[@]}"; do
    if [ -z "${state[$name]:-}" ] && blocked "$name"; then state[$name]="not run"; fi
  done
  for name in "${order[@]}"; do
    [ ${#running[@]} -lt "$slots" ] || break
    [ -z "${state[$name]:-}" ] && ready "$name" || continue
    if [ -n "${after[$name]:-}" ]; then
      # Alone on the machine: the whole of both levels.
      start "$name" "$builds" "$tests"
    else
      start "$name" "$(share "$builds")" "$(share "$tests")"
    fi
  done
  [ ${#running[@]} -gt 0 ] || break
  status=0
  wait -n -p pid || status=$?
  name=${running[$pid]}
  unset "running[$pid]"
  took[$name]=$((SECONDS - started[$name]))
  if [ "$status" -eq 0 ]; then state[$name]=passed; else state[$name]=failed; fi
  printf '%s %s (%dm%02ds)\n' "${state[$name]^}" "$name" $((took[$name] / 60)) $((took[$name] % 60))
done

failed=0
for name in "${order[@]}"; do
  if [ "${state[$name]:-}" = failed ]; then
    failed=1
    echo
    echo "==================== $name failed: $logs/$name.log ===================="
    cat "$logs/$name.log"
  fi
done
echo
echo "Summary:"
for name in "${order[@]}"; do
  case ${state[$name]:-not run} in
    passed | failed)
      printf '  %-8s %-13s %dm%02ds\n' "${state[$name]}" "$name" $((took[$name] / 60)) \
        $((took[$name] % 60)) ;;
    *) printf '  %-8s %-13s (needs %s)\n' "not run" "$name" "${needs[$name]// /, }" ;;
  esac
done
if [ "$failed" -ne 0 ]; then
  echo "Some tests failed."
  exit 1
fi
echo "All tests passed."
