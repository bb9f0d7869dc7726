#pragma once
// get_backend: builds a new backend object from a backend name, a row of
// config/backend_catalogue.h ("openrouter", "openai", "anthropic",
// "lmstudio", "ollama"; exact, lower case), by the row's protocol. Cloud
// backends take the API key (stripped of surrounding white space) and
// always use their service's own address; local backends take the base
// address, or their default one when it is absent or empty. Building does
// no network work.
//
// Throws std::invalid_argument "{Service} requires an API key. …" for a
// cloud backend without a usable key, "The {Service} API key
// (backends.{name}.api_key) contains a control character …" for a key that
// would break its header line (the key itself is never shown), and
// "Unknown backend: {name}" for any other name.
#include <memory>
#include <optional>
#include <string>

#include "backends/llm_backend.h"

namespace olb::backends {

std::unique_ptr<LLMBackend> get_backend(const std::string& name,
                                        const std::optional<std::string>& api_key = std::nullopt,
                                        const std::optional<std::string>& base_url = std::nullopt);

}  // namespace olb::backends
