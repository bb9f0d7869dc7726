#pragma once
// The verified download of a new executable into a temporary file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace olb::update {

// Called after each block written to the file: the bytes received so far
// and the size the server announced ("content-length"), or 0 without one.
using ProgressCallback = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

// The file's SHA-256 as 64 lower-case hexadecimal digits, read in blocks of
// 8192 bytes. Throws std::runtime_error when the file cannot be read.
std::string calculate_sha256(const std::filesystem::path& path);

// Downloads `download_url` into a new file named "olb-runner-update-…",
// created exclusively and readable and writable by its owner only, in
// `temp_dir` (the system's temporary directory when empty). Redirects are
// followed; each network phase may take 300 seconds. The body is written in
// blocks of up to 8192 bytes, with `progress` called after each. Answers
// the file's path when its SHA-256 equals `expected_sha256` (either case);
// an empty expected digest never matches. A mismatch answers nullopt.
// Throws net::TransportError, std::runtime_error (an error status, a file
// that cannot be written) and util::Interrupted. Whenever the path is not
// answered, the file is gone.
std::optional<std::filesystem::path> download_update(std::string_view download_url,
                                                     std::string_view expected_sha256,
                                                     const ProgressCallback& progress = {},
                                                     const std::filesystem::path& temp_dir = {});

// download_update where any failure gives nullopt. Throws only
// util::Interrupted.
std::optional<std::filesystem::path> download_update_sync(
    std::string_view download_url, std::string_view expected_sha256,
    const ProgressCallback& progress = {}, const std::filesystem::path& temp_dir = {});

}  // namespace olb::update
