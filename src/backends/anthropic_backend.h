#pragma once
// AnthropicBackend: Anthropic's Messages API, reached with the user's API
// key. POSTs {"model", "messages", "max_tokens": 4096} to "/v1/messages"
// with the headers x-api-key, anthropic-version "2023-06-01" and
// content-type "application/json"; 120 seconds per phase. The answer is the
// concatenation of the "text" blocks of `content`; the "thinking" blocks,
// when there are any, become the thought process. JSON null counts as
// empty text.
//
// `complete` throws std::runtime_error "Anthropic API error ({status}):
// {error text}" for any status but 200, "Anthropic API returned an
// unexpected answer: ..." for a success body it cannot read and "The reply
// was larger than 16 MiB" (backends/reply_limit.h); transport
// failures arrive as net:: errors, Ctrl+C as util::Interrupted.
#include <string>
#include <string_view>
#include <vector>

#include "backends/llm_backend.h"
#include "backends/timeouts.h"
#include "net/http_client.h"
#include "util/endpoints.h"

namespace olb::backends {

inline constexpr const char* ANTHROPIC_VERSION = "2023-06-01";
inline constexpr int ANTHROPIC_MAX_TOKENS = 4096;

class AnthropicBackend : public LLMBackend {
  public:
    static constexpr std::string_view BASE_URL = util::ANTHROPIC_API_URL;

    explicit AnthropicBackend(const std::string& api_key);
    // Another address and time-outs (tests).
    AnthropicBackend(const std::string& api_key, std::string base_url,
                     net::Timeouts timeouts = cloud_timeouts());

    CompletionResult complete(const std::vector<ChatMessage>& messages,
                              const std::string& model) override;
    void close() override { client_.close(); }
    bool is_open() const { return client_.is_open(); }
    // Address, headers and time-outs the HTTP client is (or will be) made with.
    const net::ClientOptions& client_options() const { return client_.options(); }

  private:
    net::HttpClient client_;
};

}  // namespace olb::backends
