#pragma once
// The parts of an HTTP request target, and its query string read as a form:
// `+` is a blank, `%XX` a byte (a malformed escape stays as written), the
// result repaired to valid UTF-8. A parameter with an empty value counts as
// absent, and of a repeated one the first value counts. Nothing here throws.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace olb::viewer {

struct RequestTarget {
    std::string_view path;   // up to the first "?" or "#"
    std::string_view query;  // after the "?", up to any "#"
};

RequestTarget split_target(std::string_view target);

using QueryParams = std::map<std::string, std::string, std::less<>>;
QueryParams parse_query(std::string_view query);

// A whole decimal integer: an optional sign and digits only, within 64 bits.
std::optional<std::int64_t> parse_integer(std::string_view text);

// A whole decimal number of any size: an optional sign and digits only.
// `value` is absent when the number lies beyond 64 bits, so that it names
// nothing that can be stored.
struct WholeNumber {
    std::optional<std::int64_t> value;
};
std::optional<WholeNumber> parse_whole_number(std::string_view text);

}  // namespace olb::viewer
