#!/usr/bin/env bash
# Start-up time of Tonwick.exe against Wine's notepad in the project's prefix,
# not a test: each is started five times (after one untimed start) and timed
# to its first visible main window; prints both medians and their ratio.
#   bench/startup/run.sh [builddir] [runs]
# Uses $DISPLAY when set, else a private Xvfb display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
runs="${2:-5}"
"$here/scripts/build" "$build" --target startup_bench Tonwick >/dev/null

. "$here/bench/private_display.sh"
trap stop_private_display EXIT
start_private_display
tonwick="$(WINEPREFIX="$WINEPREFIX" winepath -w "$build/bin/Tonwick.exe" 2>/dev/null)"
"$here/tools/wine-run" "$build/bin/startup_bench.exe" "$tonwick" "$runs"
