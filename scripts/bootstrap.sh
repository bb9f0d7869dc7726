#!/usr/bin/env bash
# Installs the Debian packages and the pinned npm packages the build, the
# tests and the demo need. Idempotent: quick when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake make ninja-build lld pkg-config clang-format
  libcurl4-openssl-dev libboost-dev nlohmann-json3-dev libcli11-dev libfmt-dev
  libsqlite3-dev libsqlitecpp-dev sqlite3 libssl-dev libpcre2-dev libutf8proc-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev hyperfine wrk
  time  # GNU time: the benchmarks' peak memory (/usr/bin/time -v)
  chromium tmux ca-certificates openssl
  clang-14 libclang-rt-14-dev  # the fuzz targets: clang with libFuzzer and the sanitizers
  # The static release executables: libcurl's source (scripts/deps.sh), the
  # arm64 cross tool chain with the arm64 static archives, qemu to run it,
  # and debootstrap for the older system the tests run them in.
  dpkg-dev g++-aarch64-linux-gnu qemu-user-static debootstrap
  libssl-dev:arm64 libsqlite3-dev:arm64 libsqlitecpp-dev:arm64 libpcre2-dev:arm64
  libutf8proc-dev:arm64
  # The Windows executable: the MinGW-w64 tool chain with POSIX threads,
  # tclsh for SQLite's amalgamation (scripts/deps.sh) and Wine to run it.
  g++-mingw-w64-x86-64-posix tcl wine64 debian-keyring
)
# node and npm may come from another source than Debian; install only when absent.
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  # The arm64 packages install beside the native ones (multiarch).
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $SUDO dpkg --add-architecture arm64
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Pinned npm packages (Chart.js for the pages, playwright-core for browser tests).
if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
