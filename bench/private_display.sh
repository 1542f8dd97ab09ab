# Sourced by the benchmarks' run scripts (with $here the checkout): Wine in
# the project's prefix on $DISPLAY, or on a private Xvfb display (the first
# free number from 90 on) when none is set, with a running Wine server so
# that its start-up is not timed. stop_private_display ends what was started.
export WINEPREFIX="${TONWICK_WINEPREFIX:-$here/.wine}"
xvfb_pid=""
stop_private_display() {
  if [ -n "$xvfb_pid" ]; then
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
  fi
}
start_private_display() {
  if [ -z "${DISPLAY:-}" ]; then
    local display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  fi
  wineserver -p >/dev/null 2>&1 || true  # one may be running already
  "$here/tools/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
}
