// Any bytes through the program's JSON reader (util/json_read.h), against
// nlohmann's reader: it either reads a value or refuses the text with
// JsonReadError in its own words (valid UTF-8, never the library's text),
// never anything else and never a crash, at any depth; what both readers
// accept reads the same, and what nlohmann accepts and it refuses is nested
// too deep. The exact-integer option ("id"), lone surrogate repair and the
// reading of numbers beyond a double's range as infinities run on the same
// text; what it reads reads back from its own text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "util/json_read.h"
#include "util/utf8.h"

namespace {

using olb::fuzz::require;
using olb::util::JsonReadError;

template <typename Json>
std::optional<Json> read(std::string_view text, const olb::util::JsonReadOptions& options,
                         std::optional<JsonReadError::Reason>& refused) {
    try {
        return olb::util::read_json<Json>(text, options);
    } catch (const JsonReadError& error) {
        require(olb::util::is_valid_utf8(error.what()), "the message is valid UTF-8");
        // The program's own words (an excerpt of the input may follow).
        const std::string_view what = error.what();
        require(what.rfind("not JSON (", 0) == 0 || what == "nested more than 128 levels deep",
                "the message is the program's own");
        refused = error.reason();
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = olb::fuzz::as_text(data, size);

    std::optional<JsonReadError::Reason> refused;
    const auto value = read<nlohmann::json>(text, {}, refused);
    require(value.has_value() == !refused.has_value(), "a value or a refusal");
    require(value.has_value() == olb::util::try_read_json<nlohmann::json>(text).has_value(),
            "try_read_json agrees");
    // Refused for its depth, the text is not built by nlohmann either (it
    // could, without recursion, but slowly); otherwise the reader stopped
    // where nlohmann stops, or read what nlohmann reads.
    if (refused != JsonReadError::Reason::TooDeep) {
        const auto library = nlohmann::json::parse(text, nullptr, false);
        if (value && !library.is_discarded()) {
            require(*value == library, "what both read reads the same");
        }
        require(value.has_value() || library.is_discarded(),
                "what the library reads is refused only for its depth");
    }

    // The options of the configuration and the model replies: a value or a
    // refusal in the program's words; what the plain reading reads reads
    // the same.
    std::optional<JsonReadError::Reason> lenient_refused;
    const auto lenient = read<nlohmann::json>(
        text,
        {.exact_integer_member = {}, .out_of_range_as_infinity = true, .lines_and_columns = true},
        lenient_refused);
    require(lenient.has_value() == !lenient_refused.has_value(), "a lenient value or a refusal");
    if (value) {
        require(lenient == value, "the options change nothing the plain reading reads");
    }

    std::optional<JsonReadError::Reason> ordered_refused;
    const auto ordered =
        read<nlohmann::ordered_json>(text, {.exact_integer_member = "id"}, ordered_refused);
    if (ordered) {
        // The value can be written and read back without the options.
        const std::string written = ordered->dump();
        std::optional<JsonReadError::Reason> again;
        require(read<nlohmann::ordered_json>(written, {}, again) == ordered,
                "a value read back from its own text is the same");
    }
    return 0;
}
