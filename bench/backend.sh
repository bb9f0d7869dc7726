#!/usr/bin/env bash
# One backend `complete` call against a loopback fake, next to the same
# request posted by the HTTP client alone and by bare libcurl, all on a reused
# connection. Prints the medians (wall time, and CPU time of the calling
# thread) and their ratios to bare libcurl. Repetitions are interleaved so
# that load on the machine hits all three alike.
set -euo pipefail
BUILD_DIR=${1:-build-bench}
BIN="$BUILD_DIR/bench/backend_bench"
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
"$BIN" --benchmark_repetitions=12 --benchmark_min_time=0.5 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$OUT"
python3 - "$OUT" <<'PY'
import json, sys
rows = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
bare = rows["BM_BareCurl"]
for name, label in (("BM_BareCurl", "bare libcurl POST"), ("BM_HttpClientPost", "HttpClient post_json"),
                    ("BM_BackendComplete", "backend complete")):
    row = rows[name]
    extra = f"  connections {row['connections']:.0f}" if "connections" in row else ""
    print(f"{label:<22} median wall {row['real_time']:7.1f} us ({row['real_time'] / bare['real_time']:5.3f}x)"
          f"  cpu {row['cpu_time']:6.1f} us ({row['cpu_time'] / bare['cpu_time']:5.3f}x){extra}")
PY
