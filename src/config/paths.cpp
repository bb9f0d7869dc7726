/*
 * Works out the program's directory tree and creates each directory before returning its path. The
 * base comes from the environment first, then from the user account. The data, cache and exports
 * directories are reached through the configuration directory, so asking for one creates that too.
 * Nothing is cached: each call reads the environment again.
 */
#include "config/paths.h"

#include <stdexcept>
#include <system_error>

#include "os/environment.h"

namespace olb::config {
namespace {

// The value of the environment variable `name` when it is set and not empty.
std::optional<std::string> setting(const char* name) {
    std::optional<std::string> value = os::environment_variable(name);
    // An empty HOME would otherwise give the relative path ".olb-runner", which depends on the
    // current directory.
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::filesystem::path base_dir() {
#ifdef _WIN32
    if (const auto appdata = setting("APPDATA")) {
        return os::path_from_utf8(*appdata);
    }
    if (const auto profile = setting("USERPROFILE")) {
        return os::path_from_utf8(*profile);
    }
#else
    if (const auto home = setting("HOME")) {
        return os::path_from_utf8(*home);
    }
#endif
    // Without it (a service, `env -i`), the home the user account names.
    if (auto home = os::account_home_directory()) {
        return *home;
    }
    throw std::runtime_error("Cannot find the home directory");
}

std::filesystem::path ensure_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A directory that already exists is no error here, so repeated calls succeed.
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
