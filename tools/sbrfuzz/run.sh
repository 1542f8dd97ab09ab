#!/usr/bin/env bash
# Builds the SBR fuzz target natively with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it. With clang's libFuzzer:
#   tools/sbrfuzz/run.sh [seconds]        (default 60)
# Without clang: a fixed run of pseudo-random inputs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${TMPDIR:-/tmp}/sbrfuzz"
mkdir -p "$out/corpus"
src=("$here/sbr_fuzz.cpp" "$root"/audiolib/aac/sbr/*.cpp)
inc=(-I"$root/audiolib/aac/sbr" -I"$root/audiolib/aac")
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all)
if command -v clang++ >/dev/null; then
  clang++ "${flags[@]}" -fsanitize=fuzzer -DSBR_FUZZ_LIBFUZZER "${inc[@]}" "${src[@]}" -o "$out/sbr_fuzz"
  "$out/sbr_fuzz" -max_total_time="${1:-60}" -max_len=4096 "$out/corpus"
else
  g++ "${flags[@]}" "${inc[@]}" "${src[@]}" -o "$out/sbr_fuzz"
  "$out/sbr_fuzz" "${1:-20000}"
fi
