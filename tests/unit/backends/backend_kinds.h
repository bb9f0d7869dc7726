#pragma once
// The five backends, built against a fake server, for tests that run the
// same case through each of them.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "backends/anthropic_backend.h"
#include "backends/lmstudio_backend.h"
#include "backends/ollama_backend.h"
#include "backends/openai_backend.h"
#include "backends/openrouter_backend.h"
#include "fakes/fake_chat.h"

namespace olb::backends::testing {

enum class Kind { OpenAI, OpenRouter, LMStudio, Anthropic, Ollama };

inline const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::OpenAI:
            return "OpenAI";
        case Kind::OpenRouter:
            return "OpenRouter";
        case Kind::LMStudio:
            return "LMStudio";
        case Kind::Anthropic:
            return "Anthropic";
        case Kind::Ollama:
            return "Ollama";
    }
    return "?";
}

inline bool is_local(Kind kind) {
    return kind == Kind::LMStudio || kind == Kind::Ollama;
}

// Time-outs short enough for tests of servers that never answer.
inline net::Timeouts test_timeouts() {
    using namespace std::chrono_literals;
    return {2000ms, 300ms, 300ms};
}

// Time-outs for tests that move megabytes: time enough for the fake to make
// and send them on a loaded machine or under a sanitizer. The short ones
// above are for servers that never answer.
inline net::Timeouts bulk_timeouts() {
    return net::Timeouts::all(std::chrono::seconds(30));
}

// The backend of `kind` talking to the server at `server_url` (no final "/").
inline std::unique_ptr<LLMBackend> make_backend(Kind kind, const std::string& server_url,
                                                net::Timeouts timeouts = test_timeouts()) {
    switch (kind) {
        case Kind::OpenAI:
            return std::make_unique<OpenAIBackend>("sk-test", server_url + "/v1", timeouts);
        case Kind::OpenRouter:
            return std::make_unique<OpenRouterBackend>("sk-test", server_url + "/api/v1", timeouts);
        case Kind::LMStudio:
            return std::make_unique<LMStudioBackend>(server_url + "/v1", timeouts);
        case Kind::Anthropic:
            return std::make_unique<AnthropicBackend>("sk-test", server_url, timeouts);
        case Kind::Ollama:
            return std::make_unique<OllamaBackend>(server_url, timeouts);
    }
    return nullptr;
}

// A success body of the kind's protocol whose answer text is `text`.
inline std::string success_body(Kind kind, const std::string& text) {
    switch (kind) {
        case Kind::Anthropic:
            return fakes::anthropic_message_body("m", text);
        case Kind::Ollama:
            return fakes::ollama_chat_body("m", text);
        default:
            return fakes::openai_completion_body("m", text);
    }
}

// A success body whose answer text is JSON null.
inline std::string null_text_body(Kind kind) {
    switch (kind) {
        case Kind::Anthropic:
            return R"({"content":null})";
        case Kind::Ollama:
            return R"({"message":{"role":"assistant","content":null}})";
        default:
            return R"({"choices":[{"message":{"role":"assistant","content":null}}]})";
    }
}

// The path each kind posts to, for the addresses above.
inline std::string chat_path(Kind kind) {
    switch (kind) {
        case Kind::OpenRouter:
            return "/api/v1/chat/completions";
        case Kind::Anthropic:
            return "/v1/messages";
        case Kind::Ollama:
            return "/api/chat";
        default:
            return "/v1/chat/completions";
    }
}

inline std::vector<ChatMessage> user_message(const std::string& content) {
    return {ChatMessage{"user", content}};
}

// The message of the error that one question to `backend` ends in; nullopt
// when it is answered.
inline std::optional<std::string> error_of(LLMBackend& backend, const std::string& model = "m") {
    try {
        backend.complete(user_message("Q"), model);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return std::nullopt;
}

}  // namespace olb::backends::testing
