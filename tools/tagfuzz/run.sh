#!/usr/bin/env bash
# Builds the tag reader natively with AddressSanitizer and UBSan and runs the
# fuzzing loop (default 2,000,000 inputs) over its own seeds plus ffmpeg-made
# tagged files. The 32-bit program's build of the same loop runs with the
# tests (tag_fuzz_tests).
#   tools/tagfuzz/run.sh [iterations] [random seed]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
iterations="${1:-2000000}"
seed="${2:-1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
    -I"$here/tags" -I"$here/audiolib/io" -I"$here/audiolib/mp4" -I"$here/audiolib/text" \
    "$here/tools/tagfuzz/tag_fuzz.cpp" "$here/tags/id3_tags.cpp" "$here/tags/mp4_tags.cpp" "$here/tags/genres.cpp" \
    "$here/audiolib/io/id3v2_size.cpp" "$here/audiolib/mp4/box_reader.cpp" "$here/audiolib/text/text_codec.cpp" \
    -o "$work/tag_fuzz"

meta=(-metadata "title=T $(printf 'x%.0s' {1..40})" -metadata artist=A -metadata album=B -metadata date=2001
      -metadata track=3/9 -metadata genre=Rock -metadata comment=C)
ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.1 -c:a aac "${meta[@]}" "$work/tags.m4a"
ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.1 -c:a mp3 -id3v2_version 3 -write_id3v1 1 "${meta[@]}" "$work/tags3.mp3"
ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.1 -c:a mp3 -id3v2_version 4 "${meta[@]}" "$work/tags4.mp3"

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$work/tag_fuzz" "$iterations" "$seed" "$work/tags.m4a" "$work/tags3.mp3" "$work/tags4.mp3"
