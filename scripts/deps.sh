#!/usr/bin/env bash
# Builds the dependencies that Debian does not ship in the form a release
# target needs, from Debian's own source package of the installed version,
# into a cache outside the tree:
#
#   scripts/deps.sh TARGET [NAME...]
#
# TARGET  the GNU triplet of the system the executable runs on:
#         x86_64-linux-gnu, aarch64-linux-gnu
# NAME    a dependency to build (default: every one the target needs):
#         curl  libcurl with HTTP and HTTPS over OpenSSL and nothing else
#               (no LDAP, RTMP, SSH, Kerberos, IDN, PSL, compression), as a
#               static archive, so that the release executable links it
#               without the libraries Debian's libcurl.a drags in
#
# Prints one line per dependency, NAME=PREFIX, where PREFIX holds its
# include/ and lib/. The cache is ${OLB_DEPS_CACHE:-~/.cache/olb-runner/deps};
# each build sits in a directory named after the dependency, its version and
# the target, and a finished one is reused as it is. Two runs at once take
# turns (flock), and a build is moved into place only when it is complete.
#
# The source comes through apt-get source with deb-src entries made from the
# system's own deb entries (every stanza: the release, its updates, its
# security updates), kept in the cache's own apt state; the system's apt
# configuration is not changed. Nothing else is downloaded.
set -euo pipefail

fail() {
  echo "deps: $*" >&2
  exit 1
}

(($# >= 1)) || {
  echo "usage: scripts/deps.sh TARGET [NAME...]" >&2
  exit 2
}
TARGET=$1
shift
case $TARGET in
  x86_64-linux-gnu | aarch64-linux-gnu) ;;
  *) fail "unknown target '$TARGET' (x86_64-linux-gnu, aarch64-linux-gnu)" ;;
esac
NAMES=("$@")
((${#NAMES[@]})) || NAMES=(curl)

CACHE=${OLB_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/olb-runner/deps}
mkdir -p "$CACHE"
exec 9>"$CACHE/.lock"
flock 9

JOBS=${JOBS:-2}
HOST_TRIPLET=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -dumpmachine)

# The Debian architecture of a target, for the multiarch paths of its
# libraries (/usr/lib/<triplet>) and its pkg-config files.
cross_tools() {
  if [ "$TARGET" = "$HOST_TRIPLET" ]; then
    CC=gcc
    HOST_ARGS=()
  else
    CC=$TARGET-gcc
    command -v "$CC" >/dev/null || fail "$CC is missing (scripts/bootstrap.sh installs it)"
    HOST_ARGS=(--host="$TARGET" --build="$HOST_TRIPLET")
  fi
  export PKG_CONFIG_LIBDIR=/usr/lib/$TARGET/pkgconfig:/usr/share/pkgconfig
}

# --- apt-get source with deb-src entries made from the system's deb entries

APT_DIR=$CACHE/apt
APT_OPTS=(-o "Dir::Etc::SourceList=$APT_DIR/sources.list"
  -o "Dir::Etc::SourceParts=$APT_DIR/sources.list.d"
  -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache"
  -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")

# One-line entries ("deb [options] URI suite components") become the same
# line with deb-src; deb822 stanzas whose Types name deb become stanzas of
# Types deb-src with every other field (Signed-By included) as it was.
write_source_entries() {
  rm -rf "$APT_DIR/sources.list.d"
  mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  : >"$APT_DIR/sources.list"
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$file" >>"$APT_DIR/sources.list"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() {
        if (stanza != "" && has_deb && !disabled) { printf "%s%s\n", sep, stanza; sep = "\n" }
        stanza = ""; has_deb = 0; disabled = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ {
        n = split(substr($0, 7), types, /[[:space:]]+/)
        for (i = 1; i <= n; i++) if (types[i] == "deb") has_deb = 1
        stanza = stanza "Types: deb-src\n"; next
      }
      /^Enabled:[[:space:]]*no/ { disabled = 1 }
      { stanza = stanza $0 "\n" }
      END { flush() }
    ' "$file" >"$APT_DIR/sources.list.d/$(basename "$file")"
  done
}

# Unpacks Debian's source package NAME at VERSION into DIR (once).
fetch_source() {
  local name=$1 version=$2 dir=$3
  [ -f "$dir/.unpacked" ] && return 0
  write_source_entries
  echo "deps: reading the package sources' deb-src indexes" >&2
  # An entry without source indexes (a third-party archive) only warns; what
  # counts is whether the wanted version is offered.
  apt-get "${APT_OPTS[@]}" -qq update >&2 || true
  local offered
  offered=$(apt-cache "${APT_OPTS[@]}" showsrc "$name" 2>/dev/null || true)
  if ! grep -qx "Version: $version" <<<"$offered"; then
    fail "the system's package sources offer no source of $name $version (the installed" \
      "version); check the deb entries in /etc/apt/sources.list and /etc/apt/sources.list.d"
  fi
  local download=$CACHE/src/download-$name
  rm -rf "$download" "$dir"
  mkdir -p "$download"
  (cd "$download" && apt-get "${APT_OPTS[@]}" -qq source --download-only "$name=$version" >&2)
  local dsc
  dsc=$(ls "$download"/*.dsc)
  dpkg-source --no-check -x "$dsc" "$dir" >&2
  rm -rf "$download"
  touch "$dir/.unpacked"
}

# --- the dependencies

# curl: the source package of the libcurl the development tree uses.
build_curl() {
  local version
  version=$(dpkg-query -W -f='${source:Version}' libcurl4-openssl-dev 2>/dev/null) ||
    fail "libcurl4-openssl-dev is not installed (scripts/bootstrap.sh installs it)"
  local key=curl-${version//[:\/]/_}-$TARGET
  local prefix=$CACHE/$key
  if [ ! -f "$prefix/.done" ]; then
    local src=$CACHE/src/curl-${version//[:\/]/_}
    fetch_source curl "$version" "$src"
    cross_tools
    local build=$CACHE/build/$key
    rm -rf "$build" "$prefix.new"
    mkdir -p "$build"
    echo "deps: building curl $version for $TARGET" >&2
    (
      cd "$build"
      # Only what the program uses: HTTP and HTTPS over OpenSSL, proxies
      # from the environment. The certificate bundle is chosen at run time
      # by the program; no openssl.cnf is read, so no configuration file
      # can make OpenSSL load an engine or provider module.
      nice "$src/configure" "${HOST_ARGS[@]}" CC="$CC" CFLAGS="-O2 -fPIE" \
        --prefix="$prefix.new" --disable-shared --enable-static --with-pic \
        --with-openssl --disable-openssl-auto-load-config \
        --without-ca-bundle --without-ca-path --without-ca-fallback \
        --enable-http --enable-proxy --enable-ipv6 --enable-threaded-resolver \
        --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp \
        --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
        --disable-smb --disable-smtp --disable-gopher --disable-mqtt --disable-manual \
        --disable-ntlm --disable-ntlm-wb --disable-kerberos-auth --disable-negotiate-auth \
        --disable-aws --disable-unix-sockets --disable-alt-svc --disable-headers-api \
        --without-zlib --without-brotli --without-zstd --without-libidn2 --without-libpsl \
        --without-librtmp --without-libssh2 --without-libssh --without-wolfssh \
        --without-gssapi --without-nghttp2 --without-nghttp3 --without-ngtcp2 \
        --without-quiche --without-msh3 --without-hyper --without-libgsasl \
        --disable-dependency-tracking >configure.log 2>&1 ||
        { tail -n 30 configure.log >&2; exit 1; }
      nice make -j"$JOBS" -C lib >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
      make -C lib install >/dev/null
      make -C include install >/dev/null
    ) || fail "the curl build failed (its logs are in $build)"
    rm -rf "$prefix" && mv "$prefix.new" "$prefix"
    touch "$prefix/.done"
    rm -rf "$build"
  fi
  echo "curl=$prefix"
}

for name in "${NAMES[@]}"; do
  case $name in
    curl) build_curl ;;
    *) fail "unknown dependency '$name' (curl)" ;;
  esac
done
