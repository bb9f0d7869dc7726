#pragma once
// The user's role on the benchmark platform, as the viewer needs it: the
// user-info object cached for the process (see ViewerState) and the
// elevated-access rule.
//
// A failed lookup (no answer, an error status, a bad or empty object) gives
// the default object and is remembered for its key: loads with that key
// answer the default without asking again until FAILED_LOOKUP_MEMORY has
// passed (a changed key, or a forced refresh, asks at once). At most one
// lookup is under way at a time; the loads that need it meanwhile wait for
// its answer, up to LOOKUP_WAIT_LIMIT.
#include <chrono>

#include <nlohmann/json.hpp>

namespace olb::viewer {

inline constexpr std::chrono::seconds FAILED_LOOKUP_MEMORY{30};
inline constexpr std::chrono::seconds LOOKUP_WAIT_LIMIT{30};

// {"role": null, "is_admin": false, "is_benchmark_developer": false, "is_moderator": false}
nlohmann::ordered_json default_user_info();

// True when `is_admin` or `is_benchmark_developer` is the boolean true.
bool has_elevated_access(const nlohmann::ordered_json& user_info);

// The cached user info, fetched from the platform (configured key and
// address, loaded afresh) when nothing usable is cached, when the key
// changed, or when `force_refresh` is set; the default object when no key
// is configured, the lookup fails or failed a moment ago, or the lookup
// under way takes too long. Safe to call from several threads.
//
// Throws util::Interrupted when Ctrl+C (or the thread's stop flag) ends the
// wait or the platform request, and what the platform request throws
// beyond its failures; the loads waiting on that lookup then get the
// default.
nlohmann::ordered_json load_user_info(bool force_refresh);

}  // namespace olb::viewer
