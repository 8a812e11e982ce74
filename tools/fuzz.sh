#!/usr/bin/env bash
# Runs the core fuzzer for longer than the test command does. The corpus stays in the build tree
# (build/fuzz/fuzz-corpus), so each run goes on from what the last one found; an input that
# breaks a check lands in build/fuzz/fuzz-artifacts.
#   tools/fuzz.sh [SECONDS [libFuzzer options...]]   default 3600 seconds
#   FUZZ_JOBS=N tools/fuzz.sh 3600                    N fuzzing processes side by side
# To see what a kept input does, call by call:
#   CORVANTA_FUZZ_TRACE=1 build/fuzz/tests/fuzz/core_fuzzer build/fuzz/fuzz-artifacts/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-3600}
[ $# -eq 0 ] || shift

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

build=build/fuzz
"$build/tests/fuzz/core_fuzz_seeds" "$build/fuzz-seeds"
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"

parallel=()
[ -z "${FUZZ_JOBS:-}" ] || parallel=(-fork="$FUZZ_JOBS")
exec "$build/tests/fuzz/core_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" "${parallel[@]}" "$@" \
  "$build/fuzz-corpus" "$build/fuzz-seeds"
