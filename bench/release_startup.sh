#!/usr/bin/env bash
# Cold start of the release executable (dist/, from `make release`) next to
# /bin/true and, when BUILD_DIR has one, the development build's:
# `--version` and `--no-update-check help`.
#   bench/release_startup.sh [BUILD_DIR] [RELEASE_EXE]
set -euo pipefail
BUILD_DIR=${1:-build-bench}
DEV="$BUILD_DIR/olb-runner"
REL=${2:-dist/olb-runner-linux-x64}
if [ ! -x "$REL" ]; then
  echo "skipped: $REL is missing (make release builds it)"
  exit 0
fi
HOME_DIR=$(mktemp -d)
OUT=$(mktemp)
trap 'rm -rf "$HOME_DIR" "$OUT"' EXIT
# The release executable is the standalone one: --no-update-check keeps its
# `help` from asking the update service.
COMMANDS=("/bin/true" "$REL --version" "$REL --no-update-check help")
if [ -x "$DEV" ]; then
  COMMANDS+=("$DEV --version" "$DEV --no-update-check help")
fi
echo "$REL: $(stat -c %s "$REL") bytes"
HOME="$HOME_DIR" hyperfine -N --warmup 20 --runs 300 --export-json "$OUT" "${COMMANDS[@]}" >/dev/null
python3 - "$OUT" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
base = r[0]["median"]
for x in r:
    print(f"{x['command']:<52} median {x['median']*1000:7.3f} ms  ratio {x['median']/base:5.1f}x")
PY
