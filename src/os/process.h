#pragma once
// The process itself: its id, whether another exists, its own executable,
// its arguments, and the settings every start makes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace olb::os {

using ProcessId = std::int64_t;

ProcessId process_id();

// True when a process with the id `pid` exists (or may: one this process
// may not signal counts as existing).
bool process_exists(ProcessId pid);

// The running executable's own path; nullopt when it cannot be told.
std::optional<std::filesystem::path> executable_path();

// Puts the file `replacement` (beside `executable`, complete) in the place
// of the executable `executable`, which may be running. POSIX renames it
// over the executable in one step. Windows lets a running executable be
// renamed but not replaced: it is renamed to `previous` first (an older one
// there is removed; the next start removes this one), and renamed back
// when the replacement cannot be put in its place. Either way the path
// holds the old or the new executable whole, and `replacement` is gone
// only on success.
std::error_code replace_executable(const std::filesystem::path& replacement,
                                   const std::filesystem::path& executable,
                                   const std::filesystem::path& previous);

// Made once by `main`, before anything else: a write over the file-size
// limit fails (EFBIG) instead of ending the process, the allocator gives
// large freed blocks back, and on Windows the console takes UTF-8.
void prepare_process();

// The command line's arguments as UTF-8 (on Windows from the wide command
// line, whatever the code page), the program's name first.
std::vector<std::string> arguments(int argc, char** argv);

}  // namespace olb::os
