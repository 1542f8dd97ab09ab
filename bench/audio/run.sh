#!/usr/bin/env bash
# Decoding speed and memory of the audio library (under Wine) against
# ffmpeg (native) on the same files, in one run. Not a test.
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
for f in aac alac; do
  file="$work/$f.m4a"
  t0=$(now)
  ffmpeg -v error -y -threads 1 -i "$file" -f s16le /dev/null
  t1=$(now)
  ours="$("$here/tools/wine-run" "$pcmdump" "$(winepath -w "$file" 2>/dev/null)")"
  ourSeconds=$(echo "$ours" | awk '/^seconds/ {print $2}')
  peak=$(echo "$ours" | awk '/^peak_memory_mb/ {print $2}')
  awk -v name="$f" -v len="$seconds" -v ff="$(echo "$t1 - $t0" | bc -l)" -v us="$ourSeconds" -v peak="$peak" \
    'BEGIN { printf "%-5s ours %7.1fx real time, ffmpeg %7.1fx, ratio %.2f, our peak memory %.1f MB\n", name, len/us, len/ff, ff/us, peak }'
done

echo "making a $hours-hour audiobook ..."
ffmpeg -v error -y -f lavfi -i "anullsrc=r=44100:cl=stereo:d=$((hours * 3600))" -c:a aac -b:a 64k "$work/book.m4b"
book="$("$here/tools/wine-run" "$pcmdump" "$(winepath -w "$work/book.m4b" 2>/dev/null)")"
echo "$hours-hour audiobook: peak memory $(echo "$book" | awk '/^peak_memory_mb/ {print $2}') MB, decoded $(echo "$book" | awk 'NR==1 {print $3}') bytes"
