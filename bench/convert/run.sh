#!/usr/bin/env bash
# Conversion speed of the audio job (under Wine) in one run, not a test:
#   WAV: ConvertTo against decoding the same file with pcmdump;
#   MP3: ConvertTo (decoder feeding lame.exe) against
#        ffmpeg -i file -f wav - | lame at the same bit rate.
#   bench/convert/run.sh [builddir] [minutes] [bit rate]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
minutes="${2:-60}"
bitrate="${3:-192}"
"$here/scripts/build" "$build" --target convert_bench pcmdump lamebridge >/dev/null
bin="$build/bin"
work="$(mktemp -d /tmp/tonwick-convert-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

seconds=$((minutes * 60))
src="sine=frequency=220:sample_rate=44100:duration=$seconds[a];sine=frequency=331:sample_rate=44100:duration=$seconds[b];anoisesrc=color=pink:sample_rate=44100:amplitude=0.1:duration=$seconds[c];[a][b][c]amix=inputs=3,aformat=channel_layouts=stereo"
echo "making a $minutes-minute AAC-LC file in $work ..."
ffmpeg -v error -y -filter_complex "$src" -c:a aac -b:a 128k "$work/source.m4a"
mkdir -p "$work/out"
winfile="$(winepath -w "$work/source.m4a" 2>/dev/null)"
winout="$(winepath -w "$work/out" 2>/dev/null)"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
# Our programs report their own working time (Wine's start-up left out; the
# native reference tools have next to none).
inner() { awk '/^seconds/ {print $2}'; }

decode=$("$here/tools/wine-run" "$bin/pcmdump.exe" "$winfile" | inner)
wav=$("$here/tools/wine-run" "$bin/convert_bench.exe" "$winfile" WAV "$winout" | inner)

t0=$(now); ffmpeg -v error -threads 1 -i "$work/source.m4a" -f wav - | lame --quiet --cbr -b "$bitrate" - "$work/ref.mp3"; t1=$(now)
reference=$(elapsed "$t0" "$t1")
mp3=$("$here/tools/wine-run" "$bin/convert_bench.exe" "$winfile" MP3 "$winout" "$bitrate" 2>/dev/null | inner)

awk -v d="$decode" -v w="$wav" -v r="$reference" -v m="$mp3" -v b="$bitrate" 'BEGIN {
  printf "WAV: ConvertTo %.1f s, pcmdump decode %.1f s, ratio %.2f\n", w, d, w / d
  printf "MP3 %d kbit/s: ConvertTo %.1f s, ffmpeg | lame %.1f s, ratio %.2f\n", b, m, r, m / r
}'
