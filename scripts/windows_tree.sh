#!/usr/bin/env bash
# Configures the Windows tree once and builds targets in it (what
# `make windows` and scripts/release.sh run):
#
#   scripts/windows_tree.sh BUILD_DIR [TARGET...]
#
# The tree cross-compiles with MinGW-w64 (cmake/x86_64-w64-mingw32.cmake)
# against the libraries scripts/deps.sh builds for Windows into its cache;
# without TARGET it builds everything: olb-runner.exe, its standalone twin
# olb-runner-standalone.exe (the distributed one) and the unit tests of
# src/os (tests/windows/os_unit_tests.exe). CMAKE_ARGS in the environment
# go to the first configuration.
set -euo pipefail
cd "$(dirname "$0")/.."

(($# >= 1)) || {
  echo "usage: scripts/windows_tree.sh BUILD_DIR [TARGET...]" >&2
  exit 2
}
BUILD_DIR=$1
shift

prefixes=$(scripts/deps.sh x86_64-w64-mingw32 | cut -d= -f2- | paste -sd';') || {
  echo "windows: the Windows dependencies could not be built" >&2
  exit 1
}
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  # shellcheck disable=SC2086 # CMAKE_ARGS holds several arguments
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_UNITY_BUILD=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake -DOLB_WINDOWS_DEPS="$prefixes" \
    ${CMAKE_ARGS:-} >/dev/null
elif [ "$(sed -n 's/^OLB_WINDOWS_DEPS:STRING=//p' "$BUILD_DIR/CMakeCache.txt")" != "$prefixes" ]; then
  cmake -S . -B "$BUILD_DIR" -DOLB_WINDOWS_DEPS="$prefixes" >/dev/null
fi
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
nice cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" "${targets[@]}"
