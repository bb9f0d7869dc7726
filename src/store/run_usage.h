#pragma once
// What a run cost: the tokens its model and judge calls counted and how
// long they took, computed from the stored answers in one place for the
// run summary, `results --run`, the viewer and the report.
//
// - Token sums run over the answers that hold the count; a sum is null when
//   no answer holds it (never 0 for a count no service sent). A sum past
//   the largest 64-bit integer reads as that integer.
// - An answer is "without model tokens" when either of its two model
//   columns (input, output) is null, and "without judge tokens" likewise:
//   a sum beside a nonzero count of such answers is then a lower bound.
// - Times are taken by nearest rank over the answers that hold a time:
//   the p-th percentile of n sorted times is the one at the 1-based rank
//   ceil(p/100 · n), the median (p = 50) included. Null without any time.
// - The wall time is completed_at − started_at in seconds, rounded to one
//   tenth; null while the run is incomplete (or a stored time is unreadable).
//
// The figures come from one pass over the run's usage columns (the index
// `responses_by_usage` holds them all), naming only the columns the file
// has: in a file made before the usage columns existed (read by the viewer,
// which never migrates) those read as null. Throws SQLite::Exception when
// the file cannot be read.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "store/results_db.h"

namespace olb::store {

struct RunUsage {
    std::optional<std::int64_t> model_input_tokens;
    std::optional<std::int64_t> model_output_tokens;
    std::optional<std::int64_t> judge_input_tokens;
    std::optional<std::int64_t> judge_output_tokens;
    std::int64_t answers_without_model_tokens = 0;
    std::int64_t answers_without_judge_tokens = 0;
    std::optional<std::int64_t> answer_time_ms_median;
    std::optional<std::int64_t> answer_time_ms_p95;
    std::optional<std::int64_t> judge_time_ms_median;
    std::optional<double> wall_time_s;
};

// Hands out the statement prepared for `sql` on the reader's connection,
// reset and with no bindings (a reader may keep statements between calls).
using PrepareStatement = std::function<SQLite::Statement&(const std::string& sql)>;

// The figures of `run` read with the statements `prepare` hands out.
RunUsage read_run_usage(const TestRun& run, const PrepareStatement& prepare);

// The figures of `run` read from the database file at `db_path` over a
// read-only connection of its own, in one read transaction.
RunUsage read_run_usage(const std::filesystem::path& db_path, const TestRun& run);

// The value at the 1-based rank ceil(percent/100 · n) of `sorted` (n values,
// ascending); null when empty. `percent` is from 1 to 100.
std::optional<std::int64_t> nearest_rank(const std::vector<std::int64_t>& sorted, int percent);

}  // namespace olb::store
