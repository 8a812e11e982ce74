#!/usr/bin/env bash
# Renders one example tune offline to WAV with `corvanta run`, and the MIDI file that run wrote
# with FluidSynth's own fast renderer, same SoundFont, rate and effects, several times each,
# alternating; prints the median times and their ratio (ours over FluidSynth's), then the
# real-time factor by polyphony.
#   bench/host/render-bench.sh [BUILD_DIR] [SCRIPT] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/native}
script=${2:-examples/frere-jacques.txt}
rounds=${3:-9}
corvanta=$build/host/corvanta
soundfont=${CORVANTA_SOUNDFONT:-/usr/share/sounds/sf2/default-GM.sf2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The MIDI file both render, from a first run that is not timed.
"$corvanta" run "$script" --soundfont "$soundfont" --wav "$work/ours.wav" --midi "$work/tune.mid" \
  >/dev/null 2>&1

ours=() theirs=()
for _ in $(seq "$rounds"); do
  t0=$(now)
  "$corvanta" run "$script" --soundfont "$soundfont" --wav "$work/ours.wav" >/dev/null 2>&1
  t1=$(now)
  # Reverb, chorus and gain as the host sets them (FluidSynth's defaults), written out.
  fluidsynth -q -n -i -R 1 -C 1 -g 0.2 -F "$work/theirs.wav" -r 44100 "$soundfont" \
    "$work/tune.mid" >/dev/null 2>&1
  t2=$(now)
  ours+=($(( (t1 - t0) / 1000 )))
  theirs+=($(( (t2 - t1) / 1000 )))
done

ours_us=$(printf '%s\n' "${ours[@]}" | median)
theirs_us=$(printf '%s\n' "${theirs[@]}" | median)
audio_s=$(awk -v b="$(stat -c %s "$work/ours.wav")" 'BEGIN {printf "%.2f", (b - 44) / 176400}')
theirs_audio_s=$(awk -v b="$(stat -c %s "$work/theirs.wav")" 'BEGIN {printf "%.2f", (b - 44) / 176400}')

echo "tune: $script ($audio_s s of audio; FluidSynth's render: $theirs_audio_s s), $rounds rounds, medians"
awk -v o="$ours_us" -v t="$theirs_us" -v a="$audio_s" -v b="$theirs_audio_s" 'BEGIN {
  printf "  corvanta run --wav      %8.1f ms   (%.0fx real time)\n", o / 1000, a * 1e6 / o
  printf "  fluidsynth -F           %8.1f ms   (%.0fx real time)\n", t / 1000, b * 1e6 / t
  printf "  ratio ours/FluidSynth   %8.2f\n", o / t
}'

echo
if [ -x "$build/bench/host/voices_bench" ]; then
  "$build/bench/host/voices_bench" "$soundfont"
fi
