#!/usr/bin/env bash
# The main job: installs what the native build needs, builds the corvanta command and renders an
# example tune with the control to a WAV file (and its MIDI file), then says where they are.
#   bash tools/run-main.sh [SCRIPT]     SCRIPT defaults to examples/ode-to-joy.txt
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target corvanta

script=${1:-examples/ode-to-joy.txt}
name=$(basename "$script" .txt)
out=build/native/out
mkdir -p "$out"
build/native/host/corvanta run "$script" --wav "$out/$name.wav" --midi "$out/$name.mid"

echo
echo "The tune is in $PWD/$out/$name.wav (16-bit stereo, 44.1 kHz),"
echo "its performance as a Standard MIDI File in $PWD/$out/$name.mid."
echo "More: build/native/host/corvanta --help"
