#!/usr/bin/env bash
# The viewer's JSON API under wrk (one connection, then 16) over a
# database of 100 runs and 100,000 responses, and the time of `report` for a
# run of 10,000 responses. Prints requests/s and latency percentiles per
# route, and the machine's load average before and after (the figures mean
# little on a loaded machine). Usage: bench/viewer.sh [build-dir]
# (bench/export_report.sh measures export and report against their floors.)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-bench}
BIN=$(realpath "$BUILD_DIR/olb-runner")
SEED=$(realpath "$BUILD_DIR/tests/seed_db")
DURATION=${VIEWER_BENCH_DURATION:-10s}

WORK=$(mktemp -d)
. scripts/lib/viewer.sh
cleanup() {
  stop_viewer
  rm -rf "$WORK"
}
trap cleanup EXIT

export NO_COLOR=1
mkdir -p "$WORK/home" "$WORK/report-home"
"$SEED" "$WORK/home/.olb-runner/data/results.db" bench 100 1000 >/dev/null
"$SEED" "$WORK/report-home/.olb-runner/data/results.db" bench 1 10000 >/dev/null

start_viewer "$WORK/view.log" env HOME="$WORK/home" "$BIN" view --port 0 --no-browser
PORT=$VIEWER_PORT

# The first request reads the file cold; time it, then measure the steady
# state (wrk corrects for coordinated omission, so one slow warm-up request
# would otherwise show up as a spread of slow samples).
echo "load before: $(uptime | sed 's/.*load average/load average/')"
cold=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$PORT/api/runs/50")
echo "first request: ${cold}s"
for route in "/" "/api/runs" "/api/responses?run_id=1"; do
  curl -s -o /dev/null "http://127.0.0.1:$PORT$route"
done

# Each route at one connection (one wrk thread) and at 16 concurrent
# connections (two wrk threads); p99 targets: 5 ms and 20 ms.
# cpu/req: the viewer's processor time (user and system) per request, from
# /proc, which a loaded machine changes far less than the latencies.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$VIEWER_PID/stat"; }
TICKS_PER_SECOND=$(getconf CLK_TCK)
printf '%-52s %5s %9s %9s %9s %9s %8s\n' "route" "conns" "req/s" "p50" "p90" "p99" "cpu/req"
for route in "/api/user-info" "/api/runs" "/api/runs/50" "/api/responses?run_id=50&page=1" \
             "/api/responses?run_id=50&page=25" "/api/responses?run_id=50&per_page=400" \
             "/api/responses?run_id=50&page=3&per_page=400" \
             "/api/responses?run_id=100&tier=3&verdict=REFUSED"; do
  for conns in 1 16; do
    threads=$((conns == 1 ? 1 : 2))
    ticks_before=$(cpu_ticks)
    wrk -t"$threads" -c"$conns" -d"$DURATION" --latency "http://127.0.0.1:$PORT$route" >"$WORK/wrk.txt"
    ticks=$(($(cpu_ticks) - ticks_before))
    requests=$(awk '/requests in/ {print $1}' "$WORK/wrk.txt")
    cpu=$(awk -v t="$ticks" -v r="$requests" -v hz="$TICKS_PER_SECOND" \
      'BEGIN { printf "%.2fms", (r > 0 ? t * 1000 / hz / r : 0) }')
    rps=$(awk '/Requests\/sec/ {print $2}' "$WORK/wrk.txt")
    p50=$(awk '$1 == "50%" {print $2}' "$WORK/wrk.txt")
    p90=$(awk '$1 == "90%" {print $2}' "$WORK/wrk.txt")
    p99=$(awk '$1 == "99%" {print $2}' "$WORK/wrk.txt")
    errors=$(awk '/Non-2xx|Socket errors/ {print}' "$WORK/wrk.txt")
    printf '%-52s %5s %9s %9s %9s %9s %8s %s\n' "$route" "$conns" "$rps" "$p50" "$p90" "$p99" "$cpu" "$errors"
  done
done

echo "load after: $(uptime | sed 's/.*load average/load average/')"

echo
echo "report of a run with 10,000 responses:"
cd "$WORK/report-home"
HOME="$WORK/report-home" hyperfine --warmup 1 --runs 10 --style basic \
  "\"$BIN\" report --run 1 --no-browser -o report.html" 2>&1 | sed -n '/Time/,/Range/p'
echo "report size: $(wc -c <report.html) bytes"
