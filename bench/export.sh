#!/usr/bin/env bash
# export_run of a stored 10,000-answer run: median of 10 repetitions.
set -euo pipefail
BUILD_DIR=${1:-build-bench}
BIN="$BUILD_DIR/bench/export_bench"
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
"$BIN" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$OUT"
python3 - "$OUT" <<'PY'
import json, sys
rows = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
r = rows["BM_ExportRun10k"]
print(f"export_run, 10,000 answers  median {r['real_time']:7.1f} ms  "
      f"document {r['document_bytes'] / 1e6:5.1f} MB  (target < 200 ms)")
PY
