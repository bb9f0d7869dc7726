#pragma once
// OpenAIBackend: OpenAI's chat-completions service, reached with the user's
// API key (sent as "Authorization: Bearer <key>"), 120 seconds per phase.
// Model names are sent unchanged. Errors as OpenAIStyleBackend, service
// name "OpenAI". Another cloud service that speaks the same protocol is
// this class with its own address and service name.
#include <string>
#include <string_view>

#include "backends/openai_style_backend.h"
#include "backends/timeouts.h"
#include "util/endpoints.h"

namespace olb::backends {

class OpenAIBackend : public OpenAIStyleBackend {
  public:
    static constexpr std::string_view BASE_URL = util::OPENAI_API_URL;

    explicit OpenAIBackend(const std::string& api_key);
    // Another address and time-outs (tests), or another service that
    // speaks OpenAI's protocol (`service` names it in error messages).
    OpenAIBackend(const std::string& api_key, std::string base_url,
                  net::Timeouts timeouts = cloud_timeouts(), std::string service = "OpenAI");
};

}  // namespace olb::backends
