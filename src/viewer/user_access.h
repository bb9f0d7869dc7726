#pragma once
// The user's role on the benchmark platform, as the viewer needs it: the
// user-info object cached for the process (see ViewerState) and the
// elevated-access rule. Loading never throws: any failure gives the default
// object, which is cached without a key so that the next load asks again.
#include <nlohmann/json.hpp>

namespace olb::viewer {

// {"role": null, "is_admin": false, "is_benchmark_developer": false, "is_moderator": false}
nlohmann::ordered_json default_user_info();

// True when `is_admin` or `is_benchmark_developer` is the boolean true.
bool has_elevated_access(const nlohmann::ordered_json& user_info);

// The cached user info, fetched from the platform (configured key and
// address, loaded afresh) when nothing usable is cached, when the key
// changed, or when `force_refresh` is set. Safe to call from several
// threads: loads that need the platform while it is being asked (with the
// same key) wait for that answer instead of asking again.
nlohmann::ordered_json load_user_info(bool force_refresh);

}  // namespace olb::viewer
