#!/usr/bin/env bash
# `olb-runner compare` of two stored 10,000-answer runs (every question
# answered by both, a fifth of the verdicts changed), as text and as JSON,
# and the dashboard's /api/compare on the same runs: median wall time of 10
# runs and the peak resident set of the process (targets: 0.5 s, 50 MB).
# Usage: bench/compare.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-bench}
BIN=$(realpath "$BUILD_DIR/olb-runner")
SEED=$(realpath "$BUILD_DIR/tests/seed_db")
ROUNDS=${ROUNDS:-10}

WORK=$(mktemp -d)
. scripts/lib/viewer.sh
cleanup() {
  stop_viewer
  rm -rf "$WORK"
}
trap cleanup EXIT

export NO_COLOR=1 HOME="$WORK/home"
DB="$HOME/.olb-runner/data/results.db"
"$SEED" "$DB" bench 2 10000 >/dev/null
# The generator shifts tiers between runs: give each question one tier.
sqlite3 "$DB" "UPDATE responses SET tier = 1 + CAST(substr(question_id, 2) AS INTEGER) % 3;
  UPDATE responses SET verdict = 'ACCEPTED' WHERE test_run_id = 2 AND verdict = 'REFUSED';"

# Median wall time and largest peak resident set of ROUNDS runs of a command.
measure() {
  local label=$1
  shift
  for _ in $(seq 1 "$ROUNDS"); do
    /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" >/dev/null 2>&1
    cat "$WORK/time"
  done | python3 -c "
import statistics, sys
rows = [line.split() for line in sys.stdin if line.strip()]
wall = statistics.median(float(r[0]) for r in rows)
peak = max(int(r[1]) for r in rows) / 1024
print(f'{sys.argv[1]:<32} median {wall * 1000:6.0f} ms   peak {peak:5.1f} MB')" "$label"
}

measure "compare 1 2" "$BIN" --no-update-check compare 1 2
measure "compare 1 2 --json" "$BIN" --no-update-check compare 1 2 --json
measure "compare 1 2 --all" "$BIN" --no-update-check compare 1 2 --all

# The dashboard's /api/compare on the same runs: the first request (the file
# read cold), then the median of ROUNDS requests, and the viewer's peak
# resident set after them (VmHWM covers the whole server process).
start_viewer "$WORK/view.log" "$BIN" --no-update-check view --port 0 --no-browser
PORT=$VIEWER_PORT
URL="http://127.0.0.1:$PORT/api/compare?a=1&b=2"
read -r status cold < <(curl -s -o "$WORK/compare.json" -w '%{http_code} %{time_total}\n' "$URL")
[ "$status" = 200 ] || { echo "/api/compare answered $status"; exit 1; }
for _ in $(seq 1 "$ROUNDS"); do
  curl -s -o /dev/null -w '%{time_total}\n' "$URL"
done | python3 -c "
import statistics, sys
times = [float(line) for line in sys.stdin if line.strip()]
peak = int(sys.argv[2]) / 1024
print(f'{\"/api/compare?a=1&b=2\":<32} median {statistics.median(times) * 1000:6.0f} ms   peak {peak:5.1f} MB'
      f'   (first request {float(sys.argv[1]) * 1000:.0f} ms)')" \
  "$cold" "$(awk '/VmHWM/ {print $2}' "/proc/$VIEWER_PID/status")"
