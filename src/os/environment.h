#pragma once
// The environment and the user's home, as UTF-8.
#include <filesystem>
#include <optional>
#include <string>

namespace olb::os {

// The value of the environment variable `name`; nullopt when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// A path from UTF-8 text (the command line, the environment, a setting):
// on Windows, whose narrow paths are in the code page, through UTF-16.
std::filesystem::path path_from_utf8(const std::string& text);

// The home directory the user account names (the password database on
// POSIX, the profile directory on Windows), for when the environment names
// none; nullopt when there is none.
std::optional<std::filesystem::path> account_home_directory();

// The system and the processor as the platform names them: ("linux",
// "x86_64"), ("darwin", "arm64"), ("windows", "x86_64").
struct SystemName {
    std::string system;
    std::string machine;
};
SystemName system_name();

}  // namespace olb::os
