#pragma once
// The one interface over the five chat services, the record a call returns
// and the chat message a call takes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace olb::backends {

struct ChatMessage {
    std::string role;
    std::string content;
};

// The tokens a service counted for one call; each is absent when the reply
// did not carry it as a whole number of at least 0.
struct TokenCounts {
    std::optional<std::int64_t> input;
    std::optional<std::int64_t> output;
};

struct CompletionResult {
    std::string text;                            // exactly as the service returned it
    std::optional<std::string> thought_process;  // only Anthropic fills it
    // The service answered with JSON null instead of text; `text` is then
    // empty. An answer under test is stored as empty text, while a judge
    // reply without text is a failed judge call.
    bool text_is_null = false;
    TokenCounts tokens{};
};

// A chat service. `complete` makes exactly one HTTP request (created lazily,
// reused across calls) and throws std::runtime_error with the service's
// message on failure (ServiceError, with the status, when the service
// answered with one other than success; "The reply was larger than 16 MiB"
// for a reply over backends/reply_limit.h's limit); transport failures arrive as net::
// errors and util::Interrupted. `close` releases the connection; idempotent; destroying
// the backend closes it too.
class LLMBackend {
  public:
    virtual ~LLMBackend() = default;
    virtual CompletionResult complete(const std::vector<ChatMessage>& messages,
                                      const std::string& model) = 0;
    virtual void close() = 0;
};

}  // namespace olb::backends
