#pragma once
// Wire helpers the backends share: the request body's `messages` array,
// compact request bodies, parsing answers leniently, choosing the error text
// of a failed call and reading answer text members. Failures are std::runtime_error with the
// message
// "{service} API returned an unexpected answer: {what}".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends/llm_backend.h"

namespace olb::backends {

// The body as JSON, or nullopt when the JSON reader refuses it
// (util/json_read.h: not JSON, or nested more than 128 levels deep; a lone
// surrogate escape reads as U+FFFD; a number beyond a double's range reads
// as an infinity).
std::optional<nlohmann::json> parse_body(const std::string& body);

// The body parsed as a JSON object; throws the unexpected-answer error when
// it is not JSON ("the body is not JSON"), nested too deep ("the body is
// nested more than 128 levels deep") or not an object.
nlohmann::json parse_object(std::string_view service, const std::string& body);

// The error text of a failed call: the `message` of the body's `error`
// object when there is one, else the whole body.
std::string error_object_message(const std::string& body);

// The text of `object[key]`, moved out of `object` (a reply's text may be
// large): text as it is, JSON null or a missing member (when `missing_ok`)
// as empty text; anything else throws the unexpected-answer error.
std::string text_member(std::string_view service, nlohmann::json& object, const char* key,
                        bool missing_ok);

// True when `object` has the member `key` and it is JSON null.
bool null_member(const nlohmann::json& object, const char* key);

// Member `key` of `object` when it is a JSON object; throws otherwise.
nlohmann::json& object_member(std::string_view service, nlohmann::json& object, const char* key);

// The token counts of a reply: the members `input` and `output` of its
// object member `usage`, or of the reply itself when `usage` is nullptr. A
// count that is missing or not a whole number of at least 0 (1e999
// included) is unknown.
TokenCounts token_counts(const nlohmann::json& reply, const char* usage, const char* input,
                         const char* output);

[[noreturn]] void unexpected_answer(std::string_view service, std::string_view what);

// A chat request body as compact JSON: {"model", "messages": [{"role",
// "content"}, ...]} followed by the members of `more` (small values such as
// a number or a flag), in that order. Written in one pass into a text
// reserved for it, without copying the messages into a JSON value first (a
// judge prompt holds a whole answer); text that is not valid UTF-8 is
// replaced, never thrown on.
std::string chat_request_body(
    const std::string& model, const std::vector<ChatMessage>& messages,
    const nlohmann::ordered_json& more = nlohmann::ordered_json::object());

// `url` without its trailing "/" characters.
std::string strip_trailing_slashes(std::string url);

// The text of a JSON value as a person would quote it: text unquoted,
// anything else as compact JSON.
std::string value_text(const nlohmann::json& value);

}  // namespace olb::backends
