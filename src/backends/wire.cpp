#include "backends/wire.h"

#include <stdexcept>

#include "util/json_read.h"

namespace olb::backends {

using nlohmann::json;

std::optional<json> parse_body(const std::string& body) {
    return util::try_read_json<json>(body);
}

json parse_object(std::string_view service, const std::string& body) {
    json parsed;
    try {
        parsed = util::read_json<json>(body);
    } catch (const util::JsonReadError& error) {
        unexpected_answer(service, error.reason() == util::JsonReadError::Reason::TooDeep
                                       ? std::string("the body is ") + error.what()
                                       : std::string("the body is not JSON"));
    }
    if (!parsed.is_object()) {
        unexpected_answer(service, "the body is not a JSON object");
    }
    return parsed;
}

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

std::string text_member(std::string_view service, const json& object, const char* key,
                        bool missing_ok) {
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
    return member->get<std::string>();
}

bool null_member(const json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_null();
}

const json& object_member(std::string_view service, const json& object, const char* key) {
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

nlohmann::ordered_json messages_json(const std::vector<ChatMessage>& messages) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ChatMessage& message : messages) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["role"] = message.role;
        item["content"] = message.content;
        list.push_back(std::move(item));
    }
    return list;
}

std::string dump_body(const nlohmann::ordered_json& body) {
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string strip_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

std::string value_text(const json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace olb::backends
