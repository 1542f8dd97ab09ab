#!/usr/bin/env bash
# Link launcher that builds a program's debug map into the program itself.
#
#   link_with_map.sh MAPBUILD WINDRES NM OBJDUMP WORKDIR -- LINK COMMAND...
#
# Links with a zero-filled resource VED/EXCEPT of the map's size, builds the
# packed map from that image (segments from the linker's map, symbols from
# nm -n -C, lines from the DWARF line table), then links again with the map
# in the resource and a ".ved" copy beside the program. Both links share one
# TimeDateStamp (SOURCE_DATE_EPOCH). The link fails unless the two images
# have their symbols at the same addresses (nm -n identical).
set -euo pipefail
mapbuild="$1" windres="$2" nm="$3" objdump="$4" work="$5"
shift 5
[ "${1:-}" = "--" ] && shift
link=("$@")

out=""
for ((i = 0; i < ${#link[@]} - 1; i++)); do
  [ "${link[i]}" = "-o" ] && out="${link[i + 1]}"
done
# The other steps of the link rule (the object archive) run unchanged.
[ -z "$out" ] && exec "${link[@]}"
mkdir -p "$work"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(date +%s)}"

# The resource object holding the given file as VED/EXCEPT.
resource() {
  printf 'EXCEPT VED "%s"\n' "$1" > "$work/except.rc"
  "$windres" -O coff -i "$work/except.rc" -o "$work/except.o"
}
run_link() {
  "${link[@]}" "$work/except.o" -Wl,-Map,"$work/link.map"
}
build_map() {
  "$nm" -n -C "$out" > "$work/symbols.txt"
  "$objdump" --dwarf=decodedline "$out" > "$work/lines.txt"
  "$mapbuild" "$out" "$work/link.map" "$work/symbols.txt" "$work/lines.txt" "$work/map.bin" >/dev/null
}

# The map's size from the last build is the first guess; its size does not
# depend on where the resource lies, so a second round settles it.
size="$(cat "$work/size" 2>/dev/null || echo 16)"
settled=0
for _ in 1 2 3; do
  head -c "$size" /dev/zero > "$work/placeholder.bin"
  resource "$work/placeholder.bin"
  run_link
  build_map
  new_size="$(stat -c %s "$work/map.bin")"
  if [ "$new_size" = "$size" ]; then
    settled=1
    break
  fi
  size="$new_size"
  echo "$size" > "$work/size"
done
if [ "$settled" != 1 ]; then
  echo "link_with_map: the debug map of $out does not settle in size" >&2
  rm -f "$out"
  exit 1
fi
"$nm" -n "$out" > "$work/placeholder.nm"

resource "$work/map.bin"
run_link
"$nm" -n "$out" > "$work/final.nm"
if ! cmp -s "$work/placeholder.nm" "$work/final.nm"; then
  echo "link_with_map: the symbols of $out moved when its debug map was embedded" >&2
  rm -f "$out"
  exit 1
fi
cp "$work/map.bin" "${out%.*}.ved"
