#pragma once
// The program's directories, created (with parents) whenever asked for.
// The base is the home directory (on Windows `APPDATA` when set).
// Throws std::runtime_error when a directory cannot be created.
#include <filesystem>

namespace olb::config {

std::filesystem::path get_config_dir();   // <base>/.olb-runner
std::filesystem::path get_data_dir();     // <config>/data
std::filesystem::path get_cache_dir();    // <config>/cache
std::filesystem::path get_exports_dir();  // <config>/exports
std::filesystem::path get_config_path();  // <config>/config.json

}  // namespace olb::config
