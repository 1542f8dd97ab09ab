#!/usr/bin/env bash
# Decoding speed and memory of the audio library (under Wine) against
# ffmpeg (native) on the same files, in one run: AAC-LC, ALAC and, when the
# shared test files are there, HE-AAC. Not a test.
#   bench/audio/run.sh [builddir] [minutes] [runs] [audiobook-hours]
# The shared test folder is TONWICK_SHARED when set, else ../shared beside
# the source tree; without it the HE-AAC files are skipped, with a word.
# Each file is decoded `runs` times by each decoder, the two taking turns to
# go first. Prints, per file, the medians: each decoder's speed in times real
# time by processor time (and by elapsed time), the ratio ffmpeg time / our
# time (above 1: we are faster), and our peak memory; the last line is an
# audiobook's peak memory. Processor time is what counts on a busy machine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
minutes="${2:-10}"
runs="${3:-5}"
hours="${4:-10}"
"$here/scripts/build" "$build" --target pcmdump >/dev/null
pcmdump="$build/bin/pcmdump.exe"
work="$(mktemp -d /tmp/tonwick-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

seconds=$((minutes * 60))
# Music-like material: a few tones over pink noise, stereo 44.1 kHz.
src="sine=frequency=220:sample_rate=44100:duration=$seconds[a];sine=frequency=331:sample_rate=44100:duration=$seconds[b];anoisesrc=color=pink:sample_rate=44100:amplitude=0.1:duration=$seconds[c];[a][b][c]amix=inputs=3,aformat=channel_layouts=stereo"
echo "making $minutes-minute test files in $work ..."
ffmpeg -v error -y -filter_complex "$src" -c:a aac -b:a 128k "$work/aac.m4a"
ffmpeg -v error -y -filter_complex "$src" -c:a alac "$work/alac.m4a"

# median of the numbers on standard input
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ffmpeg's processor and elapsed seconds on FILE: "cpu wall"
ffmpeg_times() {
  local t
  t="$( { /usr/bin/time -f '%U %S %e' ffmpeg -v error -y -threads 1 -i "$1" -f s16le /dev/null; } 2>&1 | tail -1)"
  awk '{ print $1 + $2, $3 }' <<<"$t"
}
# compare NAME FILE: both decoders on FILE, `runs` times each, taking turns.
compare() {
  local name="$1" file="$2" winfile ours ff len="" peak="" r
  local ff_cpu=() ff_wall=() us_cpu=() us_wall=() ratio=() wall_ratio=()
  winfile="$(winepath -w "$file" 2>/dev/null)"
  for r in $(seq "$runs"); do
    if [ $((r % 2)) -eq 1 ]; then
      ff="$(ffmpeg_times "$file")"; ours="$("$here/tools/wine-run" "$pcmdump" "$winfile" | tr -d '\r')"
    else
      ours="$("$here/tools/wine-run" "$pcmdump" "$winfile" | tr -d '\r')"; ff="$(ffmpeg_times "$file")"
    fi
    len="$(awk 'NR == 1 { print $3 / ($1 * $2 * 2) }' <<<"$ours")"
    peak="$(awk '/^peak_memory_mb/ { print $2 }' <<<"$ours")"
    us_cpu+=("$(awk '/^cpu_seconds/ { print $2 }' <<<"$ours")")
    us_wall+=("$(awk '/^seconds/ { print $2 }' <<<"$ours")")
    ff_cpu+=("${ff% *}")
    ff_wall+=("${ff#* }")
    ratio+=("$(echo "${ff% *} / ${us_cpu[-1]}" | bc -l)")
    wall_ratio+=("$(echo "${ff#* } / ${us_wall[-1]}" | bc -l)")
  done
  local m_us m_ff m_usw m_ffw m_ratio m_wratio
  m_us="$(printf '%s\n' "${us_cpu[@]}" | median)"
  m_ff="$(printf '%s\n' "${ff_cpu[@]}" | median)"
  m_usw="$(printf '%s\n' "${us_wall[@]}" | median)"
  m_ffw="$(printf '%s\n' "${ff_wall[@]}" | median)"
  m_ratio="$(printf '%s\n' "${ratio[@]}" | median)"
  m_wratio="$(printf '%s\n' "${wall_ratio[@]}" | median)"
  awk -v name="$name" -v len="$len" -v us="$m_us" -v ff="$m_ff" -v usw="$m_usw" -v ffw="$m_ffw" -v ratio="$m_ratio" \
      -v wratio="$m_wratio" -v peak="$peak" -v runs="$runs" -v all="$(printf '%.2f ' "${ratio[@]}")" 'BEGIN {
    printf "%-24s median of %d: ours %7.1fx real time, ffmpeg %7.1fx, ratio %.2f (runs: %s); elapsed: ours %.1fx, ffmpeg %.1fx, ratio %.2f; our peak memory %.1f MB\n",
      name, runs, len / us, len / ff, ratio, all, len / usw, len / ffw, wratio, peak }'
}
for f in aac alac; do compare "$f" "$work/$f.m4a"; done

# HE-AAC: the shared ADTS files (SBR, and SBR with parametric stereo), each
# repeated to the same length as the files above.
derived="${TONWICK_SHARED:-$here/../shared}/testdata/audio/derived"
he_files=("$derived"/he-aac-*.adts.aac)
if [ -f "${he_files[0]}" ]; then
  for f in "${he_files[@]}"; do
    name="$(basename "$f" .adts.aac)"
    one="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")"
    repeats="$(awk -v s="$seconds" -v d="$one" 'BEGIN { n = int(s / d + 0.999); print (n < 1 ? 1 : n) }')"
    for _ in $(seq "$repeats"); do cat "$f"; done >"$work/$name.aac"
    compare "$name" "$work/$name.aac"
  done
else
  echo "HE-AAC skipped: no he-aac-*.adts.aac in $derived (set TONWICK_SHARED to the shared test folder)"
fi

[ "$hours" -gt 0 ] || exit 0
echo "making a $hours-hour audiobook ..."
ffmpeg -v error -y -f lavfi -i "anullsrc=r=44100:cl=stereo:d=$((hours * 3600))" -c:a aac -b:a 64k "$work/book.m4b"
book="$("$here/tools/wine-run" "$pcmdump" "$(winepath -w "$work/book.m4b" 2>/dev/null)")"
echo "$hours-hour audiobook: peak memory $(echo "$book" | awk '/^peak_memory_mb/ {print $2}') MB, decoded $(echo "$book" | awk 'NR==1 {print $3}') bytes"
