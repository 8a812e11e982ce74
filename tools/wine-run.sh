#!/usr/bin/env bash
# Runs a Windows program under Wine in the shared test environment (see wine-env.sh). The
# cross-build uses it for its build-time tools and tests.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
exec wine "$@"
