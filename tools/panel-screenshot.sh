#!/usr/bin/env bash
# Takes docs/panel.png: the control's panel in design mode, hosted by the panel demo (the Wine
# tests' container, ambient UserMode FALSE), in Wine's virtual desktop, which draws title bars,
# on an X server of its own.
#   tools/panel-screenshot.sh [build directory]   (default build/mingw-i686, built already)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/mingw-i686}
demo=$build/tests/windows/bin/corvanta_panel_demo.exe
[ -f "$demo" ] || cmake --build "$build" --target corvanta_panel_demo

display=${CORVANTA_SCREENSHOT_DISPLAY:-97}
rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
source tools/wine-env.sh

wine explorer /desktop=CorvantaPanel,400x240 "$demo" "Z:$PWD/$build/Corvanta.ocx" 8 \
  </dev/null >/dev/null 2>&1 &
demo_pid=$!
sleep 6
mkdir -p docs
xwd -root -display ":$display" -silent | /usr/bin/convert xwd:- -trim +repage docs/panel.png
wait $demo_pid || true
echo "docs/panel.png: $(/usr/bin/identify -format '%wx%h' docs/panel.png)"
