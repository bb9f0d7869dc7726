#!/usr/bin/env bash
# The viewer while the platform hangs: a stand-in platform on loopback
# accepts every connection and never answers, so each user-info lookup
# waits out its 10-second time-out. In each round, WAITING (40) requests
# for /api/responses (which need the user info) are sent at once; once the
# lookup is under way, one plain /api/runs is timed with curl while wrk
# loads /api/runs (one connection in the first round, 16 in the second). Prints the run list's latencies, the time the responses
# pages took and how many connections the platform saw. Between rounds the
# configured key changes, so the next round asks the platform at once
# instead of finding the failure remembered.
# Usage: bench/viewer_hung_platform.sh [build-dir]
#   VIEWER_BIN: another olb-runner binary to measure (a former build)
#   HANG_BENCH_DURATION: wrk's time per round (default 8s, within the lookup's 10 s)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-bench}
BIN=$(realpath "${VIEWER_BIN:-$BUILD_DIR/olb-runner}")
SEED=$(realpath "$BUILD_DIR/tests/seed_db")
DURATION=${HANG_BENCH_DURATION:-8s}
WAITING=40

WORK=$(mktemp -d)
. scripts/lib/viewer.sh
PLATFORM_PID=""
cleanup() {
  stop_viewer
  if [ -n "$PLATFORM_PID" ]; then kill "$PLATFORM_PID" 2>/dev/null || true; wait "$PLATFORM_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

export NO_COLOR=1
mkdir -p "$WORK/home/.olb-runner"
"$SEED" "$WORK/home/.olb-runner/data/results.db" bench 100 1000 >/dev/null

# The hanging platform: prints its port, then one line per connection; it
# reads nothing, answers nothing and ends by itself after ten minutes.
python3 -u - >"$WORK/platform.log" 2>&1 <<'PY' &
import signal, socket
signal.alarm(600)
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(128)
print(server.getsockname()[1])
held = []
while True:
    connection, _ = server.accept()
    held.append(connection)
    print("connection")
PY
PLATFORM_PID=$!
PLATFORM_PORT=""
for _ in $(seq 1 100); do
  PLATFORM_PORT=$(head -n 1 "$WORK/platform.log" 2>/dev/null || true)
  [[ "$PLATFORM_PORT" =~ ^[0-9]+$ ]] && break
  sleep 0.1
done
[[ "$PLATFORM_PORT" =~ ^[0-9]+$ ]] || { echo "platform did not start:"; cat "$WORK/platform.log"; exit 1; }
platform_connections() { grep -c '^connection' "$WORK/platform.log" || true; }
use_key() {
  printf '{"platform": {"url": "http://127.0.0.1:%s", "api_key": "%s"}}\n' \
    "$PLATFORM_PORT" "$1" >"$WORK/home/.olb-runner/config.json"
}
use_key bench-key-1

start_viewer "$WORK/view.log" env HOME="$WORK/home" "$BIN" view --port 0 --no-browser
PORT=$VIEWER_PORT
URL="http://127.0.0.1:$PORT"
for route in "/" "/api/runs" "/api/runs/50"; do
  curl -s -o /dev/null "$URL$route"
done

echo "load before: $(uptime | sed 's/.*load average/load average/')"
round=0
for conns in 1 16; do
  round=$((round + 1))
  use_key "bench-key-$round"
  before=$(platform_connections)
  pages=()
  for _ in $(seq 1 "$WAITING"); do
    curl -s -o /dev/null --max-time 120 -w '%{time_total}\n' "$URL/api/responses?run_id=50" \
      >>"$WORK/pages-$round.txt" &
    pages+=($!)
  done
  for _ in $(seq 1 200); do
    [ "$(platform_connections)" -gt "$before" ] && break
    sleep 0.05
  done
  curl -s -o /dev/null --max-time 120 -w '%{time_total}' "$URL/api/runs" >"$WORK/single.txt" &
  single_pid=$!
  threads=$((conns == 1 ? 1 : 2))
  wrk -t"$threads" -c"$conns" -d"$DURATION" --timeout 60s --latency "$URL/api/runs" >"$WORK/wrk.txt"
  wait "$single_pid" "${pages[@]}"
  single=$(cat "$WORK/single.txt")
  remembered=$(curl -s -o /dev/null --max-time 120 -w '%{time_total}' "$URL/api/responses?run_id=50")
  echo
  echo "round $round: $WAITING /api/responses waiting on the lookup, /api/runs at $conns connection(s)"
  echo "  one /api/runs while they wait: ${single}s"
  awk '/requests in/ {print "  wrk: " $1 " requests in " $4}
       /Requests\/sec/ {print "  req/s: " $2}
       $1 == "50%" {print "  p50: " $2} $1 == "90%" {print "  p90: " $2} $1 == "99%" {print "  p99: " $2}
       /Non-2xx|Socket errors/ {print "  " $0}' "$WORK/wrk.txt"
  sort -n "$WORK/pages-$round.txt" | awk '{t[NR] = $1} END {
    printf "  /api/responses pages: %d answered, fastest %.2fs, slowest %.2fs\n", NR, t[1], t[NR]}'
  echo "  one /api/responses right after them: ${remembered}s"
  echo "  platform connections this round: $(($(platform_connections) - before))"
done
echo
echo "load after: $(uptime | sed 's/.*load average/load average/')"
