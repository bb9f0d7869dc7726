#!/usr/bin/env bash
# `olb-runner export` and `olb-runner report` of a stored run of 10,000
# answers (tests/seed_db … bench 1 10000), each next to its floor, whole
# processes, interleaved: each round runs the four commands once, in turn,
# under /usr/bin/time; medians over the rounds, peak memory the largest seen.
#   floor of export: sqlite3 -json of the run's answers into a file, then
#     sha256sum of that file (read every answer, write a text of the same
#     size, hash it);
#   floor of report: the same dump, then the chart library appended to it.
# Usage: bench/export_report.sh [build-dir] [rounds, default 11]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-bench}
ROUNDS=${2:-11}
BIN=$(realpath "$BUILD_DIR/olb-runner")
SEED=$(realpath "$BUILD_DIR/tests/seed_db")
CHART=$(realpath node_modules/chart.js/dist/chart.umd.min.js)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export NO_COLOR=1 HOME="$WORK/home"
DB="$HOME/.olb-runner/data/results.db"
mkdir -p "$HOME"
"$SEED" "$DB" bench 1 10000 >/dev/null
cd "$WORK"

measure() {  # name, command...
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err" || {
    cat "$WORK/err"
    exit 1
  }
  echo "$name $(cat "$WORK/t")" >>"$WORK/times"
}

for _ in $(seq 1 "$ROUNDS"); do
  measure export_floor sh -c "sqlite3 -json '$DB' 'select * from responses where test_run_id=1' >f.json && sha256sum f.json"
  measure export "$BIN" --no-update-check export --run 1 -o out.json
  measure report_floor sh -c "sqlite3 -json '$DB' 'select * from responses where test_run_id=1' >f.html && cat '$CHART' >>f.html"
  measure report "$BIN" --no-update-check report --run 1 --no-browser -o r.html
done

python3 - "$WORK/times" "$ROUNDS" "$(wc -c <out.json)" "$(wc -c <r.html)" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, wall, kb = line.split()
    rows.setdefault(name, []).append((float(wall), int(kb)))
rounds, export_bytes, report_bytes = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def med(name): return statistics.median(w for w, _ in rows[name])
def peak(name): return max(k for _, k in rows[name]) / 1024
print(f"{rounds} interleaved rounds; medians of wall time, largest peak RSS")
for name, floor, target, mem in (("export", "export_floor", 1.2, 25), ("report", "report_floor", 1.5, 30)):
    print(f"{name + ' floor':<14} {med(floor)*1000:7.0f} ms  peak {peak(floor):5.1f} MB")
    print(f"{name:<14} {med(name)*1000:7.0f} ms  peak {peak(name):5.1f} MB  "
          f"ratio {med(name)/med(floor):4.2f}x (target <= {target}x, < {mem} MB)")
print(f"document {export_bytes/1e6:.1f} MB, page {report_bytes/1e6:.1f} MB")
PY
