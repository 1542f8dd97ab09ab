#!/usr/bin/env bash
# Builds the container readers and decoders natively with the address and
# undefined-behaviour sanitizers and feeds them mutated files for a bounded
# time, then random SBR and parametric stereo payloads for as long again.
# Not part of the test suite.
#   bench/audio/fuzz.sh [seconds] [seed files...]
# Without seed files it uses small generated ALAC and AAC files plus the
# shared real-world files when they are present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-120}"
shift || true
bin="$("$here/bench/audio/build_native.sh")"
seeds=("$@")
if [ ${#seeds[@]} -eq 0 ]; then
  work="$(mktemp -d /tmp/tonwick-fuzz.XXXXXX)"
  trap 'rm -rf "$work"' EXIT
  ffmpeg -v error -f lavfi -i "sine=duration=0.3" -c:a alac "$work/a.m4a"
  ffmpeg -v error -f lavfi -i "sine=duration=0.3" -c:a alac -movflags +faststart+frag_keyframe+empty_moov "$work/f.m4a"
  ffmpeg -v error -f lavfi -i "sine=duration=0.3" -c:a aac "$work/c.m4a"
  ffmpeg -v error -f lavfi -i "sine=duration=0.3" -c:a aac -f adts "$work/d.aac"
  seeds=("$work"/*)
  shared="$here/../shared/testdata/audio"
  if [ -d "$shared" ]; then
    while IFS= read -r f; do seeds+=("$f"); done < <(find "$shared" -type f -size -60k -name '*.*[a4bv]')
  fi
fi
ASAN_OPTIONS=allocator_may_return_null=0:max_allocation_size_mb=256 "$bin" --fuzz "$seconds" "${seeds[@]}"
"$bin" --fuzz-sbr "$seconds"
