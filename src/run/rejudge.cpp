/*
 * Prepares a re-judging and hands it to grade_run. The source run's row is checked first, then its
 * model, backend, version and draft mark are combined with the judge and the run settings from the
 * request, so the new run differs from its source only in what the caller may choose.
 */
#include "run/rejudge.h"

#include <fmt/format.h>

#include <optional>

#include "run/rejudging.h"
#include "run/resume_command.h"
#include "store/results_db.h"

namespace olb::run {

RunEnd rejudge_run(const RejudgeRequest& request, config::Config config, term::Console& out,
                   term::Console& err) {
    const std::int64_t id = request.source_run_id;
    // Optional because the stored answers can only be built once the database is open and the
    // source run has passed its checks.
    std::optional<Rejudging> rejudging;
    RunRequest run_request;
    {
        store::ResultsDB db;
        const auto source = db.get_run(id);
        if (!source) {
            throw RejudgeRefused(fmt::format("Test run #{} not found.", id));
        }
        if (!source->completed_at) {
            throw RejudgeRefused(fmt::format("Run #{} is incomplete; finish it first: {}", id,
                                             continue_command(id)));
        }
        rejudging.emplace(Rejudging{id, StoredAnswers(db, id)});
        if (rejudging->answers.empty()) {
            throw RejudgeRefused(fmt::format("Run #{} holds no answers.", id));
        }
        run_request.model = source->model;
        run_request.backend = source->backend;
        run_request.benchmark_version = source->benchmark_version;
        run_request.is_draft = source->is_draft_test;
    }
    run_request.judge_model = request.judge_model;
    run_request.judge_backend = request.judge_backend;
    run_request.concurrency = request.concurrency;
    run_request.retries = request.retries;
    run_request.max_consecutive_errors = request.max_consecutive_errors;
    run_request.resume = request.resume;
    run_request.run_id = request.run_id;
    run_request.retry_errors = request.retry_errors;
    // The pointer refers to a local object, which stays alive until grade_run returns.
    return grade_run(resolve_run_settings(run_request, std::move(config)), &*rejudging, out, err);
}

}  // namespace olb::run
