# Cross-compiles for Linux on arm64 with Debian's aarch64 tool chain
# (g++-aarch64-linux-gnu). Libraries and headers are Debian's multiarch
# arm64 packages (scripts/bootstrap.sh installs them), found under
# /usr/lib/aarch64-linux-gnu and /usr/include/aarch64-linux-gnu, which the
# cross compiler searches; header-only libraries come from /usr/include.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The target's pkg-config files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# fmt is used header-only; its package files exist for the build machine only.
set(fmt_DIR /usr/lib/x86_64-linux-gnu/cmake/fmt CACHE PATH "")
