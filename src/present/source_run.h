#pragma once
// The line that says where a re-judged run's answers came from: "Answers
// from run #N (re-judged with {judge model})." under a run's details, in
// the run summary and in `results --run`. Plain text (no markup). Never
// throws beyond allocation failures.
#include <optional>
#include <string>

#include "store/results_db.h"

namespace olb::present {

// Nothing for a run that asked its model (no source run).
std::optional<std::string> source_run_line(const store::TestRun& run);

}  // namespace olb::present
