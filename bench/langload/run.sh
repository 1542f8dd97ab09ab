#!/usr/bin/env bash
# Start-up time of Tonwick.exe with a large German language file (2.5 MB:
# the shipped German texts and 49,000 further keys for components the window
# does not have), against the shipped German file; not a test. A copy of the
# program with its languages folder is started by bench/startup's timer,
# with the language setting German in the prefix (the setting is put back
# afterwards).
#   bench/langload/run.sh [builddir] [runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
runs="${2:-5}"
"$here/scripts/build" "$build" --target startup_bench Tonwick >/dev/null

export WINEARCH=win32 WINEDEBUG=-all
work="$build/bench_langload"
rm -rf "$work"
mkdir -p "$work/languages"
cp "$build/bin/Tonwick.exe" "$work/"
cp "$build/bin/languages/English.trl" "$work/languages/"

source "$here/bench/private_display.sh"
key='HKCU\Software\Quarvel\Tonwick'
saved=""
cleanup() {
  if [ -n "$saved" ]; then wine reg add "$key" /v setLanguage /t REG_SZ /d "$saved" /f >/dev/null 2>&1 || true
  else wine reg delete "$key" /v setLanguage /f >/dev/null 2>&1 || true; fi
  stop_private_display
}
trap cleanup EXIT
start_private_display
# Wine's desktop process starts with the display, before any other call.
saved="$(wine reg query "$key" /v setLanguage 2>/dev/null | tr -d '\r' | awk '/setLanguage/ {print $3}' || true)"
wine reg add "$key" /v setLanguage /t REG_SZ /d German /f >/dev/null 2>&1
tonwick="$(winepath -w "$work/Tonwick.exe" 2>/dev/null)"

for file in shipped large; do
  cp "$here/languages/German.trl" "$work/languages/German.trl"
  if [ "$file" = large ]; then
    awk 'BEGIN {
      for (s = 0; s < 3; ++s) {
        split("Captions Hints Other", sections, " ")
        printf "[%s]\r\n", sections[s + 1]
        for (i = 0; i < 16300; ++i) printf "TMain_form.extra%d=Zusaetzlicher Text %d~!@#\r\n", i, i
      }
    }' >>"$work/languages/German.trl"
  fi
  echo "German.trl ($file, $(stat -c %s "$work/languages/German.trl") bytes):"
  "$here/tools/wine-run" "$build/bin/startup_bench.exe" "$tonwick" "$runs"
done
