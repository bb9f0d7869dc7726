#pragma once
// SHA-256 digests as 64 lower-case hexadecimal digits.
// `sha256_file` throws std::runtime_error when the file cannot be read.
#include <filesystem>
#include <string>
#include <string_view>

namespace olb::util {

std::string sha256_hex(std::string_view data);
std::string sha256_file(const std::filesystem::path& path);

}  // namespace olb::util
