/*
 * Looks up a backend name in the catalogue and builds the matching object from its row. The row's
 * protocol decides both the class and which argument counts: the cloud services need a key and
 * ignore base_url, the local servers take an address and ignore api_key. Each call returns a new
 * object that the caller owns.
 */
#include "backends/factory.h"

#include <stdexcept>

#include "backends/anthropic_backend.h"
#include "backends/lmstudio_backend.h"
#include "backends/ollama_backend.h"
#include "backends/openai_backend.h"
#include "backends/openrouter_backend.h"
#include "config/backend_catalogue.h"
#include "config/config.h"
#include "config/key_check.h"

namespace olb::backends {

namespace {

// The key stripped of surrounding white space; throws when nothing is left
// or when what is left holds a control character.
std::string required_key(const std::optional<std::string>& api_key,
                         const config::BackendInfo& backend) {
    const std::string service(backend.display_name);
    // Must come first, as the key is dereferenced below and may be absent.
    if (!config::key_configured(api_key)) {
        throw std::invalid_argument(service +
                                    " requires an API key. Please configure it using "
                                    "'olb-runner config' or 'olb-runner menu' → Configure "
                                    "Backend.");
    }
    std::string key = config::trimmed_key(*api_key);
    // The check runs on the trimmed key, so a line break at the end of a pasted key does no harm
    // while one in the middle is refused. The setting is spelled out for the message, for example
    // backends.openai.api_key.
    if (auto problem = config::key_problem(
            service + " API key",
            {.setting = "backends." + std::string(backend.name) + ".api_key", .variable = {}},
            key)) {
        throw std::invalid_argument(*problem);
    }
    return key;
}

// A local server's address: the one given, or the backend's default.
std::string server_address(const std::optional<std::string>& base_url,
                           const config::BackendInfo& backend) {
    // An empty address counts as none given, so a blank setting still leads to the default.
    return base_url && !base_url->empty() ? *base_url : std::string(backend.address);
}

}  // namespace

std::unique_ptr<LLMBackend> get_backend(const std::string& name,
                                        const std::optional<std::string>& api_key,
                                        const std::optional<std::string>& base_url) {
    const config::BackendInfo* backend = config::find_backend_info(name);
    if (backend == nullptr) {
        throw std::invalid_argument("Unknown backend: " + name);
    }
    const std::string address(backend->address);
    // There is no default case, so compilers that warn about unhandled enumerators can point here
    // when a protocol is added.
    switch (backend->protocol) {
        case config::BackendProtocol::OpenAIChat:
            // The display name goes along because OpenAIBackend takes the service's name as an
            // argument; the other classes are not given one.
            return std::make_unique<OpenAIBackend>(required_key(api_key, *backend), address,
                                                   cloud_timeouts(),
                                                   std::string(backend->display_name));
        case config::BackendProtocol::OpenRouterChat:
            return std::make_unique<OpenRouterBackend>(required_key(api_key, *backend), address);
        case config::BackendProtocol::AnthropicMessages:
            return std::make_unique<AnthropicBackend>(required_key(api_key, *backend), address);
        case config::BackendProtocol::LMStudioChat:
            return std::make_unique<LMStudioBackend>(server_address(base_url, *backend));
        case config::BackendProtocol::OllamaChat:
            return std::make_unique<OllamaBackend>(server_address(base_url, *backend));
    }
    // Reached only when the row's protocol matches no case above.
    throw std::invalid_argument("Unknown backend: " + name);
}

}  // namespace olb::backends
