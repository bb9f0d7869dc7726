/*
 * Builds the shared base class with a bearer header made from the key; the one-argument
 * constructor goes through the other and so takes its default time-outs and service name.
 */
#include "backends/openai_backend.h"

#include <utility>

namespace olb::backends {

OpenAIBackend::OpenAIBackend(const std::string& api_key)
    : OpenAIBackend(api_key, std::string(BASE_URL)) {}

OpenAIBackend::OpenAIBackend(const std::string& api_key, std::string base_url,
                             net::Timeouts timeouts, std::string service)
    : OpenAIStyleBackend(std::move(service), std::move(base_url),
                         {{"Authorization", "Bearer " + api_key}}, timeouts) {}

}  // namespace olb::backends
