#!/usr/bin/env bash
# Builds the native decoding driver with the address and undefined-behaviour
# sanitizers: build_native.sh [outdir] (default /tmp/tonwick-native).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-/tmp/tonwick-native}"
mkdir -p "$out"
src=(
  "$here/audiolib/mp4/box_reader.cpp" "$here/audiolib/mp4/mp4_track.cpp" "$here/audiolib/adts/adts_reader.cpp"
  "$here/audiolib/io/id3v2_size.cpp" "$here/audiolib/alac/alac_decoder.cpp" "$here/audiolib/stream/alac_packet_decoder.cpp"
  "$here/audiolib/stream/pcm_stream.cpp" "$here/audiolib/stream/codec_names.cpp" "$here/bench/audio/native_decode.cpp"
)
if [ -f "$here/audiolib/aac/aac_decoder.cpp" ]; then
  src+=("$here/audiolib/stream/aac_packet_decoder.cpp")
  while IFS= read -r f; do src+=("$f"); done < <(find "$here/audiolib/aac" -name '*.cpp' | sort)
else
  src+=("$here/audiolib/stream/no_aac_decoder.cpp" "$here/audiolib/aac/adts_header.cpp"
        "$here/audiolib/aac/audio_config.cpp")
fi
g++ -std=c++20 -O1 -g -DAAC_WITH_SBR -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined \
  -I"$here/audiolib" -I"$here/audiolib/aac" "${src[@]}" -o "$out/native_decode"
echo "$out/native_decode"
