#pragma once
// The run dialogue's version list: a blocking fetch that never fails.
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "net/http_client.h"
#include "platform/documents.h"

namespace olb::menu {

struct FetchedVersions {
    std::vector<platform::VersionEntry> versions;  // empty on failure
    std::optional<std::string> error;              // absent on success
};

// The platform's versions list (drafts too when `include_drafts`). Without
// a Platform API key: no request and the error "Platform API key not
// configured". A platform error gives its message; any other failure
// "Unexpected error: {text}". Only util::Interrupted (Ctrl+C) is thrown.
// `timeouts` is for tests; the platform client's own apply otherwise.
FetchedVersions fetch_versions_sync(const config::Config& config, bool include_drafts = false,
                                    std::optional<net::Timeouts> timeouts = std::nullopt);

}  // namespace olb::menu
