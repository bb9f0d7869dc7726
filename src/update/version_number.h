#pragma once
// Release version numbers such as "0.1.5", compared as sequences of
// integers. Nothing here throws.
#include <cstdint>
#include <string_view>
#include <vector>

namespace olb::update {

// The version as integers: everything from the first "-" on (a pre-release
// suffix) is dropped and the rest split at ".". If any piece is not a
// decimal integer the whole version counts as {0, 0, 0}.
std::vector<std::uint64_t> parse_version(std::string_view version);

// True when `remote_version` is greater than `local_version`, element by
// element from the left; a sequence that is a prefix of the other is the
// smaller ("1.2" < "1.2.0").
bool is_newer_version(std::string_view remote_version, std::string_view local_version);

}  // namespace olb::update
