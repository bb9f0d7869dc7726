#pragma once
// Which model judges the answers and through which backend. The judge model
// and backend come from the run's options, then from the configuration's
// defaults; a judge backend that is still unknown is chosen from the model's
// backend and the stored keys. Never throws.
#include <optional>
#include <string>

#include "config/config.h"

namespace olb::run {

// The option when non-empty, else defaults.judge_model.
std::string resolve_judge_model(const std::optional<std::string>& option,
                                const config::Config& config);

// The option when non-empty, else defaults.judge_backend when non-empty;
// absent when the backend must be chosen automatically.
std::optional<std::string> configured_judge_backend(const std::optional<std::string>& option,
                                                    const config::Config& config);

struct AutomaticJudge {
    std::string backend;
    bool local_judge_warning = false;  // the model's own local backend judges
};

// For a local model backend (lmstudio, ollama): openrouter when its stored
// key is non-empty, else openai when its stored key is non-empty, else the
// model's own backend (with the warning). For any other backend: the model's
// backend. Anthropic is never chosen.
AutomaticJudge choose_judge_backend(const std::string& model_backend, const config::Config& config);

}  // namespace olb::run
