#pragma once
// A run number as a person types it, read the same way on the command line
// and in the viewer's addresses and queries: decimal digits after an
// optional minus sign, leading zeros allowed ("01" is run 1). A plus sign,
// a blank or any other character makes it no run number. Never throws.
#include <cstdint>
#include <optional>
#include <string_view>

namespace olb::store {

struct RunIdText {
    // Absent for a number beyond 64 bits: a whole number, but one that
    // names no stored run.
    std::optional<std::int64_t> value;
};

// Nothing when `text` is no run number.
std::optional<RunIdText> parse_run_id(std::string_view text);

}  // namespace olb::store
