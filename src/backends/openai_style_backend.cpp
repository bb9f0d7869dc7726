/*
 * Carries out one chat call: complete builds the body, hands it to the virtual send, and turns the
 * response into a result or an exception. Subclasses change the model name, the sending and the
 * error wording through virtual methods, while the reading of a success body is the same for all
 * of them.
 */
#include "backends/openai_style_backend.h"

#include <stdexcept>
#include <utility>

#include "backends/reply_limit.h"
#include "backends/service_error.h"
#include "backends/wire.h"

namespace olb::backends {

OpenAIStyleBackend::OpenAIStyleBackend(std::string service, std::string base_url,
                                       net::Headers headers, net::Timeouts timeouts)
    : service_(std::move(service)),
      client_(chat_client_options(std::move(base_url), std::move(headers), timeouts)) {}

CompletionResult OpenAIStyleBackend::complete(const std::vector<ChatMessage>& messages,
                                              const std::string& model) {
    // Both calls are virtual, so a subclass's naming and its translation of transport failures
    // apply here.
    net::Response response = send(client_, chat_request_body(model_name(model), messages));
    if (response.status != 200) {
        throw ServiceError(status_error(response.status, error_object_message(response.body)),
                           response);
    }

    // The body is let go of as soon as it is parsed, and the answer's text
    // moved out of the parsed reply: a reply may be 16 MiB.
    nlohmann::json answer = parse_object(service_, std::exchange(response.body, std::string()));
    // Counts are optional extras: a reply without usable ones still succeeds, with the counts
    // unknown.
    const TokenCounts tokens = token_counts(answer, "usage", "prompt_tokens", "completion_tokens");
    const auto choices = answer.find("choices");
    // The empty check must come before front(), which is undefined on an empty array.
    if (choices == answer.end() || !choices->is_array() || choices->empty()) {
        unexpected_answer(service_, "'choices' is missing or empty");
    }
    if (!choices->front().is_object()) {
        unexpected_answer(service_, "the first choice is not an object");
    }
    nlohmann::json& message = object_member(service_, choices->front(), "message");
    CompletionResult result;
    result.text = text_member(service_, message, "content", false);
    // Null and "" both give empty text, so this flag tells them apart. Asking after the move is
    // fine: a moved-out string member is still a string, not null.
    result.text_is_null = null_member(message, "content");
    result.tokens = tokens;
    return result;
}

std::string OpenAIStyleBackend::status_error(long status, const std::string& error_text) const {
    return service_ + " API error (" + std::to_string(status) + "): " + error_text;
}

net::Response OpenAIStyleBackend::send(net::HttpClient& client, std::string body) {
    return post_chat(client, "/chat/completions", std::move(body));
}

}  // namespace olb::backends
