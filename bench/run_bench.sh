#!/usr/bin/env bash
# `olb-runner test` over a generated set of 1,000 questions against the fake
# platform and the fake model server on loopback (both answer at once),
# next to the floor: the same two chat requests and one committed insert per
# question in a bare loop (run_floor_bench). Prints the time per question of
# both, their ratio, the run's peak memory, and the parts of one question
# measured one at a time (run_parts_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-bench}
BIN="$BUILD_DIR/olb-runner"
FLOOR="$BUILD_DIR/bench/run_floor_bench"
PARTS="$BUILD_DIR/bench/run_parts_bench"
QUESTIONS=1000
RUNS=5

# shellcheck source=../scripts/lib/fakes.sh
source scripts/lib/fakes.sh
fakes_workdir

python3 - "$WORK/questions.json" "$QUESTIONS" <<'PY'
import json, sys
count = int(sys.argv[2])
questions = [{"id": i if i % 2 else f"q-{i}", "tier": 1 + i % 3, "category": "bench",
              "content": f"Question number {i}: " + "q" * 180} for i in range(1, count + 1)]
json.dump({"version": {"semantic_version": "9.0.0"}, "is_draft": False,
           "questions": questions}, open(sys.argv[1], "w"))
PY

start_fake "$WORK" platform "$BUILD_DIR/tests/fake_platform" --port 0 --data "$WORK/questions.json" \
  --api-key bench-key
PLATFORM_URL="http://127.0.0.1:$FAKE_PORT"
start_fake "$WORK" chat "$BUILD_DIR/tests/fake_chat" --port 0
CHAT_URL="http://127.0.0.1:$FAKE_PORT/v1"

write_fake_config "$WORK/home" "$PLATFORM_URL" "$CHAT_URL" bench-key

# Rounds of one run and one floor measurement each, so that load from
# elsewhere on the machine weighs on both alike.
for i in $(seq 1 "$RUNS"); do
  HOME="$WORK/home" /usr/bin/time -v -o "$WORK/time-$i.txt" \
    "$BIN" --no-update-check test --model bench-model --backend lmstudio >"$WORK/run-$i.log"
  OLB_CHAT_URL="$CHAT_URL" "$FLOOR" --benchmark_format=json >"$WORK/floor-$i.json"
done
OLB_CHAT_URL="$CHAT_URL" "$PARTS" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$WORK/parts.json"

python3 - "$WORK" "$RUNS" "$QUESTIONS" <<'PY'
import json, re, sqlite3, statistics, sys
work, runs, questions = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def wall_seconds(text):
    value = re.search(r"Elapsed \(wall clock\) time.*: (.+)", text).group(1)
    parts = [float(p) for p in value.split(":")]
    return sum(p * 60 ** i for i, p in enumerate(reversed(parts)))

walls, rss, cpus = [], [], []
for i in range(1, runs + 1):
    text = open(f"{work}/time-{i}.txt").read()
    walls.append(wall_seconds(text))
    rss.append(int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)))
    cpus.append(float(re.search(r"User time \(seconds\): ([\d.]+)", text).group(1)) +
                float(re.search(r"System time \(seconds\): ([\d.]+)", text).group(1)))

# The question loop alone: from the run row's creation to its completion.
db = sqlite3.connect(f"{work}/home/.olb-runner/data/results.db")
loops = []
for started, completed, answers in db.execute(
        "SELECT julianday(started_at), julianday(completed_at), "
        "(SELECT count(*) FROM responses r WHERE r.test_run_id = t.id) FROM test_runs t"):
    if answers != questions or completed is None:
        sys.exit("a run did not answer every question")
    loops.append((completed - started) * 86400)

floor = statistics.median(json.load(open(f"{work}/floor-{i}.json"))["benchmarks"][0]["real_time"]
                          for i in range(1, runs + 1))
run_us = statistics.median(walls) / questions * 1e6
loop_us = statistics.median(loops) / questions * 1e6
print(f"olb-runner test, {questions} questions  {run_us:7.1f} us per question (whole process, "
      f"median of {runs})")
print(f"  question loop only                  {loop_us:7.1f} us per question")
print(f"  processor time (user + system)      {statistics.median(cpus) / questions * 1e6:7.1f} us "
      f"per question")
print(f"floor: 2 requests + 1 insert          {floor:7.1f} us per question (median of {runs})")
floor_runs = [json.load(open(f"{work}/floor-{i}.json"))["benchmarks"][0] for i in range(1, runs + 1)]
print("  inside the floor's loop (median): " + ", ".join(
    f"{label} {statistics.median(b[key] for b in floor_runs):.1f} us"
    for key, label in [("model_us", "model"), ("judge_us", "judge"), ("insert_us", "insert")]))
print(f"ratio                                 {run_us / floor:7.2f}x whole process, "
      f"{loop_us / floor:.2f}x loop  (target <= 1.2)")
parts = {b["run_name"]: b["real_time"] for b in json.load(open(f"{work}/parts.json"))["benchmarks"]
         if b.get("aggregate_name") == "median"}
print("parts, one at a time (median of 3 x 1000 calls):")
for name, label in [("BM_ModelCall/iterations:1000", "model call"),
                    ("BM_JudgeEvaluate/iterations:1000", "judge evaluate"),
                    ("BM_AddResponse/keep_alive:1/iterations:1000", "add_response, kept open"),
                    ("BM_AddResponse/keep_alive:0/iterations:1000", "add_response, alone")]:
    print(f"  {label:34s} {parts[name]:7.1f} us")
print(f"peak RSS                              {max(rss) / 1024:7.1f} MB  (target < 30 MB)")
PY
