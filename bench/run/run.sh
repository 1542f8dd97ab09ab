#!/usr/bin/env bash
# A conversion run of many one-second files (hard links to one AAC file) to
# WAV with F5 in Tonwick.exe, against ffmpeg run once per file on the same
# files; prints the figures of run_bench and ffmpeg's time; not a test.
#   bench/run/run.sh [builddir] [count] [Tonwick.exe to drive, default the build's]
# Uses $DISPLAY when set, else a private Xvfb display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
count="${2:-300}"
program="${3:-$build/bin/Tonwick.exe}"
"$here/scripts/build" "$build" --target run_bench Tonwick >/dev/null
. "$here/bench/many_files.sh"

mkdir -p "$work/ffmpeg"
now() { date +%s.%N; }
start=$(now)
for f in "$work"/in/*.m4a; do
  ffmpeg -nostdin -v error -y -i "$f" "$work/ffmpeg/$(basename "$f" .m4a).wav"
done
ffmpeg_s=$(echo "$(now) - $start" | bc -l)

start_private_display
echo "load before: $(uptime)"
"$here/tools/wine-run" "$build/bin/run_bench.exe" "$(win "$program")" "$(win "$work/in")" \
  "$count" "$(win "$work/out")"
printf 'ffmpeg, one process a file:      %.2f s, %.1f ms a file\n' "$ffmpeg_s" "$(echo "$ffmpeg_s * 1000 / $count" | bc -l)"
echo "load after: $(uptime)"
