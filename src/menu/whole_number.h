#pragma once
// Reading a whole number typed at a menu prompt (run ids, numbered choices).
// Never throws.
#include <optional>
#include <string_view>

namespace olb::menu {

// An optional sign and digits, nothing else (the prompt has trimmed the
// answer). nullopt for any other text. Numbers beyond the range of long long
// are clamped to its limits, so they fall outside every range a screen checks.
std::optional<long long> parse_whole_number(std::string_view text);

}  // namespace olb::menu
