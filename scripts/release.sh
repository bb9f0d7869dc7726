#!/usr/bin/env bash
# Builds the distributed executable and what the update service publishes
# with it (what `make release` runs):
#
#   scripts/release.sh [--base-url URL] [--notes FILE] [--dist DIR]
#
#   DIR/olb-runner-linux-x64          standalone, statically linked but for
#                                     the C library, libcurl and libcrypto;
#                                     stripped
#   DIR/olb-runner-linux-x64.sha256   its digest, in `sha256sum -c` form
#   DIR/manifest.json                 the update manifest for this build
#
# --base-url  the address of the directory the executable is published in;
#             the manifest's entry then carries the executable's full `url`.
#             Without it the entry has only the file name, which the program
#             resolves against the directory of its update-check address.
# --notes     a text file whose content becomes `release_notes` (empty
#             without it).
# --dist      the output directory (default dist).
#
# The build tree is build-release (BUILD_DIR in the environment overrides it).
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

# The manifest key names the system the executable runs on; this build makes
# an executable for the machine it runs on.
if [ "$(uname -s)" != Linux ] || [ "$(uname -m)" != x86_64 ]; then
  fail "the release executable is built on Linux x86-64 only (this is $(uname -s) $(uname -m))"
fi
PLATFORM_KEY=linux-x64
EXE_NAME=olb-runner-$PLATFORM_KEY

# The executable is the tree's olb-runner-dist: its own objects, statically
# linked. A tree made here is a unity build without the tests; `make test`
# points BUILD_DIR at its Release tree, whose objects are already compiled.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLB_BUILD_TESTS=OFF \
    -DCMAKE_UNITY_BUILD=ON
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target olb-runner-dist

mkdir -p "$DIST_DIR"
# Written beside the final names and renamed at the end, so an interrupted
# run never leaves a manifest that describes another executable.
strip --strip-all -o "$DIST_DIR/$EXE_NAME.new" "$BUILD_DIR/olb-runner-dist"
chmod 0755 "$DIST_DIR/$EXE_NAME.new"

VERSION_LINE=$("$DIST_DIR/$EXE_NAME.new" --version)
VERSION=${VERSION_LINE#olb-runner }
[[ "$VERSION" =~ ^[0-9]+(\.[0-9]+)*$ ]] || fail "unexpected version output '$VERSION_LINE'"

DIGEST=$(sha256sum "$DIST_DIR/$EXE_NAME.new")
DIGEST=${DIGEST%% *}
SIZE=$(stat -c %s "$DIST_DIR/$EXE_NAME.new")
echo "$DIGEST  $EXE_NAME" >"$DIST_DIR/$EXE_NAME.sha256.new"
node scripts/lib/release_manifest.mjs --version "$VERSION" --key "$PLATFORM_KEY" \
  --filename "$EXE_NAME" --sha256 "$DIGEST" --size "$SIZE" --notes "$NOTES_FILE" \
  --base-url "$BASE_URL" >"$DIST_DIR/manifest.json.new"

mv -f "$DIST_DIR/$EXE_NAME.new" "$DIST_DIR/$EXE_NAME"
mv -f "$DIST_DIR/$EXE_NAME.sha256.new" "$DIST_DIR/$EXE_NAME.sha256"
mv -f "$DIST_DIR/manifest.json.new" "$DIST_DIR/manifest.json"

# The newest C library symbol version the executable asks for: the target
# machine's glibc must be at least this one.
GLIBC_NEEDED=$(objdump -T "$DIST_DIR/$EXE_NAME" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
echo "release: $EXE_NAME $VERSION written to $DIST_DIR/ (needs ${GLIBC_NEEDED/_/ } or newer," \
  "libcurl 4 and OpenSSL 3)"
