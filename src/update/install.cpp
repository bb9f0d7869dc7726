#include "update/install.h"

#include <random>
#include <string>
#include <system_error>

#include "os/file.h"
#include "os/process.h"
#include "update/standalone.h"

namespace olb::update {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Copies all of `from` to `to`; false when a read or a write failed.
bool copy_all(os::File& from, os::File& to) {
    char block[65536];
    while (true) {
        std::error_code error;
        const std::optional<std::size_t> count = from.read(block, sizeof block, error);
        if (!count) {
            return false;
        }
        if (*count == 0) {
            return true;
        }
        if (to.write_all(std::string_view(block, *count))) {
            return false;
        }
    }
}

// A copy of `source` (content, permission bits plus execute for everyone,
// times) made beside `target` under a new name; nullopt when it could not be
// made whole.
std::optional<fs::path> copy_beside(const fs::path& source, const fs::path& target) {
    std::error_code error;
    os::File in = os::File::open_for_reading(source, error);
    const os::FileStatus status = os::file_status(source);
    if (!in.is_open() || status.kind != os::FileKind::Regular) {
        return std::nullopt;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path temporary = target;
        temporary += ".new-" + std::to_string(random() % 1000000);
        error.clear();
        os::File out = os::File::create_new(temporary, 0600, error);
        if (!out.is_open()) {
            if (error == std::errc::file_exists) {
                continue;
            }
            return std::nullopt;
        }
        const bool written = copy_all(in, out) &&
                             !out.set_permissions((status.permissions & 07777u) | 0111u) &&
                             !out.copy_times_from(source) && !out.sync();
        if (out.close() || !written) {
            remove_quietly(temporary);
            return std::nullopt;
        }
        return temporary;
    }
    return std::nullopt;
}

// Puts a copy of `source` at `target`: the copy is made whole beside it
// first, then put in its place (os::replace_executable; on Windows the old
// one is kept at its ".old" name until the next start).
bool replace_file(const fs::path& source, const fs::path& target) {
    const std::optional<fs::path> copy = copy_beside(source, target);
    if (!copy) {
        return false;
    }
    if (os::replace_executable(*copy, target, previous_executable_path(target))) {
        remove_quietly(*copy);
        return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> get_executable_path() {
    if (!is_standalone()) {
        return std::nullopt;
    }
    return os::executable_path();
}

bool install_executable(const fs::path& new_executable, const fs::path& target) {
    const bool installed = replace_file(new_executable, target);
    remove_quietly(new_executable);
    return installed;
}

bool apply_update(const fs::path& new_executable) {
    const auto executable = get_executable_path();
    if (!executable) {
        remove_quietly(new_executable);
        return false;
    }
    return install_executable(new_executable, *executable);
}

fs::path previous_executable_path(const fs::path& executable) {
    fs::path previous = executable;
    previous.replace_extension(".old");
    return previous;
}

void cleanup_old_executable() {
#ifdef _WIN32
    if (!is_standalone()) {
        return;
    }
    if (const auto executable = get_executable_path()) {
        remove_quietly(previous_executable_path(*executable));
    }
#endif
}

}  // namespace olb::update
