#!/usr/bin/env bash
# Every test: installs what is missing, checks the sources' format, then runs each preset's
# workflow (configure, build, test):
#   native         the portable core and the native layer (GoogleTest), then the live tests on
#                  sound servers
#   native-asan    the same under AddressSanitizer and UndefinedBehaviorSanitizer, but the live
#                  tests
#   deb            the command's Debian package, then tests/install/deb-test.sh on it (lintian,
#                  its Depends, its files, its command unpacked, apt's simulated install)
#   fuzz           the core under libFuzzer for a minute (longer: tools/fuzz.sh SECONDS)
#   mingw-i686     the Windows module, tested under Wine with real clients
#   mingw-x86_64   the same module for 64-bit hosts, under 64-bit Wine
#   both-widths    the ZIP of both widths; both registered and both packages installed side by side
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL (default: the number of cores) set how
# many compilers and tests run at once.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh all
tools/check-format.sh

# Nothing the tests start outlives them: the Windows workflows run with an X server of their own
# (tools/with-display.sh), and every Wine prefix of the build tree has its server ended however
# this run ends.
trap 'tools/end-wine.sh' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

cmake --workflow --preset native
# Only the package just made is tested.
rm -f build/deb/corvanta_*.deb
cmake --workflow --preset deb
bash tests/install/deb-test.sh build/deb/corvanta_*.deb build/deb/build
cmake --workflow --preset native-asan
cmake --workflow --preset fuzz
tools/with-display.sh cmake --workflow --preset mingw-i686
tools/with-display.sh cmake --workflow --preset mingw-x86_64
tools/with-display.sh cmake --workflow --preset both-widths
echo "All tests passed."
