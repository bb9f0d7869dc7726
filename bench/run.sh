#!/usr/bin/env bash
# Runs every benchmark script (bench/*.sh but this one) against the build
# directory given as the first argument.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-bench}
for script in bench/*.sh; do
  [ "$(basename "$script")" = run.sh ] && continue
  echo "== $script"
  "$script" "$BUILD_DIR"
done
