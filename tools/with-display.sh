#!/usr/bin/env bash
# Runs a command with an X display for the Windows programs it starts under Wine.
#   tools/with-display.sh [--new] [--screen WxHxD] [--wine PATTERN]... COMMAND [ARGUMENTS...]
# With DISPLAY set, the command runs on that display. Otherwise (or with --new) it gets an Xvfb
# of its own on a display that Xvfb itself finds free, so no other server's lock is ever
# touched; the server ends when the command ends, however it ends, and so do the wineservers of
# the build tree's prefixes, whose programs would outlive their display: of all of them, or with
# --wine of those whose path matches a pattern (tools/end-wine.sh), so that a command running at
# the same time on another display keeps its own. Exit code: the command's (130 after SIGINT,
# 143 after SIGTERM).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
new= screen=1024x768x24 wine=()
while [ $# -gt 0 ]; do
  case $1 in
    --new) new=1; shift ;;
    --screen) screen=$2; shift 2 ;;
    --wine) wine+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: with-display.sh [--new] [--screen WxHxD] [--wine PATTERN]... COMMAND..." >&2; exit 2; }
if [ -n "${DISPLAY:-}" ] && [ -z "$new" ]; then exec "$@"; fi

command -v Xvfb >/dev/null || { echo "with-display: Xvfb is missing (Debian's xvfb)" >&2; exit 2; }
number_file=$(mktemp)
xvfb= child=
end() {
  if [ -n "$child" ]; then
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  bash "$root/tools/end-wine.sh" "${wine[@]}"
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -f "$number_file"
}
trap end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb writes the display it took to the descriptor once it accepts connections.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$number_file" </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$number_file" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "with-display: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$number_file" ] || { echo "with-display: Xvfb gave no display within 10 s" >&2; exit 1; }
export DISPLAY=:$(tr -dc 0-9 <"$number_file")

# In the background, so that a signal ends the command at once rather than after it.
"$@" <&0 &
child=$!
status=0
wait "$child" || status=$?
child=
exit "$status"
