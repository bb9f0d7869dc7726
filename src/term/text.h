#pragma once
// Small text helpers shared by the screens.
#include <optional>
#include <string>
#include <string_view>

namespace olb::term {

// `piece` written `count` times (nothing for a count below 1).
std::string repeat(std::string_view piece, int count);

// What a whole number beyond the range of long long gives.
enum class OutOfRange {
    Reject,  // nullopt, as for text that is no number
    Clamp,   // the nearest limit, so it falls outside every range a caller checks
};

// A whole number typed by the user: an optional sign and decimal digits
// ("+2" and "-1" included); nullopt for anything else.
std::optional<long long> parse_whole_number(std::string_view text,
                                            OutOfRange out_of_range = OutOfRange::Reject);

}  // namespace olb::term
