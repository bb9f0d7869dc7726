#include "backends/anthropic_backend.h"

#include <stdexcept>

#include "backends/service_error.h"
#include "backends/wire.h"

namespace olb::backends {

namespace {

constexpr std::string_view SERVICE = "Anthropic";

}  // namespace

AnthropicBackend::AnthropicBackend(const std::string& api_key)
    : AnthropicBackend(api_key, std::string(BASE_URL)) {}

AnthropicBackend::AnthropicBackend(const std::string& api_key, std::string base_url,
                                   net::Timeouts timeouts)
    : client_(net::ClientOptions{.base_url = std::move(base_url),
                                 .default_headers = {{"x-api-key", api_key},
                                                     {"anthropic-version", ANTHROPIC_VERSION},
                                                     {"content-type", "application/json"}},
                                 .timeouts = timeouts}) {}

CompletionResult AnthropicBackend::complete(const std::vector<ChatMessage>& messages,
                                            const std::string& model) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["model"] = model;
    body["messages"] = messages_json(messages);
    body["max_tokens"] = ANTHROPIC_MAX_TOKENS;

    const net::Response response = client_.post_json("/v1/messages", dump_body(body));
    if (response.status != 200) {
        throw ServiceError("Anthropic API error (" + std::to_string(response.status) +
                               "): " + error_object_message(response.body),
                           response);
    }

    const nlohmann::json answer = parse_object(SERVICE, response.body);
    CompletionResult result;
    const auto content = answer.find("content");
    if (content == answer.end()) {
        return result;
    }
    if (content->is_null()) {
        result.text_is_null = true;
        return result;
    }
    if (!content->is_array()) {
        unexpected_answer(SERVICE, "'content' is not a list");
    }
    for (const nlohmann::json& block : *content) {
        if (!block.is_object()) {
            continue;
        }
        const auto type = block.find("type");
        if (type == block.end() || !type->is_string()) {
            continue;
        }
        if (*type == "text") {
            result.text += text_member(SERVICE, block, "text", true);
        } else if (*type == "thinking") {
            if (!result.thought_process) {
                result.thought_process.emplace();
            }
            *result.thought_process += text_member(SERVICE, block, "thinking", true);
        }
    }
    return result;
}

}  // namespace olb::backends
