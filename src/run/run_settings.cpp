/*
 * Merges a request with the configuration's defaults into one settings object, field by field: a
 * value in the request wins, otherwise the default is taken. Optional texts go through `given`
 * first, so an empty text falls back just as an absent one does.
 */
#include "run/run_settings.h"

namespace olb::run {
namespace {

std::optional<std::string> given(const std::optional<std::string>& value) {
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

RunSettings resolve_run_settings(const RunRequest& request, config::Config config) {
    RunSettings settings;
    settings.model = request.model;
    settings.backend = given(request.backend).value_or(config.defaults.backend);
    settings.benchmark_version = given(request.benchmark_version);
    settings.judge_model = given(request.judge_model).value_or(config.defaults.judge_model);
    // An empty judge backend counts as not set at both levels: it could only
    // fail later as an unknown backend.
    settings.judge_backend = given(request.judge_backend);
    if (!settings.judge_backend) {
        settings.judge_backend = given(config.defaults.judge_backend);
    }
    if (auto output = given(request.output_path)) {
        settings.output_path = *output;
    }
    settings.resume = request.resume;
    settings.is_draft = request.is_draft;
    settings.resume_run_id = request.run_id;
    // Only an absent number takes the default; an explicit 0 is kept as 0.
    settings.max_consecutive_errors =
        request.max_consecutive_errors.value_or(config.defaults.max_consecutive_errors);
    settings.concurrency = request.concurrency.value_or(config.defaults.concurrency);
    settings.retry.retries = request.retries.value_or(config.defaults.retries);
    settings.retry_errors = request.retry_errors;
    // Recorded from the request, not by comparing values, so asking for exactly the default still
    // counts as given.
    settings.concurrency_given = request.concurrency.has_value();
    settings.retries_given = request.retries.has_value();
    settings.max_consecutive_errors_given = request.max_consecutive_errors.has_value();
    // Has to come after the lines above: they read their defaults from `config`, which is moved
    // from here.
    settings.config = std::move(config);
    return settings;
}

}  // namespace olb::run
