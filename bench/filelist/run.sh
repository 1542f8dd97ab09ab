#!/usr/bin/env bash
# Drops many short files (hard links to one AAC file) on Tonwick.exe in the
# project's prefix and prints the figures of file_list_bench; not a test.
#   bench/filelist/run.sh [builddir] [count]
# Uses $DISPLAY when set, else a private Xvfb display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
count="${2:-20000}"
"$here/scripts/build" "$build" --target file_list_bench Tonwick >/dev/null

export WINEPREFIX="${TONWICK_WINEPREFIX:-$here/.wine}"
work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/in" "$work/out"
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -ac 2 -c:a aac \
  "$work/one.m4a"
for i in $(seq 0 $((count - 1))); do ln "$work/one.m4a" "$(printf '%s/in/f%05d.m4a' "$work" "$i")"; done

if [ -z "${DISPLAY:-}" ]; then
  display=90
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
fi
wineserver -p >/dev/null 2>&1
"$here/tools/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
win() { WINEPREFIX="$WINEPREFIX" winepath -w "$1" 2>/dev/null; }
echo "load before: $(uptime)"
"$here/tools/wine-run" "$build/bin/file_list_bench.exe" "$(win "$build/bin/Tonwick.exe")" "$(win "$work/in")" \
  "$count" "$(win "$work/out")"
echo "load after: $(uptime)"
