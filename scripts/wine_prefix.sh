#!/usr/bin/env bash
# The Wine prefix the Windows executable's tests run in: made once, kept
# outside the tree at ${OLB_WINE_CACHE:-~/.cache/olb-runner/wine}/prefix,
# its path printed. Quick when it is there.
#
#   wine_prefix.sh                     makes the prefix if needed
#   wine_prefix.sh --session SECONDS   and makes sure its wineserver runs
#
# One prefix serves every test at once. The program takes APPDATA from the
# registry, where it is the expandable value %OLB_APPDATA%: Wine expands it
# against the Linux environment of each program it starts, so the launcher
# (tests/windows/write_launcher.sh) gives each test its own APPDATA through
# that variable, and an empty OLB_APPDATA leaves APPDATA empty. Wine writes
# its own APPDATA there whenever a wineserver starts a session, so the
# value is put back each time: --session starts the prefix's wineserver
# when none runs (it stays SECONDS after its last program ends), puts the
# value back and checks that a program sees it. The server and the
# services it starts have their streams on /dev/null: a test that reads a
# program's output to its end would otherwise wait for them too.
#
# The prefix is made in a directory beside it under a lock and renamed into
# place only when complete, so a run stopped halfway leaves nothing that
# looks ready; making it leaves no process behind.
set -euo pipefail

WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-$(dirname "$WINE")/wineserver}
CACHE=${OLB_WINE_CACHE:-${HOME:?HOME or OLB_WINE_CACHE must be set}/.cache/olb-runner/wine}
PREFIX=$CACHE/prefix
# Written last: the prefix is complete when this file holds this version
# of the way it is made (a prefix made another way is made again).
READY=$PREFIX/.olb-ready
VERSION=2
APPDATA_VALUE='%OLB_APPDATA%'

session=""
case "${1:-}" in
  "") ;;
  --session)
    session=${2:-}
    if ! [[ $session =~ ^[0-9]+$ ]]; then
      echo "wine_prefix: --session needs a number of seconds" >&2
      exit 2
    fi
    ;;
  *)
    echo "usage: wine_prefix.sh [--session SECONDS]" >&2
    exit 2
    ;;
esac

for tool in "$WINE" "$WINESERVER"; do
  if [ ! -x "$tool" ]; then
    echo "wine_prefix: $tool not found (install wine64: make bootstrap)" >&2
    exit 1
  fi
done

# Wine's own processes (the server, the services) outlive the program that
# started them and keep what it inherited: its streams go to /dev/null or a
# file, the lock taken on descriptor 9 is closed for it, or the next caller
# would wait for the server to end, and it runs in a session of its own, so
# a signal to the process group of the test that started it cannot end them.

# Runs a Wine program in prefix $1 with its streams on /dev/null.
wine_in() {
  local prefix=$1
  shift
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
    setsid -w "$WINE" "$@" </dev/null >/dev/null 2>&1 9>&-
}

set_appdata_value() {
  wine_in "$1" reg add 'HKCU\Volatile Environment' /v APPDATA /t REG_EXPAND_SZ \
    /d "$APPDATA_VALUE" /f
}

make_prefix() {
  if [ -d "$PREFIX" ]; then  # made another way: its server goes with it
    WINEPREFIX=$PREFIX "$WINESERVER" -k </dev/null >/dev/null 2>&1 9>&- || true
  fi
  rm -rf "$PREFIX" "$CACHE"/prefix.new.*
  staging=$(mktemp -d "$CACHE/prefix.new.XXXXXX")
  trap 'WINEPREFIX=$staging "$WINESERVER" -k >/dev/null 2>&1 || true; rm -rf "$staging"' EXIT
  wine_in "$staging" wineboot -i
  set_appdata_value "$staging"
  # A page opens in the Linux desktop's browser (winebrowser, xdg-open), as
  # it does for a Linux program; the prefix has no browser of its own.
  wine_in "$staging" reg add 'HKCR\.html' /ve /d htmlfile /f
  wine_in "$staging" reg add 'HKCR\.htm' /ve /d htmlfile /f
  # The registry is written to disk when the server ends.
  WINEPREFIX=$staging "$WINESERVER" -w </dev/null >/dev/null 2>&1 9>&-
  echo "$VERSION" >"$staging/.olb-ready"
  mv "$staging" "$PREFIX"
  trap - EXIT
}

# Whether a program started now sees APPDATA from OLB_APPDATA.
appdata_follows() {
  local seen expected='Z:\olb-appdata-check'
  seen=$(mktemp)
  OLB_APPDATA=$expected WINEPREFIX=$PREFIX WINEDEBUG=-all \
    setsid -w "$WINE" cmd /c 'echo %APPDATA%' </dev/null >"$seen" 2>/dev/null 9>&- || true
  local text
  text=$(tr -d '\r\n' <"$seen")
  rm -f "$seen"
  [ "$text" = "$expected" ]
}

start_session() {
  # Status 0: a new server started (2: one runs already); its first
  # program starts the session that overwrites the value.
  if WINEPREFIX=$PREFIX setsid -w "$WINESERVER" -p"$session" </dev/null >/dev/null 2>&1 9>&-; then
    set_appdata_value "$PREFIX"
  fi
  if ! appdata_follows; then
    set_appdata_value "$PREFIX"
    if ! appdata_follows; then
      echo "wine_prefix: programs in $PREFIX do not take APPDATA from OLB_APPDATA" >&2
      exit 1
    fi
  fi
}

ready() { [ "$(cat "$READY" 2>/dev/null)" = "$VERSION" ]; }

mkdir -p "$CACHE"
if ! ready; then
  exec 9>"$CACHE/lock"
  flock 9
  # Another caller may have made it while this one waited.
  ready || make_prefix
  exec 9>&-
fi
if [ -n "$session" ]; then
  exec 9>"$CACHE/session.lock"
  flock 9
  start_session
fi
echo "$PREFIX"
