# Sourced by the scripts that open windows: uses the caller's display, or
# starts a private Xvfb when there is none. display_start fails, with the
# server's log, when the Xvfb it started does not answer.
display_start() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n=97
  # A display is taken when its lock or socket exists, or when a server
  # answers on it (its socket may live outside this file system).
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || xdpyinfo -display ":$n" >/dev/null 2>&1; do
    n=$((n + 1))
  done
  echo "== starting Xvfb on :$n"
  XVFB_LOG=$(mktemp "${TMPDIR:-/tmp}/kestravane-xvfb.XXXXXX")
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$XVFB_LOG" 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do
    if xdpyinfo >/dev/null 2>&1; then
      rm -f "$XVFB_LOG"
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb on :$n did not answer; its log:" >&2
  cat "$XVFB_LOG" >&2
  kill "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
  return 1
}

display_stop() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
}
