#pragma once
// The update manifest that the update service publishes, and the update it
// offers to this program:
//   {"version": "0.2.0", "release_notes": "...",
//    "downloads": {"linux-x64": {"url" | "filename", "sha256", "size"}}}
// Only these members are read; missing ones take their defaults (version
// "0.0.0", texts empty, size 0). Nothing here throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace olb::update {

struct UpdateInfo {
    std::string current_version;
    std::string latest_version;
    std::string download_url;
    std::string sha256;      // hexadecimal as published, empty when missing
    std::uint64_t size = 0;  // bytes, 0 when not published
    std::string release_notes;
};

// The update that `manifest` offers to a program at `current_version` on
// `platform_key`; nullopt when the manifest is not a non-empty object, its
// version is not text or not newer, or it has no usable entry for the key.
// The entry's `url` is the download address; without one, its `filename`
// is resolved against the directory of `check_address`, the first address
// the check asks.
std::optional<UpdateInfo> read_manifest(const nlohmann::json& manifest,
                                        std::string_view check_address,
                                        std::string_view current_version,
                                        std::string_view platform_key);

// `address` without its last path segment, then "/" and `filename`:
// "https://h/api/runner/latest" and "f" give "https://h/api/runner/f".
std::string resolve_filename(std::string_view address, std::string_view filename);

}  // namespace olb::update
