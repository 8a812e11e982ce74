#!/usr/bin/env bash
# Checks that our own C++ sources (every tracked .cpp and .h) are in the checked-in clang-format
# style: prints each place that is not and fails. Mend a file with: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing" >&2; exit 2; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list_sources() { git ls-files -z -- '*.cpp' '*.h'; }
else
  list_sources() { find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0; }
fi
if ! list_sources | xargs -0 -r clang-format --dry-run --Werror; then
  echo "check-format: sources above are not in the style of .clang-format" >&2
  exit 1
fi
echo "check-format: every source is in the checked-in style"
