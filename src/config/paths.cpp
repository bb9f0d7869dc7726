#include "config/paths.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace olb::config {
namespace {

std::filesystem::path base_dir() {
#ifdef _WIN32
    if (const char* appdata = std::getenv("APPDATA"); appdata != nullptr && *appdata != '\0') {
        return appdata;
    }
    if (const char* profile = std::getenv("USERPROFILE"); profile != nullptr && *profile != '\0') {
        return profile;
    }
#else
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    // Without HOME (a service, `env -i`), the password database's entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return found->pw_dir;
    }
#endif
    throw std::runtime_error("Cannot find the home directory");
}

std::filesystem::path ensure_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        throw std::runtime_error("Cannot create directory " + dir.string() + ": " + ec.message());
    }
    return dir;
}

}  // namespace

std::filesystem::path get_config_dir() {
    return ensure_dir(base_dir() / ".olb-runner");
}
std::filesystem::path get_data_dir() {
    return ensure_dir(get_config_dir() / "data");
}
std::filesystem::path get_cache_dir() {
    return ensure_dir(get_config_dir() / "cache");
}
std::filesystem::path get_exports_dir() {
    return ensure_dir(get_config_dir() / "exports");
}
std::filesystem::path get_config_path() {
    return get_config_dir() / "config.json";
}

}  // namespace olb::config
