#!/usr/bin/env bash
# Drops many short files (hard links to one AAC file) on Tonwick.exe in the
# project's prefix and prints the figures of file_list_bench; not a test.
#   bench/filelist/run.sh [builddir] [count] [Tonwick.exe to drive]
# Uses $DISPLAY when set, else a private Xvfb display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
count="${2:-20000}"
program="${3:-$build/bin/Tonwick.exe}"
"$here/scripts/build" "$build" --target file_list_bench Tonwick >/dev/null
. "$here/bench/many_files.sh"

start_private_display
echo "load before: $(uptime)"
"$here/tools/wine-run" "$build/bin/file_list_bench.exe" "$(win "$program")" "$(win "$work/in")" \
  "$count" "$(win "$work/out")"
echo "load after: $(uptime)"
