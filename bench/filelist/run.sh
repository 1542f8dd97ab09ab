#!/usr/bin/env bash
# Drops many short files (hard links to one AAC file) on Tonwick.exe in the
# project's prefix and prints the figures of file_list_bench; not a test.
#   bench/filelist/run.sh [builddir] [count] [Tonwick.exe to drive] [large folder to drop, e.g. Z:\\usr]
# Uses $DISPLAY when set, else a private Xvfb display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
count="${2:-20000}"
program="${3:-$build/bin/Tonwick.exe}"
large="${4:-}"
"$here/scripts/build" "$build" --target file_list_bench Tonwick >/dev/null
build="$(cd "$build" && pwd)"
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"

. "$here/bench/private_display.sh"
work="$(mktemp -d)"
cleanup() {
  stop_private_display
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/in" "$work/out"
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -ac 2 -c:a aac \
  "$work/one.m4a"
for i in $(seq 0 $((count - 1))); do ln "$work/one.m4a" "$(printf '%s/in/f%05d.m4a' "$work" "$i")"; done

start_private_display
win() { WINEPREFIX="$WINEPREFIX" winepath -w "$1" 2>/dev/null; }
echo "load before: $(uptime)"
"$here/tools/wine-run" "$build/bin/file_list_bench.exe" "$(win "$program")" "$(win "$work/in")" \
  "$count" "$(win "$work/out")" ${large:+"$large"}
echo "load after: $(uptime)"
