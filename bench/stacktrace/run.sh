#!/usr/bin/env bash
# The stack tracer's time on a stack pointer moved into a 1 MB block of
# pointers into itself; not a test.
#   bench/stacktrace/run.sh [builddir] [runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
runs="${2:-10}"
"$here/scripts/build" "$build" --target stack_trace_bench >/dev/null
export WINEPREFIX="${TONWICK_WINEPREFIX:-$here/.wine}"
"$here/tools/wine-run" "$build/bin/stack_trace_bench.exe" "$runs"
