/*
 * Turns a parsed JSON manifest into an UpdateInfo, giving up with nullopt at the first requirement
 * that fails. read_manifest checks the version first, then looks up the platform's entry, then
 * settles the download address, and fills the result only once all three hold. The member readers
 * above it turn missing or mistyped values into defaults instead of failing.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include "update/version_number.h"

namespace olb::update {
namespace {

// The text member `name`, or "" when it is missing or not text.
std::string text_member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A byte count: a non-negative integer, else 0.
std::uint64_t size_member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) {
        return 0;
    }
    // Unsigned values are read as such, because one above the signed 64-bit maximum would not
    // survive the signed read below. That read is left for negative numbers and for integers
    // stored as signed: -5 gives 0.
    if (it->is_number_unsigned()) {
        return it->get<std::uint64_t>();
    }
    const auto value = it->get<std::int64_t>();
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

}  // namespace

std::string resolve_filename(std::string_view address, std::string_view filename) {
    // The path starts at the first "/" after "scheme://host".
    const auto scheme = address.find("://");
    const auto host_start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const auto path_start = address.find('/', host_start);
    std::string_view directory = address;
    if (path_start != std::string_view::npos) {
        directory = address.substr(0, address.rfind('/'));
    }
    return std::string(directory) + "/" + std::string(filename);
}

std::optional<UpdateInfo> read_manifest(const nlohmann::json& manifest,
                                        std::string_view check_address,
                                        std::string_view current_version,
                                        std::string_view platform_key) {
    if (!manifest.is_object() || manifest.empty()) {
        return std::nullopt;
    }
    // A manifest without a version keeps this default, which is not newer than a current version
    // such as "0.1.5", so the check below ends in nullopt.
    std::string version = "0.0.0";
    if (const auto it = manifest.find("version"); it != manifest.end()) {
        if (!it->is_string()) {
            return std::nullopt;
        }
        version = it->get<std::string>();
    }
    if (!is_newer_version(version, current_version)) {
        return std::nullopt;
    }

    const auto downloads = manifest.find("downloads");
    if (downloads == manifest.end() || !downloads->is_object()) {
        return std::nullopt;
    }
    const auto entry = downloads->find(std::string(platform_key));
    if (entry == downloads->end() || !entry->is_object() || entry->empty()) {
        return std::nullopt;
    }

    std::string url = text_member(*entry, "url");
    // An empty or non-text url counts as missing, so filename gets its turn before the entry is
    // rejected.
    if (url.empty()) {
        const std::string filename = text_member(*entry, "filename");
        if (filename.empty()) {
            return std::nullopt;
        }
        url = resolve_filename(check_address, filename);
    }

    UpdateInfo info;
    info.current_version = std::string(current_version);
    info.latest_version = std::move(version);
    info.download_url = std::move(url);
    // Neither sha256 nor size is required here: an entry without them is still offered, with empty
    // text and 0.
    info.sha256 = text_member(*entry, "sha256");
    info.size = size_member(*entry, "size");
    info.release_notes = text_member(manifest, "release_notes");
    return info;
}

}  // namespace olb::update
