/*
 * Points the shared OpenAI-style backend at an LM Studio server and rewords a failed connection
 * into advice for the user.
 */
#include "backends/lmstudio_backend.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "backends/wire.h"

namespace olb::backends {

LMStudioBackend::LMStudioBackend(std::string base_url, net::Timeouts timeouts)
    : OpenAIStyleBackend("LM Studio", strip_trailing_slashes(std::move(base_url)), {}, timeouts) {}

net::Response LMStudioBackend::send(net::HttpClient& client, std::string body) {
    try {
        return OpenAIStyleBackend::send(client, std::move(body));
    } catch (const net::ConnectError&) {
        // Has to run inside the catch block, where the ConnectError is still current and can be
        // nested as the cause.
        std::throw_with_nested(
            std::runtime_error("Could not connect to LM Studio at " + base_url() +
                               ". Make sure LM Studio is running and the server is started."));
    }
}

}  // namespace olb::backends
