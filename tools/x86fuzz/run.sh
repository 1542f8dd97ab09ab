#!/usr/bin/env bash
# Builds the x86 decoder and its text form natively with AddressSanitizer and
# UBSan and runs the fuzzing loop. Not part of CI.
#   tools/x86fuzz/run.sh [iterations] [seed]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
    -I"$here/crashkit" "$here/tools/x86fuzz/x86_fuzz.cpp" "$here/crashkit/x86/x86_decoder.cpp" \
    "$here/crashkit/x86/x86_tables.cpp" "$here/crashkit/x86/x86_text.cpp" -o "$work/x86_fuzz"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  timeout 1200 "$work/x86_fuzz" "${1:-2000000}" "${2:-1}"
