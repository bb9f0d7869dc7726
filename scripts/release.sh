#!/usr/bin/env bash
# Builds the distributed executable and what the update service publishes
# with it (what `make release` runs):
#
#   scripts/release.sh [--base-url URL] [--notes FILE] [--dist DIR]
#
#   DIR/olb-runner-linux-x64            standalone, fully static (the C
#   DIR/olb-runner-linux-arm64          library too), stripped
#   DIR/olb-runner-windows-x64.exe      standalone, static: imports only
#                                       Windows' own DLLs, stripped
#   DIR/olb-runner-<key>[.exe].sha256   the digest of each, in
#                                       `sha256sum -c` form
#   DIR/manifest.json                   the update manifest naming all three
#
# --base-url  the address of the directory the executable is published in;
#             the manifest's entry then carries the executable's full `url`.
#             Without it the entry has only the file name, which the program
#             resolves against the directory of its update-check address.
# --notes     a text file whose content becomes `release_notes` (empty
#             without it).
# --dist      the output directory (default dist).
#
# The build trees are build-release, build-release-arm64 and build-windows
# (BUILD_DIR, ARM64_BUILD_DIR and WINDOWS_BUILD_DIR in the environment
# override them). libcurl for each
# target comes from scripts/deps.sh, built once into its cache.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-release}
DIST_DIR=dist
BASE_URL=""
NOTES_FILE=""

fail() {
  echo "release: $*" >&2
  exit 1
}

usage_error() {
  echo "release: $*" >&2
  echo "usage: scripts/release.sh [--base-url URL] [--notes FILE] [--dist DIR]" >&2
  exit 2
}

while (($#)); do
  case $1 in
    --base-url | --notes | --dist)
      (($# >= 2)) || usage_error "$1 needs a value"
      case $1 in
        --base-url) BASE_URL=$2 ;;
        --notes) NOTES_FILE=$2 ;;
        --dist) DIST_DIR=$2 ;;
      esac
      shift 2
      ;;
    *) usage_error "unknown argument '$1'" ;;
  esac
done

# Check the inputs before the long build.
if [ -n "$BASE_URL" ] && ! [[ "$BASE_URL" =~ ^https?://[^/?#[:space:]]+(/[^?#[:space:]]*)?$ ]]; then
  fail "--base-url must be the http:// or https:// address of a directory, not '$BASE_URL'"
fi
if [ -n "$NOTES_FILE" ] && ! { [ -f "$NOTES_FILE" ] && [ -r "$NOTES_FILE" ]; }; then
  fail "cannot read the release notes file '$NOTES_FILE'"
fi
[ -n "$DIST_DIR" ] || usage_error "--dist needs a directory"

# The executables are built on Linux x86-64: natively for linux-x64, with
# Debian's aarch64 cross tool chain for linux-arm64.
if [ "$(uname -s)" != Linux ] || [ "$(uname -m)" != x86_64 ]; then
  fail "the release executables are built on Linux x86-64 only (this is $(uname -s) $(uname -m))"
fi

# libcurl for each target, built once into the dependency cache.
deps_prefix() {
  local line
  line=$(scripts/deps.sh "$1" curl) || fail "the dependencies for $1 could not be built"
  echo "${line#curl=}"
}

# The linux-x64 executable is the tree's olb-runner-dist: its own objects,
# linked fully static. A tree made here is a unity build without the tests;
# `make test` points BUILD_DIR at its Release tree, whose objects are
# already compiled, and only the link is added.
X64_CURL=$(deps_prefix x86_64-linux-gnu)
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLB_BUILD_TESTS=OFF \
    -DCMAKE_UNITY_BUILD=ON -DOLB_CURL_PREFIX="$X64_CURL" >/dev/null
elif [ "$(sed -n 's/^OLB_CURL_PREFIX:PATH=//p' "$BUILD_DIR/CMakeCache.txt")" != "$X64_CURL" ]; then
  cmake -S . -B "$BUILD_DIR" -DOLB_CURL_PREFIX="$X64_CURL" >/dev/null
fi
nice cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target olb-runner-dist

# The linux-arm64 executable comes from a tree of its own, cross-compiled,
# which builds nothing but that executable (ARM64_BUILD_DIR, default
# build-release-arm64; `make release` and `make test` share it).
ARM64_BUILD_DIR=${ARM64_BUILD_DIR:-build-release-arm64}
ARM64_CURL=$(deps_prefix aarch64-linux-gnu)
if [ ! -f "$ARM64_BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$ARM64_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLB_BUILD_TESTS=OFF \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DOLB_CURL_PREFIX="$ARM64_CURL" >/dev/null
fi
nice cmake --build "$ARM64_BUILD_DIR" -j "${JOBS:-$(nproc)}" --target olb-runner-dist

# The windows-x64 executable is the Windows tree's standalone one
# (scripts/windows_tree.sh; `make test` shares the tree).
WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
scripts/windows_tree.sh "$WINDOWS_BUILD_DIR" olb-runner-standalone

# The DLLs a Windows executable may import: Windows' own, present on every
# installation; anything else (the MinGW runtime, a library's DLL) would
# have to be shipped beside it.
WINDOWS_SYSTEM_DLLS=(kernel32 advapi32 ws2_32 crypt32 bcrypt shell32 user32 msvcrt ucrtbase
  secur32 ncrypt mswsock iphlpapi ole32)
check_windows_imports() {
  local dll allowed=" ${WINDOWS_SYSTEM_DLLS[*]} "
  for dll in $(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    dll=${dll,,}
    [[ "$allowed" == *" ${dll%.dll} "* ]] ||
      fail "$(basename "$1") imports $dll, which is not part of Windows"
  done
}

mkdir -p "$DIST_DIR"
# Everything is written beside the final names and renamed at the end, so
# an interrupted run never leaves a manifest that describes other executables.
MANIFEST_ARGS=()
NEW_FILES=()
stage() {
  local key=$1 built=$2 strip_tool=$3 suffix=${4:-}
  local name=olb-runner-$key$suffix
  "$strip_tool" --strip-all -o "$DIST_DIR/$name.new" "$built"
  chmod 0755 "$DIST_DIR/$name.new"
  if [ -n "$suffix" ]; then
    check_windows_imports "$DIST_DIR/$name.new"
  elif readelf -d "$DIST_DIR/$name.new" | grep -q '(NEEDED)'; then
    fail "$name needs shared libraries: $(readelf -d "$DIST_DIR/$name.new" | grep '(NEEDED)')"
  fi
  local digest size
  digest=$(sha256sum "$DIST_DIR/$name.new")
  digest=${digest%% *}
  size=$(stat -c %s "$DIST_DIR/$name.new")
  echo "$digest  $name" >"$DIST_DIR/$name.sha256.new"
  MANIFEST_ARGS+=(--key "$key" --filename "$name" --sha256 "$digest" --size "$size")
  NEW_FILES+=("$name" "$name.sha256")
}
stage linux-x64 "$BUILD_DIR/olb-runner-dist" strip
stage linux-arm64 "$ARM64_BUILD_DIR/olb-runner-dist" aarch64-linux-gnu-strip
stage windows-x64 "$WINDOWS_BUILD_DIR/tests/windows/olb-runner-standalone.exe" \
  x86_64-w64-mingw32-strip .exe

VERSION_LINE=$("$DIST_DIR/olb-runner-linux-x64.new" --version)
VERSION=${VERSION_LINE#olb-runner }
[[ "$VERSION" =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "unexpected version output '$VERSION_LINE'"

node scripts/lib/release_manifest.mjs --version "$VERSION" --notes "$NOTES_FILE" \
  --base-url "$BASE_URL" "${MANIFEST_ARGS[@]}" >"$DIST_DIR/manifest.json.new"
NEW_FILES+=(manifest.json)
for file in "${NEW_FILES[@]}"; do
  mv -f "$DIST_DIR/$file.new" "$DIST_DIR/$file"
done

echo "release: olb-runner-linux-x64, olb-runner-linux-arm64 and olb-runner-windows-x64.exe" \
  "$VERSION written to $DIST_DIR/ (static: nothing to install)"
