#!/usr/bin/env bash
# A run's usage figures (store::read_run_usage) over a stored 10,000-answer
# run: on a connection of their own, as `results --run` and a run's end read
# them, and on a kept connection, as the viewer does. Median of 10
# repetitions.
set -euo pipefail
BUILD_DIR=${1:-build-bench}
BIN="$BUILD_DIR/bench/run_usage_bench"
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
"$BIN" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$OUT"
python3 - "$OUT" <<'PY'
import json, sys
rows = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
for name, what in (("BM_RunUsage10k", "own connection"),
                   ("BM_RunUsage10kKeptConnection", "kept connection")):
    print(f"usage of 10,000 answers, {what:15}  median {rows[name]['real_time']:6.1f} ms")
PY
