#!/usr/bin/env bash
# Cold start of `olb-runner --version` and `olb-runner help` against /bin/true.
set -euo pipefail
BUILD_DIR=${1:-build-bench}
BIN="$BUILD_DIR/olb-runner"
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
OUT=$(mktemp)
HOME="$HOME_DIR" hyperfine -N --warmup 20 --runs 300 --export-json "$OUT" \
  "/bin/true" "$BIN --version" "$BIN help" >/dev/null
python3 - "$OUT" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
base = r[0]["median"]
for x in r:
    print(f"{x['command']:<40} median {x['median']*1000:7.3f} ms  ratio {x['median']/base:5.1f}x")
PY
rm -f "$OUT"
