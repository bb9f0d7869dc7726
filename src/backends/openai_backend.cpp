#include "backends/openai_backend.h"

namespace olb::backends {

OpenAIBackend::OpenAIBackend(const std::string& api_key)
    : OpenAIBackend(api_key, std::string(BASE_URL)) {}

OpenAIBackend::OpenAIBackend(const std::string& api_key, std::string base_url,
                             net::Timeouts timeouts)
    : OpenAIStyleBackend("OpenAI", std::move(base_url), {{"Authorization", "Bearer " + api_key}},
                         timeouts) {}

}  // namespace olb::backends
