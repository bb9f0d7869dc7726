#include "backends/factory.h"

#include <stdexcept>

#include "backends/anthropic_backend.h"
#include "backends/lmstudio_backend.h"
#include "backends/ollama_backend.h"
#include "backends/openai_backend.h"
#include "backends/openrouter_backend.h"
#include "config/key_check.h"

namespace olb::backends {

namespace {

constexpr const char* WHITE_SPACE = " \t\n\r\f\v";

std::string strip(const std::string& text) {
    const auto first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(WHITE_SPACE);
    return text.substr(first, last - first + 1);
}

// The key stripped of surrounding white space; throws when nothing is left
// or when what is left holds a control character.
std::string required_key(const std::optional<std::string>& api_key, const std::string& name,
                         const char* service) {
    std::string key = api_key ? strip(*api_key) : std::string();
    if (key.empty()) {
        throw std::invalid_argument(std::string(service) +
                                    " requires an API key. Please configure it using "
                                    "'olb-runner config' or 'olb-runner menu' → Configure "
                                    "Backend.");
    }
    if (auto problem = config::key_problem(std::string(service) + " API key",
                                           "backends." + name + ".api_key", key)) {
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
