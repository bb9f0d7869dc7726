#!/usr/bin/env bash
# The Windows executable under Wine: `olb-runner.exe test --concurrency 16`
# over 64 questions against the fake model server answering every request
# after 50 ms, next to its floor: ceil(64 / 16) rounds of two 50 ms calls
# (the model's and the judge's) = 400 ms. The question loop is timed from
# the run row's creation to its completion, so the process's start under
# Wine is set aside; the whole process's wall time is printed beside it.
# Usage: bench/windows_concurrency.sh [build-dir] [windows-build-dir]
#        (ROUNDS=5: runs)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
WINDOWS_BUILD_DIR=${2:-build-windows}
QUESTIONS=64
CONCURRENCY=${CONCURRENCY:-16}
DELAY_MS=${DELAY_MS:-50}
ROUNDS=${ROUNDS:-5}

# shellcheck source=../scripts/lib/fakes.sh
source scripts/lib/fakes.sh
fakes_workdir

# OLB_BENCH_PROGRAM: another program to time the same way (the Linux one,
# for the difference Wine makes).
if [ -n "${OLB_BENCH_PROGRAM:-}" ]; then
  ln -s "$(realpath "$OLB_BENCH_PROGRAM")" "$WORK/olb-runner"
else
  PREFIX=$(scripts/wine_prefix.sh)
  tests/windows/write_launcher.sh "$WINDOWS_BUILD_DIR/olb-runner.exe" "$PREFIX" "$WORK/olb-runner"
fi

start_bench_fakes "$BUILD_DIR" "$QUESTIONS" "$DELAY_MS" 48

for run in $(seq 1 "$ROUNDS"); do
  start=$(date +%s.%N)
  (cd "$WORK/home" && HOME="$WORK/home" "$WORK/olb-runner" --no-update-check test \
    --model bench-model --backend lmstudio --concurrency "$CONCURRENCY" >"$WORK/run-$run.log" 2>&1)
  echo "$start $(date +%s.%N)" >"$WORK/wall-$run.txt"
done

python3 - "$WORK" "$ROUNDS" "$QUESTIONS" "$CONCURRENCY" "$DELAY_MS" <<'PY'
import math, sqlite3, statistics, sys
work, rounds, questions, n, delay = sys.argv[1], *map(int, sys.argv[2:])
floor = math.ceil(questions / n) * 2 * delay / 1000
db = sqlite3.connect(f"{work}/home/.olb-runner/data/results.db")
loops = []
for run_id, started, completed, answers in db.execute(
        "SELECT id, julianday(started_at), julianday(completed_at), "
        "(SELECT count(*) FROM responses r WHERE r.test_run_id = t.id "
        " AND substr(response_text, 1, 8) != '[ERROR: ') FROM test_runs t ORDER BY id"):
    if answers != questions or completed is None:
        sys.exit(f"run {run_id} did not answer every question without error")
    loops.append((completed - started) * 86400)
walls = []
for i in range(1, rounds + 1):
    start, end = map(float, open(f"{work}/wall-{i}.txt").read().split())
    walls.append(end - start)
print(f"{questions} questions, concurrency {n}, {delay} ms replies; floor {floor:.3f} s")
print(f"question loop: {', '.join(f'{x:.3f}' for x in loops)} s; "
      f"ratio to floor {min(loops) / floor:.2f}-{max(loops) / floor:.2f}, "
      f"median {statistics.median(loops) / floor:.2f}")
print(f"whole process under Wine: {', '.join(f'{x:.2f}' for x in walls)} s")
PY
