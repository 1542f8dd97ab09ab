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

export WINEPREFIX="${TONWICK_WINEPREFIX:-$here/.wine}"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  display=90
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
fi
# A running Wine server, so its own start-up is not timed.
wineserver -p >/dev/null 2>&1
"$here/tools/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
tonwick="$(WINEPREFIX="$WINEPREFIX" winepath -w "$build/bin/Tonwick.exe" 2>/dev/null)"
"$here/tools/wine-run" "$build/bin/startup_bench.exe" "$tonwick" "$runs"
