#pragma once
// Putting a downloaded executable in place of the running one, and the
// clean-up of what an update on Windows leaves behind. Nothing here throws.
#include <filesystem>
#include <optional>

namespace olb::update {

// The path of the running executable file; nullopt in a development build
// or when the system does not tell.
std::optional<std::filesystem::path> get_executable_path();

// Installs `new_executable` (a downloaded file) at the running executable's
// path with `install_executable`; false in a development build, where the
// downloaded file is removed and nothing else is touched.
bool apply_update(const std::filesystem::path& new_executable);

// Puts `new_executable` at `target` and removes `new_executable`; true on
// success. The result has the downloaded file's permission bits plus
// execute for everyone (0711 for a file made by the download) and its
// times. On POSIX the file is written beside `target` and renamed over it,
// so `target` is at every moment the old or the complete new executable;
// on Windows the running file is renamed to its previous-executable path
// first and put back when the copy fails. On failure `target` is
// unchanged, and `new_executable` is removed all the same.
bool install_executable(const std::filesystem::path& new_executable,
                        const std::filesystem::path& target);

// Where Windows keeps the replaced executable: the path with its extension
// replaced by ".old" (added when it has none).
std::filesystem::path previous_executable_path(const std::filesystem::path& executable);

// Removes the previous executable an update left behind; does something
// only on Windows in the standalone executable. Failures are ignored.
void cleanup_old_executable();

}  // namespace olb::update
