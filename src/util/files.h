#pragma once
// File helpers. All throw std::runtime_error with a message naming the path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace olb::util {

// The whole file as bytes; nullopt when it does not exist or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Writes `content` to a temporary file beside `path` (created with `mode`),
// flushes it and renames it over `path`, so readers see the old or the new
// content, never a part. An existing file gets `mode` as well.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       unsigned mode = 0644);

// Writes `content` to `path` directly (created with `mode` if missing).
void write_file(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);

}  // namespace olb::util
