/*
 * Hands text to the program's JSON reader with one shared set of options, so the throwing and the
 * optional-returning parser treat `id` members alike.
 */
#include "platform/parse_document.h"

#include "util/json_read.h"

namespace olb::platform {
using nlohmann::ordered_json;

namespace {

constexpr util::JsonReadOptions DOCUMENT_OPTIONS{.exact_integer_member = "id"};

}  // namespace

ordered_json parse_document(std::string_view text) {
    return util::read_json<ordered_json>(text, DOCUMENT_OPTIONS);
}

std::optional<ordered_json> try_parse_document(std::string_view text) {
    return util::try_read_json<ordered_json>(text, DOCUMENT_OPTIONS);
}

}  // namespace olb::platform
