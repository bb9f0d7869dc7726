#!/usr/bin/env bash
# Builds the dependencies that Debian does not ship in the form a release
# target needs, from Debian's own source package of the installed version,
# into a cache outside the tree:
#
#   scripts/deps.sh TARGET [NAME...]
#
# TARGET  the GNU triplet of the system the executable runs on:
#         x86_64-linux-gnu, aarch64-linux-gnu, x86_64-w64-mingw32
# NAME    a dependency to build (default: every one the target needs):
#         curl       libcurl with HTTP and HTTPS and nothing else (no LDAP,
#                    RTMP, SSH, Kerberos, IDN, PSL, compression), as a static
#                    archive, so that the release executable links it without
#                    the libraries Debian's libcurl.a drags in. TLS is
#                    OpenSSL's on Linux and Schannel (Windows' own TLS and
#                    certificate store) on Windows, where users define
#                    CURL_STATICLIB.
#         The Windows target also needs (Debian ships none of them for it):
#         sqlite     SQLite as a static archive, with the compile options of
#                    Debian's libsqlite3
#         sqlitecpp  SQLiteCpp, static, over that SQLite
#         pcre2      PCRE2, 8-bit only, static (users define PCRE2_STATIC)
#         utf8proc   utf8proc, static (users define UTF8PROC_STATIC)
#         headers    the header-only libraries (Boost, nlohmann/json, CLI11,
#                    fmt) copied from the installed Debian packages into an
#                    include directory of their own, with their CMake package
#                    files: the MinGW compiler must never see /usr/include,
#                    which holds glibc's headers
#
# Prints one line per dependency, NAME=PREFIX, where PREFIX holds its
# include/ and lib/ (with lib/pkgconfig and CMake package files where the
# library has them). The cache is ${OLB_DEPS_CACHE:-~/.cache/olb-runner/deps};
# each build sits in a directory named after the dependency, its version and
# the target, and a finished one is reused as it is. Two runs at once take
# turns (flock), and a build is moved into place only when it is complete.
#
# The source comes through apt-get source with deb-src entries made from the
# system's own deb entries (every stanza: the release, its updates, its
# security updates), kept in the cache's own apt state; the system's apt
# configuration is not changed. Nothing else is downloaded.
#
# The Windows tree (cmake/x86_64-w64-mingw32.cmake says how to configure it):
#
#   scripts/deps.sh x86_64-w64-mingw32 | cut -d= -f2- | paste -sd';'
#
# gives the prefixes its OLB_WINDOWS_DEPS takes. Its tools come from
# scripts/bootstrap.sh: g++-mingw-w64-x86-64-posix, tcl (SQLite's
# amalgamation is made by Tcl scripts) and wine64 to run what it builds.
# The first build for Windows takes about 8 minutes on two busy cores
# (curl 4.5, SQLite 2, PCRE2 1; SQLiteCpp, utf8proc and the headers seconds).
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
  x86_64-linux-gnu | aarch64-linux-gnu) ALL_NAMES=(curl) ;;
  x86_64-w64-mingw32) ALL_NAMES=(curl sqlite sqlitecpp pcre2 utf8proc headers) ;;
  *) fail "unknown target '$TARGET' (x86_64-linux-gnu, aarch64-linux-gnu, x86_64-w64-mingw32)" ;;
esac
NAMES=("$@")
((${#NAMES[@]})) || NAMES=("${ALL_NAMES[@]}")
for name in "${NAMES[@]}"; do
  [[ " ${ALL_NAMES[*]} " == *" $name "* ]] ||
    fail "unknown dependency '$name' for $TARGET (${ALL_NAMES[*]})"
done

CACHE=${OLB_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/olb-runner/deps}
mkdir -p "$CACHE"
exec 9>"$CACHE/.lock"
flock 9

JOBS=${JOBS:-2}
HOST_TRIPLET=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -dumpmachine)
HOST_ARCH=$(dpkg --print-architecture)
REPO=$(cd "$(dirname "$0")/.." && pwd)

# The compilers for the target, the configure arguments that name it, and
# the pkg-config files its libraries may use: the multiarch ones of a Linux
# target (/usr/lib/<triplet>/pkgconfig); none for MinGW, since nothing
# under /usr fits that target (its CMake builds take the dependency
# prefixes from the tool chain file).
cross_tools() {
  if [ "$TARGET" = "$HOST_TRIPLET" ]; then
    CC=gcc
    HOST_ARGS=()
  else
    CC=$TARGET-gcc
    # POSIX threads: the program's std::thread and std::mutex need them.
    [ "$TARGET" = x86_64-w64-mingw32 ] && CC=$CC-posix
    command -v "$CC" >/dev/null || fail "$CC is missing (scripts/bootstrap.sh installs it)"
    HOST_ARGS=(--host="$TARGET" --build="$HOST_TRIPLET")
  fi
  if [ "$TARGET" = x86_64-w64-mingw32 ]; then
    export PKG_CONFIG_LIBDIR="" PKG_CONFIG_PATH=""
  else
    export PKG_CONFIG_LIBDIR=/usr/lib/$TARGET/pkgconfig:/usr/share/pkgconfig
  fi
}

# The version of Debian's source package that an installed package of the
# build machine comes from.
source_version() {
  local version
  version=$(dpkg-query -W -f='${source:Version}' "$1:$HOST_ARCH" 2>/dev/null ||
    dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null) || version=""
  [ -n "$version" ] || fail "$1 is not installed (scripts/bootstrap.sh installs it)"
  echo "$version"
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

# Sources that may stand in for a version whose source the package sources
# list but do not serve: "NAME VERSION SUBSTITUTE WHY". A substitute is the
# previous upload of the same package, fetched beside the listed one and
# taken only with a valid signature of a Debian developer (debian-keyring),
# and only where what it lacks does not touch the library as built here.
SUBSTITUTES=(
  "pcre2 10.42-1+deb12u2 10.42-1+deb12u1 its one change fixes the JIT's stack allocation, and this build has no JIT"
)

# Downloads and unpacks the signed substitute of NAME VERSION into DIR, next
# to where apt would have found VERSION; false when there is none.
fetch_substitute() {
  local name=$1 version=$2 dir=$3 entry listed substitute why
  for entry in "${SUBSTITUTES[@]}"; do
    read -r listed_name listed substitute why <<<"$entry"
    [ "$listed_name" = "$name" ] && [ "$listed" = "$version" ] && break
    substitute=""
  done
  [ -n "${substitute:-}" ] || return 1
  echo "deps: using $name $substitute instead ($why)" >&2
  local download=$CACHE/src/download-$name uris uri file
  rm -rf "$download" && mkdir -p "$download"
  # "'URI' FILE SIZE HASH" per file of the listed version.
  uris=$(apt-get "${APT_OPTS[@]}" -qq source --print-uris "$name=$version" | tr -d "'" |
    awk '{ print $1, $2 }')
  while read -r uri file; do
    [ -n "$uri" ] || continue
    file=${file//$version/$substitute}
    uri=${uri%/*}/$file
    /usr/lib/apt/apt-helper -qq download-file "$uri" "$download/$file" >&2 || {
      rm -rf "$download"
      return 1
    }
  done <<<"$uris"
  local dsc
  dsc=$(ls "$download"/*.dsc)
  # dpkg-source checks the signature against the Debian developers' keys
  # and every file against the checksums the signed description lists.
  local unpacked
  if ! unpacked=$(dpkg-source --require-valid-signature -x "$dsc" "$dir" 2>&1); then
    echo "$unpacked" | grep -v '^ ' | tail -n 5 >&2
    rm -rf "$download" "$dir"
    fail "the substitute source $name $substitute has no valid signature; not used"
  fi
  echo "$unpacked" | grep -i 'good signature' >&2 || true
  echo "$substitute" >"$dir/.substitute"
  rm -rf "$download"
  touch "$dir/.unpacked"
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
  if ! (cd "$download" && apt-get "${APT_OPTS[@]}" -qq source --download-only "$name=$version" >&2); then
    rm -rf "$download"
    fetch_substitute "$name" "$version" "$dir" && return 0
    fail "the source of $name $version is offered but could not be downloaded (above: apt-get's" \
      "words); try again later or once the package sources offer it"
  fi
  local dsc
  dsc=$(ls "$download"/*.dsc)
  dpkg-source --no-check -x "$dsc" "$dir" >&2
  rm -rf "$download"
  touch "$dir/.unpacked"
}

# --- the dependencies

# build NAME VERSION SOURCE_PACKAGE STEP
# Builds NAME at VERSION for the target once and prints NAME=PREFIX. STEP
# (a function) runs in an empty work directory with SRC (Debian's source
# package SOURCE_PACKAGE of VERSION, unpacked; none when SOURCE_PACKAGE is
# empty), PREFIX (the final place) and STAGE: it configures for PREFIX and
# installs under $STAGE$PREFIX (make install DESTDIR=$STAGE), so that the
# paths written into .pc and package files are the final ones.
build() {
  local name=$1 version=$2 package=$3 step=$4
  local key=$name-${version//[:\/]/_}-$TARGET
  PREFIX=$CACHE/$key
  if [ ! -f "$PREFIX/.done" ]; then
    SRC=""
    if [ -n "$package" ]; then
      SRC=$CACHE/src/$package-${version//[:\/]/_}
      fetch_source "$package" "$version" "$SRC"
    fi
    local work=$CACHE/build/$key
    STAGE=$work/stage
    rm -rf "$work" "$PREFIX.new"
    mkdir -p "$work/build" "$STAGE$PREFIX"
    echo "deps: building $name $version for $TARGET" >&2
    local start=$SECONDS
    (cd "$work/build" && "$step") || fail "the $name build failed (its logs are in $work/build)"
    mv "$STAGE$PREFIX" "$PREFIX.new"
    rm -rf "$PREFIX" && mv "$PREFIX.new" "$PREFIX"
    touch "$PREFIX/.done"
    rm -rf "$work"
    echo "deps: built $name for $TARGET in $((SECONDS - start)) s" >&2
  fi
  echo "$name=$PREFIX"
}

# Runs a build command with its output in LOG, showing the log's end when
# it fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    return 1
  }
}

# A CMake project of the source for the Windows target, with the project's
# own tool chain file; the dependency prefixes it may use are the arguments.
cmake_windows() {
  local prefixes
  prefixes=$(IFS=';'; echo "$*")
  logged configure.log cmake -S "$SRC" -B . -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/x86_64-w64-mingw32.cmake" \
    -DOLB_WINDOWS_DEPS="$prefixes" -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
    "${CMAKE_ARGS[@]}"
  logged build.log nice cmake --build . -j "$JOBS"
  DESTDIR=$STAGE logged install.log cmake --install .
}

# The prefix of another dependency of the same target, built first if needed.
prefix_of() {
  local line
  line=$("build_$1") || exit 1
  echo "${line#*=}"
}

# curl: the source package of the libcurl the development tree uses.
curl_step() {
  cross_tools
  local tls cflags=(-O2 -fPIE)
  if [ "$TARGET" = x86_64-w64-mingw32 ]; then
    # Schannel: Windows' own TLS and certificate store. UNICODE makes the
    # file names libcurl is given (the CA file) UTF-8, as every path of the
    # program is; its resolver threads are Windows threads.
    tls=(--with-schannel --without-openssl --without-winidn --disable-pthreads)
    cflags=(-O2 -DUNICODE -D_UNICODE)
  else
    # No openssl.cnf is read, so no configuration file can make OpenSSL
    # load an engine or provider module.
    tls=(--with-openssl --disable-openssl-auto-load-config)
  fi
  # Only what the program uses: HTTP and HTTPS, proxies from the
  # environment. The certificate bundle is chosen at run time by the program.
  logged configure.log nice "$SRC/configure" "${HOST_ARGS[@]}" CC="$CC" CFLAGS="${cflags[*]}" \
    --prefix="$PREFIX" --disable-shared --enable-static --with-pic "${tls[@]}" \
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
    --disable-dependency-tracking
  logged make.log nice make -j"$JOBS" -C lib
  logged install.log make -C lib install DESTDIR="$STAGE"
  logged install.log make -C include install DESTDIR="$STAGE"
  logged install.log make install-pkgconfigDATA DESTDIR="$STAGE"
}
build_curl() {
  build curl "$(source_version libcurl4-openssl-dev)" curl curl_step
}

# sqlite: the source package of the installed libsqlite3, compiled with
# the options of Debian's build (debian/rules and its configure options).
sqlite_step() {
  command -v tclsh >/dev/null || fail "tclsh is missing (scripts/bootstrap.sh installs tcl)"
  # The amalgamation (sqlite3.c) is generated on the build machine, by C
  # programs and Tcl scripts of the source; configuring it as Debian does
  # gives the options its configure adds (FTS4, FTS5, math functions).
  logged configure.log "$SRC/configure" --enable-threadsafe --enable-load-extension \
    --enable-json --enable-fts4 --enable-fts5 --disable-tcl --disable-readline
  logged amalgamation.log nice make -j"$JOBS" sqlite3.c
  local options
  options=$(sed -n 's/^OPT_FEATURE_FLAGS = //p' Makefile)
  options="$options $(grep -o -E -- '-DSQLITE_[A-Za-z0-9_]+(=[0-9]+)?' "$SRC/debian/rules" | tr '\n' ' ')"
  [[ $options == *SQLITE_ENABLE_COLUMN_METADATA* ]] ||
    fail "found no compile options in $SRC/debian/rules"
  echo "$options" >options.txt
  cross_tools
  # shellcheck disable=SC2086 # the options are words
  logged compile.log nice "$CC" -O2 -fno-strict-aliasing $options -c sqlite3.c -o sqlite3.o
  "$TARGET-ar" rcs libsqlite3.a sqlite3.o
  local version=${SQLITE_VERSION%%-*}
  mkdir -p "$STAGE$PREFIX/include" "$STAGE$PREFIX/lib/pkgconfig"
  cp sqlite3.h "$SRC/src/sqlite3ext.h" "$STAGE$PREFIX/include/"
  cp libsqlite3.a "$STAGE$PREFIX/lib/"
  cat >"$STAGE$PREFIX/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
}
build_sqlite() {
  SQLITE_VERSION=$(source_version libsqlite3-dev)
  build sqlite "$SQLITE_VERSION" sqlite3 sqlite_step
}

# sqlitecpp: static, over the SQLite above, with Debian's options (column
# metadata, which that SQLite has).
sqlitecpp_step() {
  CMAKE_ARGS=(-DSQLITECPP_INTERNAL_SQLITE=OFF -DSQLITECPP_RUN_CPPLINT=OFF
    -DSQLITECPP_RUN_CPPCHECK=OFF -DSQLITECPP_BUILD_TESTS=OFF -DSQLITECPP_BUILD_EXAMPLES=OFF)
  cmake_windows "$SQLITE_PREFIX"
}
build_sqlitecpp() {
  SQLITE_PREFIX=$(prefix_of sqlite)
  build sqlitecpp "$(source_version libsqlitecpp-dev)" sqlitecpp sqlitecpp_step
}

# pcre2: the 8-bit library with Unicode, as Debian builds it but without the
# JIT, which the program does not use.
pcre2_step() {
  cross_tools
  logged configure.log nice "$SRC/configure" "${HOST_ARGS[@]}" CC="$CC" CFLAGS=-O2 \
    --prefix="$PREFIX" --disable-shared --enable-static --enable-pcre2-8 \
    --disable-pcre2-16 --disable-pcre2-32 --enable-unicode --disable-jit \
    --disable-pcre2grep-libz --disable-pcre2grep-libbz2 --disable-pcre2test-libreadline \
    --disable-dependency-tracking
  logged make.log nice make -j"$JOBS" libpcre2-8.la
  logged install.log make install-libLTLIBRARIES install-includeHEADERS \
    install-nodist_includeHEADERS install-pkgconfigDATA DESTDIR="$STAGE"
}
build_pcre2() {
  build pcre2 "$(source_version libpcre2-dev)" pcre2 pcre2_step
}

# utf8proc: static; its .pc names the define a static library's users need.
utf8proc_step() {
  CMAKE_ARGS=()
  cmake_windows
  sed -i 's/-DUTF8PROC_EXPORTS/-DUTF8PROC_STATIC/' "$STAGE$PREFIX/lib/pkgconfig/libutf8proc.pc"
}
build_utf8proc() {
  build utf8proc "$(source_version libutf8proc-dev)" utf8proc utf8proc_step
}

# headers: the header-only libraries, copied from the installed packages
# (the files each package lists under /usr/include), with their CMake
# package files. Boost's own package files describe the build machine's
# layout; CMake's FindBoost finds the headers instead. Debian's fmt package
# files name its shared library, so the fmt here is header-only:
# fmt::fmt-header-only.
HEADER_PACKAGES=(nlohmann-json3-dev libcli11-dev libfmt-dev)
package_files() {
  dpkg -L "$1:$HOST_ARCH" 2>/dev/null || dpkg -L "$1"
}
headers_step() {
  local include=$STAGE$PREFIX/include package
  mkdir -p "$include" "$STAGE$PREFIX/share/cmake" "$STAGE$PREFIX/lib/cmake/fmt"
  cp -rL /usr/include/boost "$include/"
  for package in "${HEADER_PACKAGES[@]}"; do
    (cd /usr/include && package_files "$package" | sed -n 's|^/usr/include/||p' |
      while read -r file; do [ -f "$file" ] && echo "$file"; done |
      xargs cp --parents -L -t "$include/")
  done
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$STAGE$PREFIX/share/cmake/"
  local fmt_dir
  fmt_dir=$(package_files libfmt-dev | grep '/cmake/fmt/fmt-config-version.cmake$')
  cp "$fmt_dir" "$STAGE$PREFIX/lib/cmake/fmt/"
  cat >"$STAGE$PREFIX/lib/cmake/fmt/fmt-config.cmake" <<'CMAKE'
# fmt as a header-only library: fmt::fmt-header-only.
if(NOT TARGET fmt::fmt-header-only)
  get_filename_component(_fmt_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(fmt::fmt-header-only INTERFACE IMPORTED)
  set_target_properties(fmt::fmt-header-only PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS "FMT_HEADER_ONLY=1"
    INTERFACE_COMPILE_FEATURES "cxx_variadic_templates"
    INTERFACE_INCLUDE_DIRECTORIES "${_fmt_prefix}/include")
  unset(_fmt_prefix)
endif()
CMAKE
}
build_headers() {
  local boost version package
  boost=$(dpkg-query -S /usr/include/boost/version.hpp 2>/dev/null) ||
    fail "the Boost headers are not installed (scripts/bootstrap.sh installs libboost-dev)"
  version=$(source_version "${boost%%:*}")
  for package in "${HEADER_PACKAGES[@]}"; do
    version+=_$(source_version "$package")
  done
  build headers "$version" "" headers_step
}

for name in "${NAMES[@]}"; do
  "build_$name"
done
