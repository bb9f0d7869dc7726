#pragma once
// The self-update operations the command frame needs. Only the standalone
// executable (built with OLB_STANDALONE) checks for updates; a development
// build never makes a request.
#include <optional>
#include <string>

namespace olb::update {

struct UpdateInfo {
    std::string current_version;
    std::string latest_version;
};

// True in the distributed standalone executable.
bool is_standalone();

// Removes an executable left behind by a previous update (Windows only);
// never fails.
void cleanup_old_executable();

// Blocking check with a 10-second time-out; nullopt when there is no newer
// version or on any failure. Never throws.
std::optional<UpdateInfo> check_for_updates_sync();

}  // namespace olb::update
