#!/usr/bin/env bash
# MP3 conversion of many short files (under Wine) in one run, not a test:
#   ConvertTo for each file (one process, Wine's start-up left out) against
#   ffmpeg -i file -f wav - | lame for each; and, to tell the job's own cost
#   per file from the encoder's, lame.exe alone on each file's decoded WAV,
#   started as the MP3 step starts it.
#   bench/convert/short.sh [builddir] [files] [seconds] [bit rate]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
files="${2:-64}"
seconds="${3:-3}"
bitrate="${4:-192}"
"$here/scripts/build" "$build" --target convert_bench lamebridge >/dev/null
bin="$build/bin"
work="$(mktemp -d /tmp/tonwick-short-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

echo "making $files AAC-LC files of $seconds s in $work ..."
mkdir -p "$work/out" "$work/encoder"
src="sine=frequency=220:sample_rate=44100:duration=$seconds[a];anoisesrc=color=pink:sample_rate=44100:amplitude=0.1:duration=$seconds[b];[a][b]amix=inputs=2,aformat=channel_layouts=stereo"
ffmpeg -v error -y -filter_complex "$src" -c:a aac -b:a 128k "$work/first.m4a"
ffmpeg -v error -y -i "$work/first.m4a" -f wav "$work/first.wav"
inputs=() wavs=()
for i in $(seq -w 1 "$files"); do
  cp "$work/first.m4a" "$work/short$i.m4a"
  cp "$work/first.wav" "$work/short$i.wav"
  inputs+=("$(winepath -w "$work/short$i.m4a" 2>/dev/null)")
  wavs+=("$(winepath -w "$work/short$i.wav" 2>/dev/null)")
done
winout="$(winepath -w "$work/out" 2>/dev/null)"
winenc="$(winepath -w "$work/encoder" 2>/dev/null)"

now() { date +%s.%N; }
inner() { awk '/^seconds/ {print $2}'; }

t0=$(now)
for i in $(seq -w 1 "$files"); do
  ffmpeg -v error -threads 1 -i "$work/short$i.m4a" -f wav - | lame --quiet --cbr -b "$bitrate" - "$work/ref$i.mp3"
done
t1=$(now)
reference=$(echo "$t1 - $t0" | bc -l)
ours=$("$here/tools/wine-run" "$bin/convert_bench.exe" "${inputs[0]}" MP3 "$winout" "$bitrate" "${inputs[@]:1}" 2>/dev/null | inner)
encoder=$("$here/tools/wine-run" "$bin/convert_bench.exe" ENCODER "$winenc" "$bitrate" "${wavs[@]}" 2>/dev/null | inner)

awk -v n="$files" -v r="$reference" -v o="$ours" -v e="$encoder" 'BEGIN {
  printf "%d files: ConvertTo %.2f s, ffmpeg | lame %.2f s, ratio %.2f\n", n, o, r, o / r
  printf "per file: ConvertTo %.3f s, ffmpeg | lame %.3f s, lame.exe alone %.3f s, the rest of the job %.3f s\n",
         o / n, r / n, e / n, (o - e) / n
}'
