#pragma once
// Small text helpers shared by the screens.
#include <optional>
#include <string>
#include <string_view>

namespace olb::term {

// `piece` written `count` times (nothing for a count below 1).
std::string repeat(std::string_view piece, int count);

// A whole number typed by the user ("+2" and "-1" included); nullopt for
// anything else, including values out of range.
std::optional<long long> parse_whole_number(std::string_view text);

}  // namespace olb::term
