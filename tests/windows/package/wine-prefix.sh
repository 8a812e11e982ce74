# What the package tests that install into a Wine prefix of their own share, sourced once their
# arguments are read (arch and work): the repository's root; the prefix in the work folder, how
# to end its server and how to start from an empty work folder; each width's names; fail, which
# counts a failure and lets the test go on; and a file's path as Wine names it.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)

prefix=$work/prefix
end_server() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
}
# An empty work folder. A server outlives a deleted prefix folder out of reach of wineserver -k:
# it is ended first.
fresh_work() {
  [ ! -d "$prefix" ] || end_server
  rm -rf "$work"
  mkdir -p "$work"
}

# Each width in a prefix of its own width, where its Program Files folder is "Program Files".
# `wine reg` (and regedit) is the 32-bit program even in a 64-bit prefix, where the 32-bit view
# hides the 64-bit class and interface keys: /reg:64 reads the 64-bit view, which also holds the
# 32-bit one below Wow6432Node.
if [ "$arch" = x64 ]; then
  wine_arch=win64 product="Corvanta (64-bit)" regview=/reg:64
else
  wine_arch=win32 product="Corvanta (32-bit)" regview=
fi

# Wine's environment for the prefix (made on first use); system_overrides are its DLL overrides,
# which a run of the stand-in winmm extends.
use_prefix() {
  CORVANTA_WINEPREFIX=$prefix CORVANTA_WINE_ARCH=$wine_arch source "$root/tools/wine-env.sh"
  system_overrides=$WINEDLLOVERRIDES
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
winpath() { echo "Z:$(realpath "$1")" | tr / '\\'; }
