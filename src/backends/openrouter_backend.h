#pragma once
// OpenRouterBackend: OpenRouter's chat-completions service, reached with the
// user's API key. Sends "Authorization: Bearer <key>", "HTTP-Referer" (the
// platform's site) and "X-Title: OLB Runner"; 120 seconds per phase. Model
// names without a vendor get one: "gpt-…" and "o1…" become "openai/…",
// "claude-…" becomes "anthropic/…".
//
// Errors as OpenAIStyleBackend, service name "OpenRouter"; status 401 gets
// its own "OpenRouter API authentication failed (401): …" message with a
// hint about the key.
#include <string>
#include <string_view>

#include "backends/openai_style_backend.h"
#include "backends/timeouts.h"
#include "util/endpoints.h"

namespace olb::backends {

// The platform's site root, sent as the referring page.
std::string openrouter_referer();

class OpenRouterBackend : public OpenAIStyleBackend {
  public:
    static constexpr std::string_view BASE_URL = util::OPENROUTER_API_URL;

    explicit OpenRouterBackend(const std::string& api_key);
    // Another address and time-outs (tests).
    OpenRouterBackend(const std::string& api_key, std::string base_url,
                      net::Timeouts timeouts = cloud_timeouts());

    std::string model_name(const std::string& model) const override;

  protected:
    std::string status_error(long status, const std::string& error_text) const override;
};

}  // namespace olb::backends
