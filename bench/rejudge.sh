#!/usr/bin/env bash
# `olb-runner rejudge --run 1 --concurrency 16` over a seeded source run of
# 1,000 stored answers, the fake judge answering every request after 50 ms,
# next to its floor: ceil(1000 / 16) rounds of one 50 ms judge call (no
# model call is made). Prints the whole process's wall time, the grading
# loop's (from the new run row's creation to its completion), their ratios
# to the floor, and the peak memory, as bench/concurrency.sh does for a run.
# Usage: bench/rejudge.sh [build-dir]   (ROUNDS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-bench}
BIN="$BUILD_DIR/olb-runner"
ANSWERS=1000
CONCURRENCY=16
DELAY_MS=50
ROUNDS=${ROUNDS:-3}

# shellcheck source=../scripts/lib/fakes.sh
source scripts/lib/fakes.sh
fakes_workdir

# The source run: seed_db's run 1 of version 1.0.0 (its model on openrouter,
# for which no key is configured: a model call could not even start),
# questions q0 … q999 in tiers 1 + i % 3; the platform serves the same
# questions.
mkdir -p "$WORK/home/.olb-runner/data"
"$BUILD_DIR/tests/seed_db" "$WORK/home/.olb-runner/data/results.db" bench 1 "$ANSWERS" >/dev/null
python3 - "$WORK/questions.json" "$ANSWERS" <<'PY'
import json, sys
count = int(sys.argv[2])
questions = [{"id": f"q{i}", "tier": 1 + i % 3, "category": "bench",
              "content": f"Question number {i}: " + "q" * 180} for i in range(count)]
json.dump({"version": {"semantic_version": "1.0.0"}, "is_draft": False,
           "questions": questions}, open(sys.argv[1], "w"))
PY

start_fake "$WORK" platform "$BUILD_DIR/tests/fake_platform" --port 0 --data "$WORK/questions.json" \
  --api-key bench-key
PLATFORM_URL="http://127.0.0.1:$FAKE_PORT"
start_fake "$WORK" chat "$BUILD_DIR/tests/fake_chat" --port 0 --delay-ms "$DELAY_MS" --threads 48
CHAT_URL="http://127.0.0.1:$FAKE_PORT/v1"
write_fake_config "$WORK/home" "$PLATFORM_URL" "$CHAT_URL" bench-key

for run in $(seq 1 "$ROUNDS"); do
  HOME="$WORK/home" /usr/bin/time -v -o "$WORK/time-$run.txt" \
    "$BIN" --no-update-check rejudge --run 1 --concurrency "$CONCURRENCY" \
    >"$WORK/run-$run.log" 2>&1
done

python3 - "$WORK" "$ROUNDS" "$ANSWERS" "$DELAY_MS" "$CONCURRENCY" <<'PY'
import math, re, sqlite3, statistics, sys
work, rounds, answers, delay, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
    int(sys.argv[4]), int(sys.argv[5])

def wall_seconds(text):
    value = re.search(r"Elapsed \(wall clock\) time.*: (.+)", text).group(1)
    parts = [float(p) for p in value.split(":")]
    return sum(p * 60 ** i for i, p in enumerate(reversed(parts)))

db = sqlite3.connect(f"{work}/home/.olb-runner/data/results.db")
loops = []
for run_id, started, completed, count, copied in db.execute(
        "SELECT id, julianday(started_at), julianday(completed_at), "
        "(SELECT count(*) FROM responses r WHERE r.test_run_id = t.id), "
        "(SELECT count(*) FROM responses r JOIN responses s ON s.test_run_id = 1 AND "
        " s.question_id = r.question_id AND s.response_text = r.response_text "
        " WHERE r.test_run_id = t.id) FROM test_runs t WHERE source_run_id = 1"):
    if count != answers or copied != answers or completed is None:
        sys.exit(f"run {run_id} did not grade every stored answer")
    loops.append((completed - started) * 86400)
if len(loops) != rounds:
    sys.exit("a re-judging did not complete")

walls, rss = [], []
for i in range(1, rounds + 1):
    text = open(f"{work}/time-{i}.txt").read()
    walls.append(wall_seconds(text))
    rss.append(int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)))
floor = math.ceil(answers / n) * delay / 1000
wall = statistics.median(walls)
loop = statistics.median(loops)
print(f"{answers} stored answers re-judged at --concurrency {n}, every judge call answered "
      f"after {delay} ms")
print(f"{'floor':>8} {'process':>8} {'ratio':>6} {'loop':>8} {'ratio':>6} {'peak MB':>8}")
print(f"{floor:>7.2f}s {wall:>7.2f}s {wall / floor:>5.2f}x {loop:>7.2f}s {loop / floor:>5.2f}x "
      f"{max(rss) / 1024:>8.1f}")
PY
