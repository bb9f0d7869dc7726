#pragma once
// The warning under a list of benchmark versions that includes drafts.
#include <string_view>

namespace olb::present {

inline constexpr std::string_view DRAFT_VERSIONS_WARNING =
    "[yellow]⚠️  Draft versions are for testing only - results won't be published to "
    "leaderboard[/]";

}  // namespace olb::present
