#!/usr/bin/env bash
# Builds the HE-AAC speed comparison natively (optimised, as the AAC
# library is) and runs it on the HE-AAC ADTS test files.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${TMPDIR:-/tmp}/he_aac_speed"
data="${1:-$here/../shared/testdata/audio/derived}"
src=("$here/bench/sbr/he_aac_speed.cpp")
while IFS= read -r f; do src+=("$f"); done < <(find "$here/audiolib/aac" -name '*.cpp' | sort)
g++ -std=c++20 -O3 -fno-math-errno -DAAC_WITH_SBR -I"$here/audiolib/aac" "${src[@]}" -o "$out"
for f in "$data"/he-aac-*.adts.aac; do "$out" "$f"; done
