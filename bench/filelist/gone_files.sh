#!/usr/bin/env bash
# Drops the names of many files that are gone on Tonwick.exe in the
# project's prefix, first with the Log tab behind, then in front, and prints
# the figures of gone_files_bench; not a test.
#   bench/filelist/gone_files.sh [builddir] [count] [Tonwick.exe to drive]
# Uses $DISPLAY when set, else a private Xvfb display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
count="${2:-20000}"
program="${3:-$build/bin/Tonwick.exe}"
"$here/scripts/build" "$build" --target gone_files_bench Tonwick >/dev/null
. "$here/bench/private_display.sh"
trap stop_private_display EXIT
win() { WINEPREFIX="$WINEPREFIX" winepath -w "$1" 2>/dev/null; }

# Wine is first asked anything once the display is there: a Wine server
# started without one keeps a desktop that shows no window.
start_private_display
program="$(win "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")")"
echo "load before: $(uptime)"
for tab in behind log; do
  "$here/tools/wine-run" "$build/bin/gone_files_bench.exe" "$program" "$count" "$tab"
done
echo "load after: $(uptime)"
