/*
 * Turns chat messages into request text and reply text into checked values. Replies are parsed
 * first, then read member by member; the readers that need a member of a certain type end in
 * unexpected_answer, which throws, while the token counts and the error text fall back instead.
 * Request bodies are appended straight into one string.
 */
#include "backends/wire.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "util/json_write.h"

#include "util/json_read.h"

namespace olb::backends {

using nlohmann::json;

namespace {

// A count beyond a double's range (1e999) is a value, which token_counts
// then finds unknown, not a reason to throw the answer away.
constexpr util::JsonReadOptions REPLY_OPTIONS = {
    .exact_integer_member = {}, .out_of_range_as_infinity = true, .lines_and_columns = false};

}  // namespace

// Shares its options with parse_object, so both accept the same texts; this one reports refusal by
// nullopt because its caller has a fallback.
std::optional<json> parse_body(const std::string& body) {
    return util::try_read_json<json>(body, REPLY_OPTIONS);
}

json parse_object(std::string_view service, const std::string& body) {
    json parsed;
    try {
        parsed = util::read_json<json>(body, REPLY_OPTIONS);
    } catch (const util::JsonReadError& error) {
        // Only the nesting case quotes the reader's own words; other refusals get one fixed text.
        // unexpected_answer does not return, so parsed is set whenever the check below is reached.
        unexpected_answer(service, error.reason() == util::JsonReadError::Reason::TooDeep
                                       ? std::string("the body is ") + error.what()
                                       : std::string("the body is not JSON"));
    }
    if (!parsed.is_object()) {
        unexpected_answer(service, "the body is not a JSON object");
    }
    return parsed;
}

// Never insists on a shape, as a failed call may be answered by something other than JSON.
// {"error": {"message": "busy"}} gives "busy"; {"error": "busy"} has no error object, so the whole
// body is returned.
std::string error_object_message(const std::string& body) {
    const std::optional<json> parsed = parse_body(body);
    if (parsed && parsed->is_object()) {
        const auto error = parsed->find("error");
        if (error != parsed->end() && error->is_object()) {
            const auto message = error->find("message");
            if (message != error->end()) {
                return value_text(*message);
            }
        }
    }
    return body;
}

std::string text_member(std::string_view service, json& object, const char* key, bool missing_ok) {
    const auto member = object.find(key);
    if (member == object.end()) {
        if (missing_ok) {
            return {};
        }
        unexpected_answer(service, std::string("no member '") + key + "'");
    }
    if (member->is_null()) {
        return {};
    }
    if (!member->is_string()) {
        unexpected_answer(service, std::string("'") + key + "' is not text");
    }
    // The reference is what makes this a move: the string's buffer is taken over, and the member
    // stays in the object as a string with unspecified content. Read the text once only.
    return std::move(member->get_ref<std::string&>());
}

// A missing member gives false, so true means that the service sent an explicit null.
bool null_member(const json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_null();
}

// The result refers into object, so it must not outlive it; it is not const so that text_member
// can move text out of it.
json& object_member(std::string_view service, json& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end()) {
        unexpected_answer(service, std::string("no member '") + key + "'");
    }
    if (!member->is_object()) {
        unexpected_answer(service, std::string("'") + key + "' is not an object");
    }
    return *member;
}

void unexpected_answer(std::string_view service, std::string_view what) {
    throw std::runtime_error(std::string(service) +
                             " API returned an unexpected answer: " + std::string(what));
}

std::string chat_request_body(const std::string& model, const std::vector<ChatMessage>& messages,
                              const nlohmann::ordered_json& more) {
    // An estimate of the final length. The fixed text around a message, quotes included, is at
    // most 25 bytes, within the 32 added for each; the 64 covers the outer frame and leaves room
    // for small extra members. If escaping needs more, the string simply grows.
    std::size_t size = model.size() + 64;
    for (const ChatMessage& message : messages) {
        size += message.role.size() + message.content.size() + 32;
    }
    std::string body;
    body.reserve(size + size / 16);  // and room for escaped line breaks and quotes
    body += "{\"model\":";
    util::append_json_quote(body, model, false);
    body += ",\"messages\":[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // The comma goes before each message but the first, so an empty list gives a valid "[]".
        body += i == 0 ? "{\"role\":" : ",{\"role\":";
        util::append_json_quote(body, messages[i].role, false);
        body += ",\"content\":";
        util::append_json_quote(body, messages[i].content, false);
        body += '}';
    }
    body += ']';
    for (const auto& [name, value] : more.items()) {
        body += ',';
        util::append_json_quote(body, name, false);
        body += ':';
        // The replace handler keeps dump from throwing on text that is not valid UTF-8.
        body += value.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    body += '}';
    return body;
}

std::string strip_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// A string is returned without quotes or escapes; the number 42 gives "42" and null gives "null".
std::string value_text(const json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

TokenCounts token_counts(const nlohmann::json& reply, const char* usage, const char* input,
                         const char* output) {
    const nlohmann::json* counts = &reply;
    if (usage != nullptr) {
        const auto found = reply.find(usage);
        if (found == reply.end() || !found->is_object()) {
            // Both counts stay unknown when the usage member is missing or is not an object, null
            // included.
            return {};
        }
        counts = &*found;
    }
    auto count = [counts](const char* name) -> std::optional<std::int64_t> {
        const auto found = counts->find(name);
        if (found == counts->end()) {
            return std::nullopt;
        }
        // Must be tested before is_number_integer, which is true for unsigned values as well.
        if (found->is_number_unsigned()) {
            const auto value = found->get<std::uint64_t>();
            // Compared while still unsigned: 9223372036854775808 is one above INT64_MAX and would
            // turn negative in the cast, so it counts as unknown.
            if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
                return static_cast<std::int64_t>(value);
            }
            return std::nullopt;
        }
        if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
            return found->get<std::int64_t>();
        }
        // Reached by negative numbers, fractions, infinities, and values that are no number: -1,
        // 12.0 and "12" are all unknown.
        return std::nullopt;
    };
    return {count(input), count(output)};
}

}  // namespace olb::backends
