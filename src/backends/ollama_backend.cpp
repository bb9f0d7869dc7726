/*
 * Talks to an Ollama server through its own chat endpoint and turns the single JSON reply into a
 * CompletionResult. A failed connection, an error status and an unreadable reply each end in an
 * exception, so a returned result comes from a 200 reply.
 */
#include "backends/ollama_backend.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "backends/reply_limit.h"
#include "backends/service_error.h"
#include "backends/wire.h"

namespace olb::backends {

namespace {

constexpr std::string_view OLLAMA = "Ollama";

// The server reports errors as text in the member `error`.
std::string error_text(const std::string& body) {
    // Falls back to the raw body when it is not JSON, is no object or has no usable `error`, so
    // the user still sees what the server sent.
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
    : client_(chat_client_options(strip_trailing_slashes(std::move(base_url)), {}, timeouts)) {}

CompletionResult OllamaBackend::complete(const std::vector<ChatMessage>& messages,
                                         const std::string& model) {
    net::Response response;
    try {
        // Streaming is turned off because Ollama otherwise sends a series of JSON objects, and
        // parse_object below expects one.
        response = post_chat(client_, "/api/chat",
                             chat_request_body(model, messages, {{"stream", false}}));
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

    // The body is let go of once parsed, the text moved out of the reply.
    nlohmann::json answer = parse_object(OLLAMA, std::exchange(response.body, std::string()));
    nlohmann::json& message = object_member(OLLAMA, answer, "message");
    CompletionResult result;
    // The null pointer stands where Anthropic's call passes "usage": these counts sit at the top
    // level of the reply.
    result.tokens = token_counts(answer, nullptr, "prompt_eval_count", "eval_count");
    result.text = text_member(OLLAMA, message, "content", false);
    result.text_is_null = null_member(message, "content");
    return result;
}

}  // namespace olb::backends
