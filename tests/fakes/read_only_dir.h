#pragma once
// A directory the program may read but not write, as a read-only mount or
// a directory of another user gives it. For an ordinary user the permission
// bits do it; root ignores them, so for root the directory is bind-mounted
// read-only in a private mount namespace (needs the right to make one:
// `read_only_dirs_available` says whether this machine gives it).
#include <filesystem>
#include <string>
#include <vector>

namespace olb::fakes {

bool read_only_dirs_available();

// Makes `dir` read-only for the calling process and its children. For root
// the calling process must be single-threaded (a child made by fork, such as
// a death test's). For anyone else the directory's mode changes for every
// process: call `make_writable` when done. Returns false when that fails.
bool make_read_only_here(const std::filesystem::path& dir);

// Undoes what `make_read_only_here` did to the directory's mode, if anything.
void make_writable(const std::filesystem::path& dir);

// The program and arguments that run `program args` with `dir` read-only
// (through /bin/sh; for root inside `unshare`), for run_process. The
// directory and everything in it is read-only; it is writable again
// afterwards. Inside `unshare` the program is told OLB_WINE_OWN_SERVER=1:
// a Windows program's files are opened by its wineserver, which must then
// run in that mount namespace too (tests/windows/write_launcher.sh).
std::vector<std::string> read_only_command(const std::filesystem::path& dir,
                                           const std::string& program,
                                           const std::vector<std::string>& args);

}  // namespace olb::fakes
