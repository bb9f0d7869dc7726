#pragma once
// LMStudioBackend: the chat-completions endpoint of an LM Studio server on
// the user's machine (default http://localhost:1234/v1); no key, no headers
// of its own, 300 seconds per phase. Trailing "/" of the address are removed.
//
// Errors as OpenAIStyleBackend, service name "LM Studio"; a connection that
// cannot be made (refused, unreachable, name not resolved; not a time-out)
// becomes std::runtime_error "Could not connect to LM Studio at {address}.
// Make sure LM Studio is running and the server is started." with the
// net::ConnectError nested as its cause.
#include <string>

#include "backends/openai_style_backend.h"
#include "backends/timeouts.h"
#include "util/endpoints.h"

namespace olb::backends {

class LMStudioBackend : public OpenAIStyleBackend {
  public:
    explicit LMStudioBackend(std::string base_url = std::string(util::LMSTUDIO_DEFAULT_URL),
                             net::Timeouts timeouts = lmstudio_timeouts());

  protected:
    net::Response send(net::HttpClient& client, std::string body) override;
};

}  // namespace olb::backends
