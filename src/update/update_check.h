#pragma once
// The update check: asks the update service for the newest published
// version and tells whether it is newer than this program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/manifest.h"

namespace olb::update {

// Asks `addresses` in order for the manifest: one GET each, 10 seconds for
// each network phase, redirects not followed, no API key. The first answer
// with a 2xx status and a JSON body is the manifest (read with
// `read_manifest`, file names resolving against the first address); any
// other answer or a network failure moves on to the next address. After a
// failed connection the later addresses on the same site are skipped, since
// they would fail the same way. Throws util::Interrupted on Ctrl+C;
// network failures are not thrown.
std::optional<UpdateInfo> find_update(const std::vector<std::string>& addresses,
                                      std::string_view current_version,
                                      std::string_view platform_key);

// This program's update check. A development build answers nullopt without
// a request. Otherwise `update_url` alone when given, else the update-check
// endpoint and then the fallback manifest, for this program's version and
// platform. Throws util::Interrupted on Ctrl+C.
std::optional<UpdateInfo> check_for_updates(const std::optional<std::string>& update_url = {});

// check_for_updates, where any failure gives nullopt. Throws only
// util::Interrupted.
std::optional<UpdateInfo> check_for_updates_sync(const std::optional<std::string>& update_url = {});

}  // namespace olb::update
