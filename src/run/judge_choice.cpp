#include "run/judge_choice.h"

#include "config/backend_catalogue.h"

namespace olb::run {
namespace {

bool stored_key_present(const config::Config& config, std::string_view backend) {
    const auto key = config.get_backend_config(std::string(backend)).api_key;
    return key && !key->empty();
}

}  // namespace

AutomaticJudge choose_judge_backend(const std::string& model_backend,
                                    const config::Config& config) {
    if (!config::is_local_backend(model_backend)) {
        return {model_backend, false};
    }
    // Only whether a key is stored counts here; a key of blanks still picks
    // the backend, whose key check then stops the run.
    for (const config::BackendInfo& backend : config::BACKENDS) {
        if (backend.automatic_judge && stored_key_present(config, backend.name)) {
            return {std::string(backend.name), false};
        }
    }
    return {model_backend, true};
}

}  // namespace olb::run
