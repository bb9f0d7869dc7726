# Starting and stopping a viewer (`olb-runner view`) from the bench scripts.
# Source this file, then:
#   start_viewer LOG COMMAND [ARGS...]   runs the command (a `view --port 0`
#                                        line), sets VIEWER_PID and VIEWER_PORT
#                                        once its address line is in LOG
#   stop_viewer                          interrupts it and waits for it
# A viewer that never prints its address, or exits first, ends the script.

VIEWER_PID=""
VIEWER_PORT=""

start_viewer() {
  local log=$1; shift
  "$@" >"$log" 2>&1 &
  VIEWER_PID=$!
  for _ in $(seq 1 100); do
    VIEWER_PORT=$(sed -n 's/.*Server running at http:\/\/localhost:\([0-9]*\).*/\1/p' "$log")
    [ -n "$VIEWER_PORT" ] && return 0
    kill -0 "$VIEWER_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "viewer did not start:" >&2
  cat "$log" >&2
  exit 1
}

stop_viewer() {
  if [ -n "$VIEWER_PID" ]; then
    kill -INT "$VIEWER_PID" 2>/dev/null || true
    wait "$VIEWER_PID" 2>/dev/null || true
    VIEWER_PID=""
  fi
}
