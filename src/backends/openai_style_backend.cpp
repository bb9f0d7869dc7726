#include "backends/openai_style_backend.h"

#include <stdexcept>

#include "backends/service_error.h"
#include "backends/wire.h"

namespace olb::backends {

OpenAIStyleBackend::OpenAIStyleBackend(std::string service, std::string base_url,
                                       net::Headers headers, net::Timeouts timeouts)
    : service_(std::move(service)),
      client_(net::ClientOptions{.base_url = std::move(base_url),
                                 .default_headers = std::move(headers),
                                 .timeouts = timeouts}) {}

CompletionResult OpenAIStyleBackend::complete(const std::vector<ChatMessage>& messages,
                                              const std::string& model) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["model"] = model_name(model);
    body["messages"] = messages_json(messages);

    const net::Response response = send(client_, dump_body(body));
    if (response.status != 200) {
        throw ServiceError(status_error(response.status, error_object_message(response.body)),
                           response);
    }

    const nlohmann::json answer = parse_object(service_, response.body);
    const auto choices = answer.find("choices");
    if (choices == answer.end() || !choices->is_array() || choices->empty()) {
        unexpected_answer(service_, "'choices' is missing or empty");
    }
    if (!choices->front().is_object()) {
        unexpected_answer(service_, "the first choice is not an object");
    }
    const nlohmann::json& message = object_member(service_, choices->front(), "message");
    CompletionResult result;
    result.text = text_member(service_, message, "content", false);
    result.text_is_null = null_member(message, "content");
    return result;
}

std::string OpenAIStyleBackend::status_error(long status, const std::string& error_text) const {
    return service_ + " API error (" + std::to_string(status) + "): " + error_text;
}

net::Response OpenAIStyleBackend::send(net::HttpClient& client, const std::string& body) {
    return client.post_json("/chat/completions", body);
}

}  // namespace olb::backends
