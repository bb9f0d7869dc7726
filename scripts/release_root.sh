#!/usr/bin/env bash
# Makes the older system the release tests run the static executable in: a
# minimal Debian 11 root (glibc 2.31, no libcurl, no OpenSSL 3), made with
# `debootstrap --variant=minbase` from the Debian archive this system's own
# apt sources name, and kept in a cache outside the tree:
#
#   scripts/release_root.sh        prints the root's path (building it once)
#
# The cache is ${OLB_ROOTS_CACHE:-~/.cache/olb-runner/roots}; two runs at
# once take turns (flock), and a root is moved into place only when
# debootstrap has finished it. Needs root (debootstrap and chroot do).
set -euo pipefail

fail() {
  echo "release_root: $*" >&2
  exit 1
}

SUITE=bullseye
ARCH=$(dpkg --print-architecture)
CACHE=${OLB_ROOTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/olb-runner/roots}
ROOT=$CACHE/debian-$SUITE-$ARCH-minbase
[ "$(id -u)" -eq 0 ] || fail "needs root"
command -v debootstrap >/dev/null || fail "debootstrap is missing (scripts/bootstrap.sh installs it)"

mkdir -p "$CACHE"
exec 9>"$CACHE/.lock"
flock 9
if [ ! -f "$ROOT/.done" ]; then
  # The archive of the system's own release: the URI of the first deb entry
  # whose suites include the release's code name (not its security archive).
  # shellcheck disable=SC1091
  CODENAME=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$CODENAME" ] || fail "cannot tell this system's release from /etc/os-release"
  MIRROR=$(
    {
      cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk -v suite="$CODENAME" '$1 == "deb" {
          i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
          if ($(i + 1) == suite) print $i }'
      for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$CODENAME" '
          function flush() { if (deb && hit && uri != "") print uri; deb = hit = 0; uri = "" }
          /^[[:space:]]*$/ { flush(); next }
          /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1 }
          /^URIs:/ { uri = $2 }
          /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) hit = 1 }
          END { flush() }' "$file"
      done
    } | head -n 1
  )
  [ -n "$MIRROR" ] || fail "no deb entry for '$CODENAME' in this system's apt sources"
  echo "release_root: making a Debian $SUITE root from $MIRROR" >&2
  rm -rf "$ROOT.new"
  nice debootstrap --variant=minbase --arch="$ARCH" \
    --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    "$SUITE" "$ROOT.new" "$MIRROR" >"$CACHE/debootstrap.log" 2>&1 ||
    fail "debootstrap failed (see $CACHE/debootstrap.log)"
  # Packages are not needed once installed.
  rm -rf "$ROOT.new/var/cache/apt/archives/"*.deb
  rm -rf "$ROOT"
  mv "$ROOT.new" "$ROOT"
  touch "$ROOT/.done"
fi
echo "$ROOT"
