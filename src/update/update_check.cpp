#include "update/update_check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

#include "net/http_client.h"
#include "update/platform_key.h"
#include "update/standalone.h"
#include "util/endpoints.h"
#include "util/interrupt.h"
#include "util/json_read.h"
#include "util/version.h"

namespace olb::update {
namespace {

constexpr std::chrono::seconds CHECK_TIMEOUT{10};
// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::size_t MAX_MANIFEST_BYTES = 1u << 20;

// "scheme://host:port" of an address: what decides whether two addresses
// reach the same server.
std::string_view site_of(std::string_view address) {
    const auto scheme = address.find("://");
    const auto host_start = scheme == std::string_view::npos ? 0 : scheme + 3;
    return address.substr(0, address.find_first_of("/?#", host_start));
}

// The manifest at `address`, or nullopt for any answer that is not a 2xx
// JSON document (util/json_read.h). Network failures are thrown.
std::optional<nlohmann::json> fetch_manifest(const std::string& address) {
    net::ClientOptions options;
    options.base_url = address;
    options.timeouts = net::Timeouts::all(CHECK_TIMEOUT);
    options.follow_redirects = false;
    options.max_body_bytes = MAX_MANIFEST_BYTES;
    net::HttpClient client(std::move(options));
    const net::Response response = client.get("");
    if (response.status < 200 || response.status > 299) {
        return std::nullopt;
    }
    // A body the JSON reader refuses (nested too deep included) is not a manifest.
    return util::try_read_json<nlohmann::json>(response.body);
}

}  // namespace

std::optional<UpdateInfo> find_update(const std::vector<std::string>& addresses,
                                      std::string_view current_version,
                                      std::string_view platform_key) {
    std::vector<std::string_view> unreachable_sites;
    for (const auto& address : addresses) {
        const std::string_view site = site_of(address);
        if (std::find(unreachable_sites.begin(), unreachable_sites.end(), site) !=
            unreachable_sites.end()) {
            continue;
        }
        std::optional<nlohmann::json> manifest;
        try {
            manifest = fetch_manifest(address);
        } catch (const net::ConnectError&) {
            unreachable_sites.push_back(site);
            continue;
        } catch (const net::TransportError&) {
            continue;
        }
        if (manifest) {
            return read_manifest(*manifest, addresses.front(), current_version, platform_key);
        }
    }
    return std::nullopt;
}

std::optional<UpdateInfo> check_for_updates(const std::optional<std::string>& update_url) {
    if (!is_standalone()) {
        return std::nullopt;
    }
    std::vector<std::string> addresses;
    if (update_url) {
        addresses.push_back(*update_url);
    } else {
        addresses.emplace_back(util::DEFAULT_UPDATE_URL);
        addresses.emplace_back(util::FALLBACK_MANIFEST_URL);
    }
    return find_update(addresses, util::PROGRAM_VERSION, get_platform_key());
}

std::optional<UpdateInfo> check_for_updates_sync(const std::optional<std::string>& update_url) {
    try {
        return check_for_updates(update_url);
    } catch (const util::Interrupted&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace olb::update
