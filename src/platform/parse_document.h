#pragma once
// Parsing the platform's JSON documents (and the cached copies of them)
// with the program's JSON reader (util/json_read.h: at most 128 levels
// deep, lone surrogate escapes as U+FFFD), where an integer `id` member too
// large for 64 bits keeps its exact digits as text
// ("12345678901234567890123"): read as a floating-point number it would
// lose digits, and two questions would share one id; beyond a double's
// range it could not be read at all.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace olb::platform {

// Throws util::JsonReadError for text that is not such a document.
nlohmann::ordered_json parse_document(std::string_view text);
// Absent for text that is not such a document; never throws for the text.
std::optional<nlohmann::ordered_json> try_parse_document(std::string_view text);

}  // namespace olb::platform
