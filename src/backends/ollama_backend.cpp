#include "backends/ollama_backend.h"

#include <exception>
#include <stdexcept>

#include "backends/service_error.h"
#include "backends/wire.h"

namespace olb::backends {

namespace {

constexpr std::string_view SERVICE = "Ollama";

// The server reports errors as text in the member `error`.
std::string error_text(const std::string& body) {
    const std::optional<nlohmann::json> parsed = parse_body(body);
    if (parsed && parsed->is_object()) {
        const auto error = parsed->find("error");
        if (error != parsed->end() && !error->is_null()) {
            return value_text(*error);
        }
    }
    return body;
}

}  // namespace

OllamaBackend::OllamaBackend(std::string base_url, net::Timeouts timeouts)
    : client_(net::ClientOptions{.base_url = strip_trailing_slashes(std::move(base_url)),
                                 .default_headers = {},
                                 .timeouts = timeouts}) {}

CompletionResult OllamaBackend::complete(const std::vector<ChatMessage>& messages,
                                         const std::string& model) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["model"] = model;
    body["messages"] = messages_json(messages);
    body["stream"] = false;

    net::Response response;
    try {
        response = client_.post_json("/api/chat", dump_body(body));
    } catch (const net::ConnectError&) {
        std::throw_with_nested(std::runtime_error("Could not connect to Ollama at " + base_url() +
                                                  ". Make sure Ollama is running (run 'ollama "
                                                  "serve')."));
    }
    if (response.status != 200) {
        throw ServiceError("Ollama API error (" + std::to_string(response.status) +
                               "): " + error_text(response.body),
                           response);
    }

    const nlohmann::json answer = parse_object(SERVICE, response.body);
    const nlohmann::json& message = object_member(SERVICE, answer, "message");
    CompletionResult result;
    result.text = text_member(SERVICE, message, "content", false);
    result.text_is_null = null_member(message, "content");
    return result;
}

}  // namespace olb::backends
