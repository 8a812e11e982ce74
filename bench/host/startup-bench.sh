#!/usr/bin/env bash
# The command's start and a short render, each against its anchor in the same run, 20 runs each
# taken in turn (build/native/bench/host/run_times): wall and CPU time, min / median / max.
#   bench/host/startup-bench.sh [BUILD_DIR] [ROUNDS] [OTHER_CORVANTA]
# - the commands that make no sound (--version, note, instruments) against a process that loads
#   only the C library (true) and FluidSynth's own start (fluidsynth --version);
# - a 1 s note rendered to WAV (play --wav) against FluidSynth's fast renderer on the MIDI file
#   of that note (fluidsynth -ni -F), same SoundFont and rate.
# OTHER_CORVANTA, another build's command (an older commit's, say), is measured beside this one.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/native}
rounds=${2:-20}
other=${3:-}
corvanta=$build/host/corvanta
run_times=$build/bench/host/run_times
soundfont=${CORVANTA_SOUNDFONT:-/usr/share/sounds/sf2/default-GM.sf2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) cores; $(uptime)"
commands=(@true true @"fluidsynth --version" fluidsynth --version)
for label in this other; do
  program=$corvanta
  if [ "$label" = other ]; then
    [ -n "$other" ] || continue
    program=$other
  fi
  commands+=(@"corvanta --version ($label)" "$program" --version
             @"corvanta note A 4 ($label)" "$program" note A 4
             @"corvanta instruments ($label)" "$program" instruments)
done
"$run_times" "$rounds" "${commands[@]}"

echo
printf 'Initialize\nPlayNote 0, 69, 1, 100\n' >"$work/note.txt"
"$corvanta" run "$work/note.txt" --soundfont "$soundfont" --midi "$work/note.mid" --quiet
renders=(@"fluidsynth -ni -F (1 s note)" fluidsynth -q -n -i -R 1 -C 1 -g 0.2 -r 44100
         -F "$work/theirs.wav" "$soundfont" "$work/note.mid"
         @"corvanta play A4:1 --wav (this)" "$corvanta" play A4:1 --soundfont "$soundfont"
         --wav "$work/ours.wav")
if [ -n "$other" ]; then
  renders+=(@"corvanta play A4:1 --wav (other)" "$other" play A4:1 --soundfont "$soundfont"
            --wav "$work/other.wav")
fi
"$run_times" "$rounds" "${renders[@]}"
