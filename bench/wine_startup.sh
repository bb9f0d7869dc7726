#!/usr/bin/env bash
# Start of a Windows program under Wine through the test launcher
# (tests/windows/write_launcher.sh), in the prefix scripts/wine_prefix.sh
# prepares: a trivial MinGW program and, when the Windows tree has it,
# `olb-runner.exe --version`, with the prefix's wineserver running (as in
# `make test-windows`) and from no server (a start that brings the server,
# its services and the APPDATA value up first). /bin/true beside them.
# The cold starts stop the prefix's server: not while `make test-windows` runs.
#   bench/wine_startup.sh [BUILD_DIR] [WINDOWS_EXE]
set -euo pipefail
cd "$(dirname "$0")/.."
EXE=${2:-build-windows/olb-runner.exe}
WINE=/usr/lib/wine/wine64
COMPILER=x86_64-w64-mingw32-gcc
if [ ! -x "$WINE" ] || ! command -v "$COMPILER" >/dev/null; then
  echo "skipped: Wine ($WINE) or MinGW ($COMPILER) is missing"
  exit 0
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
prefix=$(scripts/wine_prefix.sh --session 60)
stop_server="env WINEPREFIX=$prefix ${WINE%/*}/wineserver -k"

printf 'int main(void) { return 0; }\n' >"$WORK/trivial.c"
"$COMPILER" -static -O2 -o "$WORK/trivial.exe" "$WORK/trivial.c"
tests/windows/write_launcher.sh "$WORK/trivial.exe" "$prefix" "$WORK/trivial"
COMMANDS=("/bin/true" "$WORK/trivial")
if [ -f "$EXE" ]; then
  echo "$EXE: $(stat -c %s "$EXE") bytes"
  tests/windows/write_launcher.sh "$EXE" "$prefix" "$WORK/olb-runner"
  COMMANDS+=("$WORK/olb-runner --version")
fi

export HOME=$WORK
echo "with the prefix's wineserver running:"
scripts/wine_prefix.sh --session 60 >/dev/null
hyperfine -N --warmup 5 --runs 50 --export-json "$WORK/warm.json" "${COMMANDS[@]}" >/dev/null
echo "from no wineserver (server, services and APPDATA value first):"
hyperfine -N --runs 5 --prepare "$stop_server" --export-json "$WORK/cold.json" \
  "${COMMANDS[@]:1}" >/dev/null
python3 - "$WORK/warm.json" "$WORK/cold.json" <<'PY'
import json, sys
for name in sys.argv[1:]:
    for x in json.load(open(name))["results"]:
        command = x["command"].rsplit("/", 1)[-1]
        kind = "warm" if name.endswith("warm.json") else "cold"
        print(f"{kind}  {command:<28} median {x['median']*1000:8.1f} ms  "
              f"min {x['min']*1000:8.1f} ms  max {x['max']*1000:8.1f} ms")
PY
# The server of the cold starts ends a few seconds after its last program.
