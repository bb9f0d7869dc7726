#include "backends/factory.h"

#include <stdexcept>

#include "backends/anthropic_backend.h"
#include "backends/lmstudio_backend.h"
#include "backends/ollama_backend.h"
#include "backends/openai_backend.h"
#include "backends/openrouter_backend.h"
#include "config/config.h"
#include "config/key_check.h"

namespace olb::backends {

namespace {

// The key stripped of surrounding white space; throws when nothing is left
// or when what is left holds a control character.
std::string required_key(const std::optional<std::string>& api_key, const std::string& name,
                         const char* service) {
    if (!config::key_configured(api_key)) {
        throw std::invalid_argument(std::string(service) +
                                    " requires an API key. Please configure it using "
                                    "'olb-runner config' or 'olb-runner menu' → Configure "
                                    "Backend.");
    }
    std::string key = config::trimmed_key(*api_key);
    if (auto problem = config::key_problem(
            std::string(service) + " API key",
            {.setting = "backends." + name + ".api_key", .variable = {}}, key)) {
        throw std::invalid_argument(*problem);
    }
    return key;
}

bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

}  // namespace

std::unique_ptr<LLMBackend> get_backend(const std::string& name,
                                        const std::optional<std::string>& api_key,
                                        const std::optional<std::string>& base_url) {
    if (name == "openrouter") {
        return std::make_unique<OpenRouterBackend>(required_key(api_key, name, "OpenRouter"));
    }
    if (name == "openai") {
        return std::make_unique<OpenAIBackend>(required_key(api_key, name, "OpenAI"));
    }
    if (name == "anthropic") {
        return std::make_unique<AnthropicBackend>(required_key(api_key, name, "Anthropic"));
    }
    if (name == "lmstudio") {
        return present(base_url) ? std::make_unique<LMStudioBackend>(*base_url)
                                 : std::make_unique<LMStudioBackend>();
    }
    if (name == "ollama") {
        return present(base_url) ? std::make_unique<OllamaBackend>(*base_url)
                                 : std::make_unique<OllamaBackend>();
    }
    throw std::invalid_argument("Unknown backend: " + name);
}

}  // namespace olb::backends
