#!/usr/bin/env bash
# Takes docs/panel.png: the control's panel in design mode, hosted by the panel demo (the Wine
# tests' container, ambient UserMode FALSE), in Wine's virtual desktop, which draws title bars,
# on an X server of its own and in a Wine prefix of its own (build/wine-i686-screenshot, made
# on first use), whose server ends with the script.
#   tools/panel-screenshot.sh [build directory]   (default build/mingw-i686, built already)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${CORVANTA_SCREENSHOT_DISPLAY_READY:-}" ]; then
  CORVANTA_SCREENSHOT_DISPLAY_READY=1 exec tools/with-display.sh --new --screen 800x600x24 "$0" "$@"
fi
build=${1:-build/mingw-i686}
demo=$build/tests/windows/bin/corvanta_panel_demo.exe
[ -f "$demo" ] || cmake --build "$build" --target corvanta_panel_demo

export CORVANTA_WINEPREFIX=${CORVANTA_WINEPREFIX:-$PWD/build/wine-i686-screenshot}
source tools/wine-env.sh
demo_pid=
end() {
  [ -z "$demo_pid" ] || kill "$demo_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
trap end EXIT

wine explorer /desktop=CorvantaPanel,400x240 "$demo" "Z:$PWD/$build/Corvanta.ocx" 8 \
  </dev/null >/dev/null 2>&1 &
demo_pid=$!
# The demo's form first.
for _ in $(seq 300); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Form1 - design"' && break
  kill -0 "$demo_pid" 2>/dev/null || { echo "panel-screenshot: the demo ended early" >&2; exit 1; }
  sleep 0.1
done
xwininfo -root -tree | grep -q '"Form1 - design"' ||
  { echo "panel-screenshot: the demo's window did not appear within 30 s" >&2; exit 1; }
shot=$(mktemp -d)
trap 'end; rm -rf "$shot"' EXIT
# Drawn: more than the desktop's few colours on the screen, and two captures in a row alike.
previous= drawn=
for i in $(seq 100); do
  xwd -root -silent >"$shot/$i.xwd"
  if [ "$(/usr/bin/identify -format %k "xwd:$shot/$i.xwd")" -gt 16 ]; then
    if [ -n "$previous" ] && cmp -s "$previous" "$shot/$i.xwd"; then drawn=1; break; fi
    previous=$shot/$i.xwd
  fi
  sleep 0.2
done
[ -n "$drawn" ] || { echo "panel-screenshot: the panel was not drawn within 20 s" >&2; exit 1; }
mkdir -p docs
/usr/bin/convert "xwd:$shot/$i.xwd" -trim +repage "$shot/panel.png"
mv "$shot/panel.png" docs/panel.png
echo "docs/panel.png: $(/usr/bin/identify -format '%wx%h' docs/panel.png)"
