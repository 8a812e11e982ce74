#!/usr/bin/env bash
# Renders a tune offline to WAV with `corvanta run`, and the MIDI file that run wrote with
# FluidSynth's own fast renderer (in blocks of 4096 frames, as ours), same SoundFont, rate and
# effects, several times each, taking turns (build/native/bench/host/run_times); prints the wall
# and CPU times (min / median / max), the ratio of the median walls (ours over FluidSynth's),
# the peak memory of each (GNU time, where installed), then the real-time factor by polyphony.
#   bench/host/render-bench.sh [BUILD_DIR] [SCRIPT] [ROUNDS] [OTHER_CORVANTA]
# Without SCRIPT the tune is examples/frere-jacques.txt played over and over for ten minutes.
# OTHER_CORVANTA, another build's command (an older commit's, say), renders it too.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/native}
script=${2:-}
rounds=${3:-9}
other=${4:-}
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

# The MIDI file both render, from a first run that is not timed.
"$corvanta" run "$script" --soundfont "$soundfont" --wav "$work/ours.wav" --midi "$work/tune.mid" \
  >/dev/null 2>&1

echo "machine: $(nproc) cores; $(uptime)"
# Reverb, chorus and gain as the host sets them (FluidSynth's defaults), written out; FluidSynth
# renders blocks of audio.period-size frames, 4096 as ours.
commands=(@"corvanta run --wav" "$corvanta" run "$script" --soundfont "$soundfont"
          --wav "$work/ours.wav"
          @"fluidsynth -F -o audio.period-size=4096" fluidsynth -q -n -i -R 1 -C 1 -g 0.2
          -o audio.period-size=4096 -F "$work/theirs.wav" -r 44100 "$soundfont" "$work/tune.mid")
if [ -n "$other" ]; then
  commands+=(@"corvanta run --wav ($other)" "$other" run "$script" --soundfont "$soundfont"
             --wav "$work/other.wav")
fi
times=$("$build/bench/host/run_times" "$rounds" "${commands[@]}")
audio_s=$(awk -v b="$(stat -c %s "$work/ours.wav")" 'BEGIN {printf "%.2f", (b - 44) / 176400}')
theirs_audio_s=$(awk -v b="$(stat -c %s "$work/theirs.wav")" 'BEGIN {printf "%.2f", (b - 44) / 176400}')

echo "tune: $script ($audio_s s of audio; FluidSynth's render: $theirs_audio_s s)"
echo "$times"
# The medians of the two walls, from run_times's lines "  wall MIN MEDIAN MAX  cpu ...".
echo "$times" | awk '/^  wall/ {m[++n] = $3} END {printf "ratio ours/FluidSynth (median wall) %.2f\n", m[1] / m[2]}'

if [ -x /usr/bin/time ]; then
  peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
  ours_kb=$(peak "$corvanta" run "$script" --quiet --soundfont "$soundfont" --wav "$work/ours.wav")
  theirs_kb=$(peak fluidsynth -q -n -i -R 1 -C 1 -g 0.2 -o audio.period-size=4096 \
    -F "$work/theirs.wav" -r 44100 \
    "$soundfont" "$work/tune.mid")
  echo "  peak memory (max RSS)   corvanta $((ours_kb / 1024)) MiB, fluidsynth $((theirs_kb / 1024)) MiB"
fi

echo
if [ -x "$build/bench/host/voices_bench" ]; then
  "$build/bench/host/voices_bench" "$soundfont"
fi
