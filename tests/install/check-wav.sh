#!/usr/bin/env bash
# A WAV file that the command rendered: a RIFF/WAVE header, and sound in it (a sample far above
# the dither), so a render that ran without its SoundFont fails.
#   check-wav.sh <file.wav>
set -euo pipefail
file=$1
riff=$(head -c 4 "$file")
wave=$(head -c 12 "$file" | tail -c 4)
if [ "$riff" != RIFF ] || [ "$wave" != WAVE ]; then
  echo "FAIL: $file is no WAV file"
  exit 1
fi
# The largest 16-bit sample after the 44-byte header.
peak=$(od -An -v -t d2 -j 44 "$file" | tr -s ' ' '\n' | awk '
  $1 != "" { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
if [ "$peak" -lt 1000 ]; then
  echo "FAIL: $file is silent (largest sample $peak)"
  exit 1
fi
