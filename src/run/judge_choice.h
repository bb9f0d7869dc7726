#pragma once
// The judge backend of a run whose settings name none: chosen from the
// model's backend and the stored keys. Never throws.
#include <string>

#include "config/config.h"

namespace olb::run {

struct AutomaticJudge {
    std::string backend;
    bool local_judge_warning = false;  // the model's own local backend judges
};

// For a local model backend (lmstudio, ollama): the first backend of the
// catalogue marked `automatic_judge` whose stored key is non-empty
// (openrouter, else openai), else the model's own backend (with the
// warning). For any other backend: the model's backend. Anthropic is never
// chosen.
AutomaticJudge choose_judge_backend(const std::string& model_backend, const config::Config& config);

}  // namespace olb::run
