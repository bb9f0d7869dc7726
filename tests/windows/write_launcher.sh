#!/bin/sh
# Writes the launcher that runs a Windows build of olb-runner under Wine as
# a Linux program would run: the end-to-end tests take it as their program
# (OLB_TEST_PROGRAM, `make test-windows`).
#
#   write_launcher.sh EXE PREFIX OUTPUT
#
# PREFIX is the prefix scripts/wine_prefix.sh made. The launcher keeps the
# arguments, the standard streams, the working directory and the exit
# status as they are, and its process id too (it execs Wine), so a signal
# sent to it reaches the program: Wine turns SIGINT into a console Ctrl+C
# event. The program's APPDATA is the launcher's HOME as a Windows path (Z:
# is the Linux root), or empty when HOME is unset or empty. When no
# wineserver runs for the prefix the launcher first starts one, through
# `wine_prefix.sh --session`; it ends a few seconds after its last program.
# With OLB_WINE_OWN_SERVER=1 (a program in a network or mount namespace of
# its own) it always starts a server of its own, in that namespace, so that
# the program's files and sockets are opened there too.
set -eu
if [ $# -ne 3 ]; then
  echo "usage: write_launcher.sh EXE PREFIX OUTPUT" >&2
  exit 2
fi
exe=$(realpath "$1")
prefix=$(realpath "$2")
session=$(realpath "$(dirname "$0")/../../scripts/wine_prefix.sh")
wine=${WINE:-/usr/lib/wine/wine64}
# Single quotes around a value, each quote in it written as '\''.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

cat >"$3.tmp" <<LAUNCHER
#!/bin/sh
# Runs $(basename "$exe") under Wine (written by tests/windows/write_launcher.sh).
WINEPREFIX=$(quote "$prefix")
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG

# The prefix's server listens on a socket named after the prefix's device
# and inode, in /tmp/.wine-UID or, with Debian's Wine, in the directory
# the prefix's file "wineserver" names.
servers=/tmp/.wine-\$(id -u)
[ -f "\$WINEPREFIX/wineserver" ] && servers=/tmp/\$(cat "\$WINEPREFIX/wineserver")
socket=\$servers/server-\$(stat -c '%d %i' "\$WINEPREFIX" | awk '{ printf "%x-%x", \$1, \$2 }')/socket

# Wine opens a program's files and makes its sockets in its wineserver: a
# program run in a network or mount namespace of its own
# (OLB_WINE_OWN_SERVER=1, said by whoever made the namespace) needs a server
# started there, which it gets in a mount namespace where the host's server
# socket is hidden. Needs root, as the namespace did.
if [ "\${OLB_WINE_OWN_SERVER:-}" = 1 ]; then
  OLB_WINE_OWN_SERVER=started
  export OLB_WINE_OWN_SERVER
  mkdir -p "\$servers"
  exec unshare --mount --propagation private \\
    sh -c 'mount -t tmpfs -o mode=0700 olb-wine "\$1" && shift && exec "\$@"' sh "\$servers" "\$0" "\$@"
fi
if [ ! -S "\$socket" ]; then
  OLB_WINE_CACHE=$(quote "$(dirname "$prefix")") $(quote "$session") --session 3 >/dev/null || exit 125
fi

if [ -n "\${HOME:-}" ]; then
  OLB_APPDATA="Z:\$(printf '%s' "\$HOME" | tr / '\\\\')"
else
  OLB_APPDATA=
fi
export OLB_APPDATA
exec $(quote "$wine") $(quote "$exe") "\$@"
LAUNCHER
chmod 755 "$3.tmp"
mv "$3.tmp" "$3"
