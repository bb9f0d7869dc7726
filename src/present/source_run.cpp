/*
 * Builds the sentence from the run's source id and judge model; without an id there is none.
 */
#include "present/source_run.h"

namespace olb::present {

std::optional<std::string> source_run_line(const store::TestRun& run) {
    if (!run.source_run_id) {
        return std::nullopt;
    }
    return "Answers from run #" + std::to_string(*run.source_run_id) + " (re-judged with " +
           run.judge_model + ").";
}

}  // namespace olb::present
