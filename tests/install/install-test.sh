#!/usr/bin/env bash
# cmake --install of the native build puts exactly the command with its sound module, its man
# page, its completions and its documents with the example tunes in place, under --prefix and
# under DESTDIR; man and the shells find what is theirs there, and the installed command plays
# an installed example and, without its module, says so.
#   install-test.sh <build dir> <source dir>
set -euo pipefail

build=$(realpath "$1")
source=$(realpath "$2")

source "$source/tests/install/setup.sh"

# The library folder as the build was configured (lib, or lib/<multiarch> under /usr).
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
expected() {
  echo bin/corvanta
  echo "$libdir/corvanta/corvanta-sound.so"
  echo share/man/man1/corvanta.1
  echo share/bash-completion/completions/corvanta
  echo share/zsh/vendor-completions/_corvanta
  echo share/doc/corvanta/LICENSE
  echo share/doc/corvanta/README.md
  echo share/doc/corvanta/THIRD-PARTY-NOTICES.md
  for tune in "$source"/examples/*.txt; do echo "share/doc/corvanta/examples/${tune##*/}"; done
}
expected | sort >"$work/expected"

# Every file and link below a folder, relative to it.
listing() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort); }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
listing "$work/prefix" >"$work/installed"
diff -u "$work/expected" "$work/installed" >"$work/diff" || fail "--prefix: the installed files \
differ from the expected ones:$(printf '\n'; cat "$work/diff")"

DESTDIR="$work/staging" cmake --install "$build" --prefix /opt/corvanta >"$work/staged.log"
listing "$work/staging" | sed -n 's|^opt/corvanta/||p' >"$work/staged"
[ "$(listing "$work/staging" | grep -vc '^opt/corvanta/')" -eq 0 ] ||
  fail "DESTDIR: files outside the prefix: $(listing "$work/staging" | grep -v '^opt/corvanta/')"
diff -u "$work/expected" "$work/staged" >"$work/diff" || fail "DESTDIR: the staged files differ \
from the expected ones:$(printf '\n'; cat "$work/diff")"

installed="$work/prefix/bin/corvanta"
# Nothing of the build tree is named where the installed command looks for its libraries.
if readelf -d "$installed" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
  fail "the installed command looks for libraries in the build tree: $(readelf -d "$installed" |
    grep -E 'R(UN)?PATH')"
fi
[ -x "$installed" ] || fail "bin/corvanta is not executable"
[ "$(stat -c %a "$work/prefix/share/doc/corvanta/LICENSE")" = 644 ] ||
  fail "the documents are not readable by all: $(stat -c %a "$work/prefix/share/doc/corvanta/LICENSE")"

# man finds the installed page below the prefix.
found=$(MANPATH="$work/prefix/share/man" man -w corvanta 2>&1) || true
[ "$found" = "$work/prefix/share/man/man1/corvanta.1" ] ||
  fail "man does not find the installed page below the prefix: $found"

# The shells find the installed completions where they look for them: bash-completion by the
# command's name below the data folders, zsh in the vendor folder of its fpath.
if ! XDG_DATA_DIRS="$work/prefix/share" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion corvanta && complete -p corvanta' >"$work/bash.log" 2>&1; then
  fail "bash-completion does not load the installed completion: $(cat "$work/bash.log")"
fi
offered=$(cd "$work" && timeout 30 zsh -f "$source/tests/install/zsh-complete.zsh" \
  "$work/prefix/share/zsh/vendor-completions" "$installed ")
grep -qx play <<<"$offered" ||
  fail "zsh does not complete the installed command's commands from the installed completion: [$offered]"

# The installed command plays an installed tune, run from a folder of its own.
tune="$work/prefix/share/doc/corvanta/examples/ode-to-joy.txt"
mkdir "$work/elsewhere"
if ! (cd "$work/elsewhere" && "$installed" run -q "$tune" --wav ode.wav) >"$work/run.log" 2>&1; then
  fail "the installed command did not render the installed example: $(cat "$work/run.log")"
else
  bash "$source/tests/install/check-wav.sh" "$work/elsewhere/ode.wav" || status=1
fi

# The module is the installed one: without it, the commands that make sound say so.
mv "$work/prefix/$libdir/corvanta/corvanta-sound.so" "$work/module.so"
if (cd "$work/elsewhere" && "$installed" run -q "$tune" --wav gone.wav) >"$work/gone.log" 2>&1 ||
  ! grep -q "cannot load the sound module: $work/prefix/$libdir/corvanta/corvanta-sound.so" \
    "$work/gone.log"; then
  fail "without its installed module the command did not say so: $(cat "$work/gone.log")"
fi
[ "$("$installed" note A 4 2>&1)" = 69 ] || fail "without its module, note A 4 did not print 69"

[ $status -ne 0 ] || echo "installed: $(wc -l <"$work/expected") files, under --prefix and DESTDIR; the installed example plays"
exit $status
