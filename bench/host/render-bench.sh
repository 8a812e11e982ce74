#!/usr/bin/env bash
# Renders a tune offline to WAV with `corvanta run`, and the MIDI file that run wrote with
# FluidSynth's own fast renderer, same SoundFont, rate and effects, several times each,
# alternating; prints the median times and their ratio (ours over FluidSynth's), the peak
# memory of each (GNU time, where installed), then the real-time factor by polyphony.
#   bench/host/render-bench.sh [BUILD_DIR] [SCRIPT] [ROUNDS]
# Without SCRIPT the tune is examples/frere-jacques.txt played over and over for ten minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/native}
script=${2:-}
rounds=${3:-9}
corvanta=$build/host/corvanta
soundfont=${CORVANTA_SOUNDFONT:-/usr/share/sounds/sf2/default-GM.sf2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "$script" ]; then
  # The round's instruments, pans and notes, repeated until their lengths add up to 600 seconds.
  script=$work/ten-minutes.txt
  awk '
    /^(SetInstrument|SetPan|PlayNote) / {
      body[++n] = $0
      if ($1 == "PlayNote") { split($0, a, ","); seconds += a[3] }
    }
    END {
      print "Initialize"
      for (r = 0; r * seconds < 600; ++r) for (i = 1; i <= n; ++i) print body[i]
    }' examples/frere-jacques.txt >"$script"
fi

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

if [ -x /usr/bin/time ]; then
  peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
  ours_kb=$(peak "$corvanta" run "$script" --quiet --soundfont "$soundfont" --wav "$work/ours.wav")
  theirs_kb=$(peak fluidsynth -q -n -i -R 1 -C 1 -g 0.2 -F "$work/theirs.wav" -r 44100 \
    "$soundfont" "$work/tune.mid")
  echo "  peak memory (max RSS)   corvanta $((ours_kb / 1024)) MiB, fluidsynth $((theirs_kb / 1024)) MiB"
fi

echo
if [ -x "$build/bench/host/voices_bench" ]; then
  "$build/bench/host/voices_bench" "$soundfont"
fi
