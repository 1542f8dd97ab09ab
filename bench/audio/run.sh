#!/usr/bin/env bash
# Decoding speed and memory of the audio library (under Wine) against
# ffmpeg (native) on the same files, in one run: AAC-LC, ALAC and, when the
# shared test files are there, HE-AAC. Not a test.
#   bench/audio/run.sh [builddir] [minutes] [audiobook-hours]
# Prints, per file, each decoder's speed in times real time, their ratio,
# and our peak memory; the last line is a 10-hour audiobook's peak memory.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
minutes="${2:-60}"
hours="${3:-10}"
"$here/scripts/build" "$build" --target pcmdump >/dev/null
pcmdump="$build/bin/pcmdump.exe"
work="$(mktemp -d /tmp/tonwick-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

seconds=$((minutes * 60))
# Music-like material: a few tones over pink noise, stereo 44.1 kHz.
src="sine=frequency=220:sample_rate=44100:duration=$seconds[a];sine=frequency=331:sample_rate=44100:duration=$seconds[b];anoisesrc=color=pink:sample_rate=44100:amplitude=0.1:duration=$seconds[c];[a][b][c]amix=inputs=3,aformat=channel_layouts=stereo"
echo "making $minutes-minute test files in $work ..."
ffmpeg -v error -y -filter_complex "$src" -c:a aac -b:a 128k "$work/aac.m4a"
ffmpeg -v error -y -filter_complex "$src" -c:a alac "$work/alac.m4a"

now() { date +%s.%N; }
# compare NAME FILE: both decoders on FILE; the length comes from our output.
compare() {
  local name="$1" file="$2" t0 t1 ours
  t0=$(now)
  ffmpeg -v error -y -threads 1 -i "$file" -f s16le /dev/null
  t1=$(now)
  ours="$("$here/tools/wine-run" "$pcmdump" "$(winepath -w "$file" 2>/dev/null)")"
  awk -v name="$name" -v ff="$(echo "$t1 - $t0" | bc -l)" '
    NR == 1 { len = $3 / ($1 * $2 * 2) }
    /^seconds/ { us = $2 }
    /^peak_memory_mb/ { peak = $2 }
    END { printf "%-24s ours %7.1fx real time, ffmpeg %7.1fx, ratio %.2f, our peak memory %.1f MB\n", name, len/us, len/ff, ff/us, peak }' <<<"$ours"
}
for f in aac alac; do compare "$f" "$work/$f.m4a"; done

# HE-AAC: the shared ADTS files (SBR, and SBR with parametric stereo), each
# repeated to a few minutes.
derived="$here/../shared/testdata/audio/derived"
if [ -d "$derived" ]; then
  for f in "$derived"/he-aac-*.adts.aac; do
    name="$(basename "$f" .adts.aac)"
    for _ in $(seq 300); do cat "$f"; done >"$work/$name.aac"
    compare "$name" "$work/$name.aac"
  done
fi

echo "making a $hours-hour audiobook ..."
ffmpeg -v error -y -f lavfi -i "anullsrc=r=44100:cl=stereo:d=$((hours * 3600))" -c:a aac -b:a 64k "$work/book.m4b"
book="$("$here/tools/wine-run" "$pcmdump" "$(winepath -w "$work/book.m4b" 2>/dev/null)")"
echo "$hours-hour audiobook: peak memory $(echo "$book" | awk '/^peak_memory_mb/ {print $2}') MB, decoded $(echo "$book" | awk 'NR==1 {print $3}') bytes"
