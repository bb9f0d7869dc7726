#pragma once
// Parsing the platform's JSON documents (and the cached copies of them).
// As the JSON reader does, except that an integer `id` member too large for
// 64 bits keeps its exact digits as text ("12345678901234567890123"): read
// as a floating-point number it would lose digits, and two questions would
// share one id.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace olb::platform {

// Throws nlohmann::json::parse_error (or out_of_range for a number beyond
// what a double holds) for text that is not JSON.
nlohmann::ordered_json parse_document(std::string_view text);
// Absent for text that is not JSON; never throws for the text.
std::optional<nlohmann::ordered_json> try_parse_document(std::string_view text);

}  // namespace olb::platform
