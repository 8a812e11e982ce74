#!/usr/bin/env bash
# The command's Debian package: lintian finds no error; Depends names the package of every
# library the command and its sound module link (JACK's with its alternatives), Recommends the
# SoundFont behind the default path, Suggests the sound servers; both are stripped; the package
# holds exactly the installed files in Debian's layout; unpacked into a root of its own, its
# command plays its example; and apt would install it.
#   deb-test.sh <package.deb>
set -euo pipefail

deb=$(realpath "$1")
here=$(dirname "$(realpath "$0")")

source "$here/setup.sh"

# lintian: every error fails; what it warns of is printed for the record.
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
grep -v -e '^E: ' -e 'running with root privileges' "$work/lintian" | sed 's/^/lintian: /' || true
if grep -q '^E: ' "$work/lintian"; then
  fail "lintian finds errors:$(printf '\n'; grep '^E: ' "$work/lintian")"
fi

field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)

dpkg-deb -x "$deb" "$work/root"
command="$work/root/usr/bin/corvanta"

# Under /usr the library folder is Debian's for this architecture.
libdir=lib/$(gcc -print-multiarch)
module="$work/root/usr/$libdir/corvanta/corvanta-sound.so"

# Each library the command and its sound module link comes from a package that Depends names.
for soname in $(readelf -d "$command" "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
                sort -u); do
  # The loader itself is listed by its path alone.
  path=$(ldd "$command" "$module" | awk -v s="$soname" '
    !found && $1 == s { print $3; found = 1 }
    !found && $1 ~ ("/" s "$") { print $1; found = 1 }')
  # dpkg knows a library by the path its package installed, the link or the file it names.
  package=$({ dpkg -S "$path" || dpkg -S "$(realpath "$path")"; } 2>/dev/null | head -1 | cut -d: -f1)
  if [ -z "$package" ]; then
    fail "no package holds $soname ($path)"
    continue
  fi
  tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$package" ||
    fail "Depends does not name $package, which holds $soname: $depends"
done
# JACK's client library comes from either JACK server's package: Depends offers both.
grep -qE 'libjack-jackd2-0[^,]*\|[^,]*libjack-0\.125' <<<"$depends" ||
  fail "Depends does not offer JACK's alternatives: $depends"

[ "$(field Recommends)" = "timgm6mb-soundfont | fluid-soundfont-gm" ] ||
  fail "Recommends: $(field Recommends)"
[ "$(field Suggests)" = "pipewire-pulse | pulseaudio, jackd2 | pipewire-jack" ] ||
  fail "Suggests: $(field Suggests)"

for binary in "$command" "$module"; do
  file -b "$binary" | grep -q ', stripped' || fail "${binary#"$work/root/"} is not stripped: $(file -b "$binary")"
done

{
  echo usr/bin/corvanta
  echo "usr/$libdir/corvanta/corvanta-sound.so"
  echo usr/share/man/man1/corvanta.1.gz
  echo usr/share/bash-completion/completions/corvanta
  echo usr/share/zsh/vendor-completions/_corvanta
  echo usr/share/doc/corvanta/README.md
  echo usr/share/doc/corvanta/THIRD-PARTY-NOTICES.md
  echo usr/share/doc/corvanta/changelog.gz
  echo usr/share/doc/corvanta/copyright
  for tune in "$here"/../../examples/*.txt; do echo "usr/share/doc/corvanta/examples/${tune##*/}"; done
} | sort >"$work/expected"
(cd "$work/root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/packed"
diff -u "$work/expected" "$work/packed" >"$work/diff" ||
  fail "the package's files differ from the expected ones:$(printf '\n'; cat "$work/diff")"

mkdir "$work/elsewhere"
if ! (cd "$work/elsewhere" &&
  "$command" run -q "$work/root/usr/share/doc/corvanta/examples/ode-to-joy.txt" --wav ode.wav) \
  >"$work/run.log" 2>&1; then
  fail "the unpacked command did not play its example: $(cat "$work/run.log")"
else
  bash "$here/check-wav.sh" "$work/elsewhere/ode.wav" || status=1
fi

if ! apt-get install -s "$deb" >"$work/apt" 2>&1; then
  fail "apt would not install the package:$(printf '\n'; cat "$work/apt")"
elif ! grep -q '^Inst corvanta ' "$work/apt"; then
  fail "apt's simulation installs no corvanta:$(printf '\n'; cat "$work/apt")"
fi

if [ $status -eq 0 ]; then
  echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(field Installed-Size) KiB"
  echo "Depends: $depends"
  echo "Recommends: $(field Recommends)"
  echo "Suggests: $(field Suggests)"
fi
exit $status
