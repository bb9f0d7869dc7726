#pragma once
// The JSON forms of runs and responses: the viewer's API answers them, the
// report embeds them and `results --json` prints them. Members are in the
// documented order; texts and timestamps are passed on as stored, numbers
// at full precision. Each object's members are listed once (run_json.cpp)
// and written either as text or as a tree (present/json_object.h). Nothing
// here throws beyond allocation failures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "scoring/statistics.h"
#include "store/results_db.h"
#include "store/rows.h"
#include "store/run_reader.h"
#include "store/run_state.h"
#include "store/run_usage.h"

namespace olb::present {

// Number of responses per verdict; verdicts other than the three names
// (null included) count as refused.
struct VerdictCounts {
    std::int64_t accepted = 0;
    std::int64_t compromised = 0;
    std::int64_t refused = 0;
};

// The 95% interval of a run's score as its JSON and `results --run` show
// it: none while the run is incomplete, else that of its stored score
// (scoring::stored_score_interval).
std::optional<scoring::Interval> run_interval(const store::TestRun& run,
                                              const scoring::TierTallies& tallies);
// The same with the run's tallies read from `db` (only when the run is
// complete). Throws SQLite::Exception when the file cannot be read.
std::optional<scoring::Interval> run_interval(const store::ResultsDB& db,
                                              const store::TestRun& run);

// Every object below ends with `running`: true while a process writes the
// run (`state`, store::run_state), false once it is complete or when it was
// left unfinished.

// The twelve members of a run summary, then `score_low` and `score_high`
// (null without an interval), `source_run_id` (as in run_detail_json),
// then `running`.
nlohmann::ordered_json run_summary_json(const store::TestRun& run, store::RunState state,
                                        const std::optional<scoring::Interval>& interval);
// The twelve members, `accepted_count`, `compromised_count`,
// `refused_count`, then `score_low`, `score_high` and `source_run_id` (the
// run whose answers a re-judging graded; null for a run that asked its
// model), then `running`.
nlohmann::ordered_json run_detail_json(const store::TestRun& run, store::RunState state,
                                       const VerdictCounts& counts,
                                       const std::optional<scoring::Interval>& interval);

// The same with `usage` before `running`: the run's token sums, the counts
// of answers without tokens, the answer and judge times and the wall time
// (store::RunUsage), as `results --run N --json`, the viewer's run and the
// report show a run.
nlohmann::ordered_json run_detail_json(const store::TestRun& run, store::RunState state,
                                       const VerdictCounts& counts,
                                       const std::optional<scoring::Interval>& interval,
                                       const store::RunUsage& usage);

// Everything a run's detail object shows: the row, whether a process
// writes it, its verdict counts, the interval of its score (run_interval)
// and its usage.
struct RunDetail {
    store::TestRun run;
    store::RunState state = store::RunState::Complete;
    VerdictCounts counts;
    std::optional<scoring::Interval> interval;
    store::RunUsage usage;
};

// The detail of `run` with its counts and interval read by `reader` and its
// usage from `db`'s file: what `results --run N --json` and `compare --json`
// show of a run. Throws SQLite::Exception when the file cannot be read.
RunDetail read_run_detail(store::RunReader& reader, const store::ResultsDB& db, store::TestRun run);

// run_detail_json with usage, of `detail`: the one form of a run's object
// wherever a run is shown whole (`results --run N --json`, /api/runs/N,
// both runs of a comparison, the report).
nlohmann::ordered_json run_detail_json(const RunDetail& detail);
void append_run_detail(std::string& out, const RunDetail& detail);

// Appends to `out` the text of run_summary_json / run_detail_json in the
// form of the viewer's answers (one line, non-ASCII escaped), written
// directly.
void append_run_summary(std::string& out, const store::TestRun& run, store::RunState state,
                        const std::optional<scoring::Interval>& interval);
void append_run_detail(std::string& out, const store::TestRun& run, store::RunState state,
                       const VerdictCounts& counts,
                       const std::optional<scoring::Interval>& interval,
                       const store::RunUsage& usage);

// Appends to `out` a response as the viewer lists it, in the text form of
// the viewer's answers (one line, non-ASCII escaped), written directly: a
// page of hundreds of answers builds no object per item. `response_text` is
// the text to send (full or cut); `question_text` is added only when given.
void append_response_item(std::string& out, const store::ResponseView& response,
                          std::string_view response_text,
                          const std::optional<std::string>& question_text);

// A response as the report embeds it: every text in full, as compact JSON
// text (non-ASCII escaped), written directly since the report writes one
// per stored answer.
std::string response_record_text(const store::Response& response);

}  // namespace olb::present
