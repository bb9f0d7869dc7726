#include "run/judge_choice.h"

namespace olb::run {
namespace {

bool stored_key_present(const config::Config& config, const std::string& backend) {
    const auto key = config.get_backend_config(backend).api_key;
    return key && !key->empty();
}

}  // namespace

AutomaticJudge choose_judge_backend(const std::string& model_backend,
                                    const config::Config& config) {
    if (model_backend != "lmstudio" && model_backend != "ollama") {
        return {model_backend, false};
    }
    // Only whether a key is stored counts here; a key of blanks still picks
    // the backend, whose key check then stops the run.
    if (stored_key_present(config, "openrouter")) {
        return {"openrouter", false};
    }
    if (stored_key_present(config, "openai")) {
        return {"openai", false};
    }
    return {model_backend, true};
}

}  // namespace olb::run
