#pragma once
// The model services the program talks to, one row each, in the order the
// set-up lists show them (the `config` command, the wizard, the backend
// dialogue). Everything that names the backends, tells a local one from a
// cloud one, or needs a service's address, key variable, key page or model
// list reads this table: the factory, the configuration's environment
// keys, the set-up screens, the judge's automatic choice, the probes and
// the status panel. Texts that list the backends in an order of their own
// (the `--backend` help, the judge lists, the help page on backends) stay
// literal, and tests hold them to this table. Never throws.
#include <array>
#include <string_view>

#include "util/endpoints.h"

namespace olb::config {

// How the backend factory speaks to a service.
enum class BackendProtocol {
    OpenAIChat,         // chat completions with a bearer key: OpenAI, and any service like it
    OpenRouterChat,     // the same with OpenRouter's headers and model names
    LMStudioChat,       // the same on an LM Studio server, without a key
    AnthropicMessages,  // Anthropic's messages API
    OllamaChat,         // Ollama's chat API
};

// How a local server lists its models: GET {address}{path}; the names are
// the text member `name` of the entries of the array member `list`.
struct ModelList {
    std::string_view path{};  // "/models"
    std::string_view list{};  // "data"
    std::string_view name{};  // "id"
};

struct BackendInfo {
    std::string_view name{};  // "openrouter": its key in config.json and on the command line
    std::string_view display_name{};  // "OpenRouter": how messages name the service
    std::string_view description{};   // the wizard's line about it
    bool local = false;               // a server on the user's machine: no key, its own address
    // Cloud: the service's address; local: the server's default address.
    std::string_view address{};
    std::string_view key_variable{};  // the environment variable of its key; "" when local
    std::string_view key_page{};      // where its users create keys; "" when local
    ModelList models{};               // what the diagnostics ask a local server; empty for cloud
    BackendProtocol protocol = BackendProtocol::OpenAIChat;
    // Judges the answers of a local model when its key is stored; the
    // first such row in table order wins.
    bool automatic_judge = false;
};

inline constexpr std::array<BackendInfo, 5> BACKENDS{{
    {.name = "openrouter",
     .display_name = "OpenRouter",
     .description = "Access 100+ models via single API (recommended)",
     .address = util::OPENROUTER_API_URL,
     .key_variable = "OPENROUTER_API_KEY",
     .key_page = util::OPENROUTER_KEYS_URL,
     .protocol = BackendProtocol::OpenRouterChat,
     .automatic_judge = true},
    {.name = "openai",
     .display_name = "OpenAI",
     .description = "Direct OpenAI API access",
     .address = util::OPENAI_API_URL,
     .key_variable = "OPENAI_API_KEY",
     .key_page = util::OPENAI_KEYS_URL,
     .protocol = BackendProtocol::OpenAIChat,
     .automatic_judge = true},
    {.name = "anthropic",
     .display_name = "Anthropic",
     .description = "Direct Claude API access",
     .address = util::ANTHROPIC_API_URL,
     .key_variable = "ANTHROPIC_API_KEY",
     .key_page = util::ANTHROPIC_KEYS_URL,
     .protocol = BackendProtocol::AnthropicMessages},
    {.name = "lmstudio",
     .display_name = "LM Studio",
     .description = "Local models via LM Studio",
     .local = true,
     .address = util::LMSTUDIO_DEFAULT_URL,
     .models = {.path = "/models", .list = "data", .name = "id"},
     .protocol = BackendProtocol::LMStudioChat},
    {.name = "ollama",
     .display_name = "Ollama",
     .description = "Local models via Ollama",
     .local = true,
     .address = util::OLLAMA_DEFAULT_URL,
     .models = {.path = "/api/tags", .list = "models", .name = "name"},
     .protocol = BackendProtocol::OllamaChat},
}};

// The row of that name (exact, lower case), or nullptr.
const BackendInfo* find_backend_info(std::string_view name);

// True for the backends that need an API key (the cloud rows).
bool is_cloud_backend(std::string_view name);
// True for the backends reached at a server address (the local rows).
bool is_local_backend(std::string_view name);

}  // namespace olb::config
