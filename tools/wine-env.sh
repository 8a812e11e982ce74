# Prepares the Wine environment the Windows tests share; sourced by tools/wine-run.sh and the
# Windows tests' scripts. Every step is skipped when already done, so a second source is quick.
#   - a 32-bit Wine prefix, created once under build/ (override: CORVANTA_WINEPREFIX); with
#     CORVANTA_WINE_ARCH=win64 a 64-bit one instead, build/wine-win64, which runs 64-bit and
#     32-bit programs (its system32 is 64-bit, its syswow64 32-bit)
#   - Wine's debug output off (unless WINEDEBUG is set), its Mono and Gecko installers and the
#     ALSA driver disabled; CORVANTA_WINE_OVERRIDES adds DLL overrides of a test's own
#   - no X server: programs that open windows need DISPLAY, for instance from
#     tools/with-display.sh, which gives a command an Xvfb of its own
#   - a persistent wineserver, so each program starts in a fraction of a second
# Works as root, without a terminal and without stdin.

_corvanta_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${CORVANTA_WINE_ARCH:-win32}" = win64 ]; then
  export WINEPREFIX=${CORVANTA_WINEPREFIX:-$_corvanta_root/build/wine-win64}
  export WINEARCH=win64
else
  export WINEPREFIX=${CORVANTA_WINEPREFIX:-$_corvanta_root/build/wine-i686}
  export WINEARCH=win32
fi
export WINEDEBUG=${WINEDEBUG:--all}
# mscoree/mshtml: no installer prompts; winealsa.drv: no ALSA noise on machines without sound.
# CORVANTA_WINE_OVERRIDES (for instance winmm=n, set by a test) comes first.
export WINEDLLOVERRIDES="${CORVANTA_WINE_OVERRIDES:+$CORVANTA_WINE_OVERRIDES;}mscoree,mshtml=;winealsa.drv=d"

if [ ! -f "$WINEPREFIX/.corvanta-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    # Tests started in parallel must not build the prefix twice.
    flock 9
    if [ ! -f "$WINEPREFIX/.corvanta-ready" ]; then
      echo "Creating the Wine prefix $WINEPREFIX" >&2
      wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 || true
      wineserver -w </dev/null >/dev/null 2>&1 || true
      if [ -f "$WINEPREFIX/system.reg" ]; then
        touch "$WINEPREFIX/.corvanta-ready"
      else
        echo "wineboot failed, see $WINEPREFIX.log" >&2
      fi
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# Starts one unless this prefix already has one; it detaches by itself. CORVANTA_WINE_OWN_SERVER
# is 1 when this one was started here (wineserver -p answers 2 when the prefix has one already),
# so that a build step can end the server it started (tools/wine-build-step.sh).
CORVANTA_WINE_OWN_SERVER=0
if setsid -w wineserver -p </dev/null >/dev/null 2>&1; then CORVANTA_WINE_OWN_SERVER=1; fi
# Wine's own background processes (services.exe and the like) start with the first program and
# live on with the persistent server. Started here, they hold no output pipe of a caller (ninja
# and ctest wait for those to close); when they already run this takes a fraction of a second.
# A build step that ends its server (CORVANTA_WINE_STEP=1) starts none: one still starting when
# the server ends would start another.
if [ "${CORVANTA_WINE_STEP:-}" != 1 ]; then
  setsid wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi

unset _corvanta_root
