#!/usr/bin/env bash
# Builds the portable crash toolkit natively with AddressSanitizer and UBSan
# and runs the debug format readers' fuzzing loop for a bounded time
# (default 120 s), seeded with made-up files of every format and the packed
# maps of our built programs when present. Not part of CI.
#   tools/mapfuzz/run.sh [seconds]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-120}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
cmake -S "$here/tools/mapbuild" -B "$work" -DMAPBUILD_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$work" --target mapfuzz -j"$(nproc)" >/dev/null

seeds=()
for f in "$here"/build/bin/*.ved; do [ -f "$f" ] && seeds+=("$f"); done
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$work/mapfuzz" "$seconds" "${seeds[@]}"
