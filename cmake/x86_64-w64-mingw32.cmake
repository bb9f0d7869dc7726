# Cross-compiles for Windows on x86-64 with Debian's MinGW-w64 tool chain
# (g++-mingw-w64-x86-64-posix: the compilers with POSIX threads, which
# std::thread and std::mutex need). Every library comes from
# scripts/deps.sh, built for this target into its cache:
#
#   prefixes=$(scripts/deps.sh x86_64-w64-mingw32 | cut -d= -f2- | paste -sd';')
#   cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
#     -DOLB_WINDOWS_DEPS="$prefixes"
#
# OLB_WINDOWS_DEPS  the dependency prefixes (the PREFIX of each NAME=PREFIX
#                   line deps.sh prints), separated by ';'. They are the
#                   only places find_package, find_library, find_path and
#                   pkg-config look: the build machine's /usr/include and
#                   /usr/lib would bring glibc's headers and Linux archives.
#
# What the prefixes offer, and what their users add:
#   curl       libcurl.a over Schannel, with UTF-8 file names (the CA file);
#              define CURL_STATICLIB, link ws2_32 crypt32 bcrypt advapi32
#              after it (libcurl.pc says so too). Schannel itself is loaded
#              at run time from the system.
#   sqlite     libsqlite3.a, found by FindSQLite3 (SQLite::SQLite3)
#   sqlitecpp  libSQLiteCpp.a with its package files (find_package(SQLiteCpp),
#              SQLiteCpp links SQLite::SQLite3)
#   pcre2      libpcre2-8.a; define PCRE2_STATIC (libpcre2-8.pc does)
#   utf8proc   libutf8proc.a; define UTF8PROC_STATIC (libutf8proc.pc does)
#   headers    Boost (FindBoost: Boost::boost), nlohmann/json, CLI11 and fmt
#              with their package files; fmt is fmt::fmt-header-only only.
#              Boost.Asio wants _WIN32_WINNT (0x0A00: Windows 10) and links
#              ws2_32 and mswsock.
# Archives go before the system libraries that they use: SQLiteCpp before
# sqlite3; curl, pcre2-8 and utf8proc in any order; then ws2_32 mswsock
# crypt32 bcrypt advapi32 (and shell32 user32 where the program calls them).
#
# The executable is static (-static -static-libgcc -static-libstdc++): it
# imports system DLLs only, so a bare Windows runs it without the MinGW
# runtime DLLs beside it. To check it, and to run it under Wine in a prefix
# of one's own (made on the first start, which takes some seconds):
#
#   x86_64-w64-mingw32-objdump -p build-windows/olb-runner.exe | grep 'DLL Name'
#   WINEDEBUG=-all WINEPREFIX=/tmp/olb-wine /usr/lib/wine/wine64 \
#     build-windows/olb-runner.exe --version
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# try_compile() projects read this file again: hand them the prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OLB_WINDOWS_DEPS)
set(OLB_WINDOWS_DEPS "" CACHE STRING "The dependency prefixes scripts/deps.sh built for x86_64-w64-mingw32")

# Headers, libraries and package files from the dependency prefixes only;
# programs (pkg-config, tclsh) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${OLB_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Boost's own package files describe the build machine's layout; its
# headers are found by CMake's FindBoost module instead.
set(Boost_NO_BOOST_CMAKE ON)

# pkg-config reads the prefixes' .pc files and nothing else.
set(_olb_pkg_config_dirs "")
foreach(_olb_prefix IN LISTS OLB_WINDOWS_DEPS)
  list(APPEND _olb_pkg_config_dirs ${_olb_prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" _olb_pkg_config_dirs "${_olb_pkg_config_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_olb_pkg_config_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
unset(_olb_pkg_config_dirs)
unset(_olb_prefix)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
