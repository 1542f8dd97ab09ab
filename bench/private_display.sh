# Sourced by the benchmark scripts. start_private_display: when $DISPLAY is
# not set, starts a private Xvfb display (the first free number from 90 on)
# and exports DISPLAY; stop_private_display ends it and the prefix's Wine
# server again (nothing when no display was started).
xvfb_pid=""
start_private_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local display=90
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
}
stop_private_display() {
  if [ -n "$xvfb_pid" ]; then
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
  fi
}
