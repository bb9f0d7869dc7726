#!/usr/bin/env bash
# `olb-runner test --concurrency N` over 400 questions against the fake model
# server answering every request after 50 ms, at N = 1, 4, 16 and 32, each
# next to its floor: ceil(400 / N) rounds of two 50 ms calls (the model's
# and the judge's). Prints the whole process's wall time, the question loop's
# (from the run row's creation to its completion), their ratios to the
# floor, and the peak memory.
# Usage: bench/concurrency.sh [build-dir]   (ROUNDS=3: runs per N above 1)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-bench}
BIN="$BUILD_DIR/olb-runner"
QUESTIONS=400
DELAY_MS=50
ROUNDS=${ROUNDS:-3}

# shellcheck source=../scripts/lib/fakes.sh
source scripts/lib/fakes.sh
fakes_workdir

# Two kept-alive connections per question in flight, each holding a thread.
start_bench_fakes "$BUILD_DIR" "$QUESTIONS" "$DELAY_MS" 96

run=0
for n in 1 4 16 32; do
  rounds=$ROUNDS
  [ "$n" = 1 ] && rounds=1  # 40 s a run; one is enough
  for _ in $(seq 1 "$rounds"); do
    run=$((run + 1))
    HOME="$WORK/home" /usr/bin/time -v -o "$WORK/time-$run.txt" \
      "$BIN" --no-update-check test --model bench-model --backend lmstudio --concurrency "$n" \
      >"$WORK/run-$run.log" 2>&1
    echo "$n" >"$WORK/n-$run.txt"
  done
done

python3 - "$WORK" "$run" "$QUESTIONS" "$DELAY_MS" <<'PY'
import collections, json, math, re, sqlite3, statistics, sys
work, runs, questions, delay = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])

def wall_seconds(text):
    value = re.search(r"Elapsed \(wall clock\) time.*: (.+)", text).group(1)
    parts = [float(p) for p in value.split(":")]
    return sum(p * 60 ** i for i, p in enumerate(reversed(parts)))

db = sqlite3.connect(f"{work}/home/.olb-runner/data/results.db")
loops = {}
for run_id, started, completed, answers, errors in db.execute(
        "SELECT id, julianday(started_at), julianday(completed_at), "
        "(SELECT count(*) FROM responses r WHERE r.test_run_id = t.id), "
        "(SELECT count(*) FROM responses r WHERE r.test_run_id = t.id AND "
        " substr(response_text, 1, 8) = '[ERROR: ') FROM test_runs t"):
    if answers != questions or completed is None or errors:
        sys.exit(f"run {run_id} did not answer every question without error")
    loops[run_id] = (completed - started) * 86400

by_n = collections.defaultdict(lambda: {"wall": [], "loop": [], "rss": []})
for i in range(1, runs + 1):
    n = int(open(f"{work}/n-{i}.txt").read())
    text = open(f"{work}/time-{i}.txt").read()
    by_n[n]["wall"].append(wall_seconds(text))
    by_n[n]["loop"].append(loops[i])
    by_n[n]["rss"].append(int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                                        text).group(1)))

print(f"{questions} questions, every call answered after {delay} ms")
print(f"{'N':>3} {'floor':>8} {'process':>8} {'ratio':>6} {'loop':>8} {'ratio':>6} {'peak MB':>8}")
for n in sorted(by_n):
    floor = math.ceil(questions / n) * 2 * delay / 1000
    wall = statistics.median(by_n[n]["wall"])
    loop = statistics.median(by_n[n]["loop"])
    rss = max(by_n[n]["rss"]) / 1024
    print(f"{n:>3} {floor:>7.2f}s {wall:>7.2f}s {wall / floor:>5.2f}x {loop:>7.2f}s "
          f"{loop / floor:>5.2f}x {rss:>8.1f}")
PY
