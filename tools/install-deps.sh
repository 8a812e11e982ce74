#!/usr/bin/env bash
# Installs what the build needs on Debian 12, and only what is missing, so a second run is quick.
#   tools/install-deps.sh native   compilers, the format checker, test and benchmark libraries,
#                                  the synthesizer, the option parser, the MIDI port library,
#                                  the sound servers the live tests start (PulseAudio, JACK,
#                                  PipeWire with WirePlumber in a session bus of their own), a
#                                  locale source for the test under a decimal comma, the man
#                                  page's checkers, the shells whose completions are tested, and
#                                  the Debian package's tools (dpkg-shlibdeps, fakeroot, lintian)
#   tools/install-deps.sh all      also the MinGW-w64 cross compilers, Wine (with i386), Xvfb,
#                                  wixl, msitools and zip for the installer packages and ZIP,
#                                  osslsigncode and openssl to sign them (and test the signing)
# libfluidsynth-dev accepts either JACK's headers; apt alone would pick JACK 1's libjack-dev, which
# conflicts with jackd2 and so would remove a user's JACK server. Naming libjack-jackd2-dev in the
# same install keeps both.
set -euo pipefail

what=${1:-all}
native=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev
        libbenchmark-dev libfluidsynth-dev libjack-jackd2-dev fluidsynth timgm6mb-soundfont
        libcli11-dev librtmidi-dev libasound2-dev pulseaudio pulseaudio-utils jackd2 pipewire
        pipewire-pulse wireplumber pipewire-jack dbus locales groff-base man-db
        bash-completion zsh dpkg-dev fakeroot file lintian)
windows=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools wine wine32:i386 wine64
         xvfb xauth x11-apps x11-utils imagemagick googletest wixl msitools zip unzip
         osslsigncode openssl)

wanted=("${native[@]}")
[ "$what" = all ] && wanted+=("${windows[@]}")

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

if [ "$what" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

# Another apt (an unattended upgrade, a second checkout's set-up) may hold the package lock: wait
# for it rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=600)
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" "${apt[@]}" update -q
  [ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive "${sudo[@]}" "${apt[@]}" install -y -q \
    --no-install-recommends "${missing[@]}"
fi
