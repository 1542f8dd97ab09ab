#!/usr/bin/env bash
# Load time of a language file against one four times larger (3,000 and
# 12,000 keys in every section), medians of five loads each; not a test.
# Prints the ratio: about 4 when loading keeps pace with the file, 16 when its
# work grows with the square of the file.
#   bench/langload/scaling.sh [builddir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
"$here/scripts/build" "$build" --target language_load_bench >/dev/null
source "$here/bench/private_display.sh"
trap stop_private_display EXIT
start_private_display
"$here/tools/wine-run" "$build/bin/language_load_bench.exe"
