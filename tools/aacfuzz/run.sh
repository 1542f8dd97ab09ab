#!/usr/bin/env bash
# Builds the AAC decoder natively with AddressSanitizer and UBSan and runs the
# fuzzing loop for a bounded time (default 120 s) over fresh ffmpeg-made
# streams plus the shared ADTS samples when present. Not part of CI.
#   tools/aacfuzz/run.sh [seconds]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-120}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The SBR decoder joins when it is implemented, as in the main build.
sources=("$here"/audiolib/aac/*.cpp)
defines=()
if grep -q "SbrDecoder::Process" "$here/audiolib/aac/sbr/sbr_decoder.cpp" 2>/dev/null; then
  sources+=("$here"/audiolib/aac/sbr/*.cpp)
  defines+=(-DAAC_WITH_SBR)
fi
g++ -std=c++20 -O1 -g -fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero \
    -fno-sanitize-recover=all \
    -fno-omit-frame-pointer "${defines[@]}" -I"$here/audiolib/aac" \
    "$here/tools/aacfuzz/aac_fuzz.cpp" "${sources[@]}" -o "$work/aac_fuzz"

inputs=()
make() {  # name, lavfi source, encoder options...
  local name="$1" src="$2"; shift 2
  ffmpeg -nostdin -v error -y -f lavfi -i "$src" -c:a aac "$@" -f adts "$work/$name.aac"
  inputs+=("$work/$name.aac")
}
make stereo "aevalsrc=sin(2*PI*(200+4000*t)*t)|0.5*random(0):s=44100:d=3" -aac_is 1 -aac_ms 1 -aac_pns 1 -b:a 96k
make transients "aevalsrc=if(lt(mod(t\,0.2)\,0.005)\,0.9*random(0)\,0.02*sin(2*PI*300*t)):s=32000:d=3" -aac_tns 1 -b:a 64k
make tns "aevalsrc=(1+sin(2*PI*30*t))*0.3*sin(2*PI*3000*t):s=48000:d=2" -aac_tns 1
make surround "aevalsrc=sin(2*PI*300*t)|sin(2*PI*500*t)|sin(2*PI*700*t)|sin(2*PI*90*t)|random(0)-0.5|random(1)-0.5:s=48000:d=2:c=5.1" -b:a 256k
make pce "aevalsrc=sin(2*PI*300*t)|random(0)-0.5|sin(2*PI*700*t)|sin(2*PI*90*t)|sin(2*PI*900*t)|sin(2*PI*1100*t)|sin(2*PI*1300*t)|sin(2*PI*1500*t):s=48000:d=1:c=7.1(wide)"
make low "anoisesrc=r=8000:d=3:c=pink" -b:a 16k
shared="$here/../shared/testdata/audio"
if [ -d "$shared" ]; then
  for f in "$shared"/*.adts.aac "$shared"/derived/*.aac; do [ -f "$f" ] && inputs+=("$f"); done
fi

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$work/aac_fuzz" "$seconds" "${inputs[@]}"
