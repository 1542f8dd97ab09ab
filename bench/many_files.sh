# Sourced by the run scripts of the benchmarks that drop many files (with
# $here the checkout, $build the build folder, $count the number of files):
# a work folder with in/f00000.m4a ... (hard links to one one-second AAC
# file) and out/, removed at the end, on the display of private_display.sh.
. "$here/bench/private_display.sh"
build="$(cd "$build" && pwd)"
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
work="$(mktemp -d)"
cleanup() {
  stop_private_display
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/in" "$work/out"
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -ac 2 -c:a aac \
  "$work/one.m4a"
for i in $(seq 0 $((count - 1))); do ln "$work/one.m4a" "$(printf '%s/in/f%05d.m4a' "$work" "$i")"; done
win() { WINEPREFIX="$WINEPREFIX" winepath -w "$1" 2>/dev/null; }
