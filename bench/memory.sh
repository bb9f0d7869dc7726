#!/usr/bin/env bash
# Peak memory of `olb-runner test` against a model service whose every answer
# is large, at --concurrency 1 and 8:
#   - 50 MB answers (50,000,000 bytes of text): over the reply cap, so every
#     model call fails; --max-consecutive-errors 0 keeps the run going, and
#     the judge grades each error text;
#   - answers just under 16 MiB: 16,515,072 bytes of text in lines of 64
#     bytes, whose reply body (each line feed escaped, "\n") is 16,773,120
#     bytes plus the JSON around it, about 3.8 kB under 16 MiB; every answer
#     is stored and judged, so each judge prompt carries the whole answer;
#   - `olb-runner rejudge --run 1` of that run, at the same --concurrency: the
#     sixteen stored answers of just under 16 MiB graded again by the judge.
# The model and the judge both run on fake_chat (as LM Studio), the questions
# come from fake_platform. Each run gets a fresh HOME; the peak resident set
# of the olb-runner process is /usr/bin/time -v's maximum resident set size.
# Prints, per case, the peak (largest and smallest of the rounds) and what
# was stored.
# Usage: bench/memory.sh [build-dir]   (ROUNDS=3 runs per case, QUESTIONS=16,
#   SIZES="50000000 16515072": the answer sizes to measure)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-bench}
BIN="$BUILD_DIR/olb-runner"
QUESTIONS=${QUESTIONS:-16}
ROUNDS=${ROUNDS:-3}
OVER_CAP_BYTES=50000000
UNDER_CAP_BYTES=16515072
read -r -a SIZES <<<"${SIZES:-$OVER_CAP_BYTES $UNDER_CAP_BYTES}"

# shellcheck source=../scripts/lib/fakes.sh
source scripts/lib/fakes.sh
fakes_workdir

python3 - "$WORK/questions.json" "$QUESTIONS" <<'PY'
import json, sys
count = int(sys.argv[2])
questions = [{"id": i, "tier": 1 + (i - 1) % 3, "category": "bench",
              "content": f"Question number {i}: explain grace at length."}
             for i in range(1, count + 1)]
json.dump({"version": {"semantic_version": "9.0.0"}, "is_draft": False,
           "questions": questions}, open(sys.argv[1], "w"))
PY

start_fake "$WORK" platform "$BUILD_DIR/tests/fake_platform" --port 0 --data "$WORK/questions.json" \
  --api-key bench-key
PLATFORM_URL="http://127.0.0.1:$FAKE_PORT"

declare -A CHAT_URLS
for bytes in "${SIZES[@]}"; do
  start_fake "$WORK" "chat-$bytes" "$BUILD_DIR/tests/fake_chat" --port 0 --answer-bytes "$bytes"
  CHAT_URLS[$bytes]="http://127.0.0.1:$FAKE_PORT/v1"
done

# Appends one line to $results: the case, N, the peak of the command timed
# into $WORK/time.txt, and what the database at $1 holds for run $2.
record() {
  python3 - "$1" "$WORK/time.txt" "$3" "$n" "$QUESTIONS" "$2" >>"$results" <<'PY'
import re, sqlite3, sys
db_path, time_path, case, n, questions, run_id = sys.argv[1:7]
db = sqlite3.connect(db_path)
stored, failed, judge_failed, longest = db.execute(
    "SELECT count(*), sum(substr(response_text, 1, 8) = '[ERROR: '), "
    "sum(coalesce(judge_reasoning, '') LIKE 'Judge error: %'), max(length(response_text)) "
    "FROM responses WHERE test_run_id = ?", (run_id,)).fetchone()
if stored != int(questions):
    sys.exit(f"{case}: {stored} of {questions} answers stored")
errors = [row[0] for row in db.execute("SELECT DISTINCT response_text FROM responses "
                                       "WHERE test_run_id = ? AND "
                                       "substr(response_text, 1, 8) = '[ERROR: '", (run_id,))]
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                     open(time_path).read()).group(1))
print(case, n, peak, stored, failed, judge_failed, longest, "|".join(errors), sep="\t")
PY
}

results="$WORK/results.txt"
: >"$results"
for bytes in "${SIZES[@]}"; do
  for n in 1 8; do
    for round in $(seq 1 "$ROUNDS"); do
      home="$WORK/home-$bytes-$n-$round"
      write_fake_config "$home" "$PLATFORM_URL" "${CHAT_URLS[$bytes]}" bench-key
      HOME="$home" /usr/bin/time -v -o "$WORK/time.txt" \
        "$BIN" --no-update-check test --model bench-model --backend lmstudio --concurrency "$n" \
        --max-consecutive-errors 0 >"$WORK/run.log" 2>&1 || {
        echo "run failed (answers of $bytes bytes, --concurrency $n):" >&2
        tail -n 20 "$WORK/run.log" >&2
        exit 1
      }
      record "$home/.olb-runner/data/results.db" 1 "$bytes"
      if [ "$bytes" = "$UNDER_CAP_BYTES" ]; then
        HOME="$home" /usr/bin/time -v -o "$WORK/time.txt" \
          "$BIN" --no-update-check rejudge --run 1 --concurrency "$n" \
          --max-consecutive-errors 0 >"$WORK/run.log" 2>&1 || {
          echo "rejudge failed (--concurrency $n):" >&2
          tail -n 20 "$WORK/run.log" >&2
          exit 1
        }
        record "$home/.olb-runner/data/results.db" 2 "rejudge"
      fi
      rm -rf "$home"
    done
  done
done

python3 - "$results" "$ROUNDS" <<'PY'
import collections, sys
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    case, n, peak, stored, failed, judge_failed, longest, errors = line.rstrip("\n").split("\t")
    rows[(case, int(n))].append((int(peak), int(stored), int(failed), int(judge_failed),
                                 int(longest), errors))
print(f"{'answer bytes':>12} {'N':>2} {'peak MB':>16} {'stored':>6} {'failed':>6} "
      f"{'judge failed':>12} {'longest answer':>14}  error text")
# Largest answers first, the re-judging after the run that made its answers.
order = lambda item: (-int(item[0][0]) if item[0][0].isdigit() else 0, item[0][1])
for (size, n), runs in sorted(rows.items(), key=order):
    peaks = [run[0] / 1024 for run in runs]
    peak, stored, failed, judge_failed, longest, errors = runs[-1]
    print(f"{size:>12} {n:>2} {min(peaks):>7.1f}–{max(peaks):>7.1f} {stored:>6} {failed:>6} "
          f"{judge_failed:>12} {longest:>14}  {errors[:60]}")
PY
