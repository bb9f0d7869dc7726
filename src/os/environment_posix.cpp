/*
 * Answers from the C library's environment, the password database and uname.
 */
#if !defined(_WIN32)
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "os/environment.h"

namespace olb::os {

std::optional<std::string> environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    // Copied because a later setenv may invalidate the pointer. A variable set to nothing gives
    // empty text, not nullopt.
    return std::string(value);
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(text);
}

std::optional<std::filesystem::path> account_home_directory() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found null when the user has no entry. The strings of entry lie in
    // buffer, so the path must be built before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

SystemName system_name() {
    utsname names{};
    if (::uname(&names) != 0) {
        return {"unknown", "unknown"};
    }
    return {names.sysname, names.machine};
}

}  // namespace olb::os
#endif
