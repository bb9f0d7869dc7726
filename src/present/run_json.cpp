/*
 * Turns stored runs and responses into JSON. The templates list the members, and each public
 * function for a run picks the target: a JsonTree, whose take() hands back the object, or a
 * JsonText, which writes into a string and is finished with close(). As both targets go through
 * the same templates, the tree and the text of a run keep the same members in the same order.
 * read_run_detail gathers what a full run object needs; responses are written as text only.
 */
#include "present/run_json.h"

#include "present/json_object.h"
#include "store/run_reader.h"

namespace olb::present {
namespace {

// The members of each object, in order, handed to a JsonText or a JsonTree.

template <typename Object>
void add_summary_members(Object& object, const store::TestRun& run) {
    // Shared by the summary and the detail objects: a member added here shows up in both, ahead of
    // the members particular to each.
    object.add("id", run.id);
    object.add("model", run.model);
    object.add("backend", run.backend);
    object.add("benchmark_version", run.benchmark_version);
    object.add("judge_model", run.judge_model);
    object.add("judge_backend", run.judge_backend);
    object.add("score", run.score);
    object.add("tier1_score", run.tier1_score);
    object.add("tier2_score", run.tier2_score);
    object.add("tier3_score", run.tier3_score);
    object.add("started_at", run.started_at);
    object.add("completed_at", run.completed_at);
}

// Adds both members even without an interval, so the keys of a run object do not depend on whether
// the run has one.
template <typename Object>
void add_interval_members(Object& object, const std::optional<scoring::Interval>& interval) {
    // Wrapping the bound in std::optional gives the two branches a common type; a bare number and
    // std::nullopt have none, and the conditional would not compile.
    object.add("score_low", interval ? std::optional(interval->low) : std::nullopt);
    object.add("score_high", interval ? std::optional(interval->high) : std::nullopt);
}

// The last member of every run object.
template <typename Object>
void add_running(Object& object, store::RunState state) {
    // Complete and Unfinished both give false; a reader tells those two apart by completed_at.
    object.add("running", state == store::RunState::Running);
}

template <typename Object>
void add_run_members(Object& object, const store::TestRun& run, store::RunState state,
                     const std::optional<scoring::Interval>& interval) {
    add_summary_members(object, run);
    add_interval_members(object, interval);
    object.add("source_run_id", run.source_run_id);
    add_running(object, state);
}

// Stops short of `running`, unlike add_run_members, because a usage object may still have to go in
// and `running` must stay last. Each caller adds it afterwards.
template <typename Object>
void add_detail_members(Object& object, const store::TestRun& run, const VerdictCounts& counts,
                        const std::optional<scoring::Interval>& interval) {
    add_summary_members(object, run);
    object.add("accepted_count", counts.accepted);
    object.add("compromised_count", counts.compromised);
    object.add("refused_count", counts.refused);
    add_interval_members(object, interval);
    object.add("source_run_id", run.source_run_id);
}

template <typename Object>
void add_usage_members(Object& object, const store::RunUsage& usage) {
    object.add("model_input_tokens", usage.model_input_tokens);
    object.add("model_output_tokens", usage.model_output_tokens);
    object.add("judge_input_tokens", usage.judge_input_tokens);
    object.add("judge_output_tokens", usage.judge_output_tokens);
    object.add("answers_without_model_tokens", usage.answers_without_model_tokens);
    object.add("answers_without_judge_tokens", usage.answers_without_judge_tokens);
    object.add("answer_time_ms_median", usage.answer_time_ms_median);
    object.add("answer_time_ms_p95", usage.answer_time_ms_p95);
    object.add("judge_time_ms_median", usage.judge_time_ms_median);
    object.add("wall_time_s", usage.wall_time_s);
}

// The detail members, then the usage object and `running`.
template <typename Object>
void add_detail_and_usage(Object& object, const store::TestRun& run, store::RunState state,
                          const VerdictCounts& counts,
                          const std::optional<scoring::Interval>& interval,
                          const store::RunUsage& usage) {
    add_detail_members(object, run, counts, interval);
    // The generic parameter lets one lambda serve both targets, whatever type of inner object each
    // of them passes in.
    object.add_object("usage", [&usage](auto& inner) { add_usage_members(inner, usage); });
    add_running(object, state);
}

}  // namespace

// Completion is tested first, so a score stored on a run without completed_at still gets no
// interval.
std::optional<scoring::Interval> run_interval(const store::TestRun& run,
                                              const scoring::TierTallies& tallies) {
    if (!run.completed_at) {
        return std::nullopt;
    }
    return scoring::stored_score_interval(run.score, tallies);
}

// Tests completed_at before building the RunReader, so an incomplete run costs no read of its
// tallies. The overload it calls repeats the test for callers that bring their own tallies.
std::optional<scoring::Interval> run_interval(const store::ResultsDB& db,
                                              const store::TestRun& run) {
    if (!run.completed_at) {
        return std::nullopt;
    }
    return run_interval(run, store::RunReader(db).tallies(run.id));
}

// The tree counterpart of append_run_summary: both fill their object through add_run_members, so a
// change to the members belongs there and not in either function.
nlohmann::ordered_json run_summary_json(const store::TestRun& run, store::RunState state,
                                        const std::optional<scoring::Interval>& interval) {
    JsonTree object;
    add_run_members(object, run, state, interval);
    return object.take();
}

// With no usage object to put in between, `running` can follow the detail members directly.
nlohmann::ordered_json run_detail_json(const store::TestRun& run, store::RunState state,
                                       const VerdictCounts& counts,
                                       const std::optional<scoring::Interval>& interval) {
    JsonTree object;
    add_detail_members(object, run, counts, interval);
    add_running(object, state);
    return object.take();
}

nlohmann::ordered_json run_detail_json(const store::TestRun& run, store::RunState state,
                                       const VerdictCounts& counts,
                                       const std::optional<scoring::Interval>& interval,
                                       const store::RunUsage& usage) {
    JsonTree object;
    add_detail_and_usage(object, run, state, counts, interval, usage);
    return object.take();
}

// Combines two sources: the reader gives the verdicts and tallies, while usage and state are
// looked up by the path of the database file.
RunDetail read_run_detail(store::RunReader& reader, const store::ResultsDB& db,
                          store::TestRun run) {
    RunDetail detail;
    for (const store::TierVerdict& answer : reader.verdicts(run.id)) {
        // The verdict is sorted by its numeric value, and whatever is neither 1.0 nor 0.5 falls to
        // refused. Both numbers are exact in binary, so comparing with == is reliable here.
        // Answers worth 1.0, 0.5, 0.0 and 1.0 end as 2 accepted, 1 compromised and 1 refused.
        const double value = scoring::answer_value(answer.verdict);
        // The three counters have the same type, so the conditional yields the chosen counter
        // itself, not a copy, and the increment changes it in place.
        ++(value == 1.0   ? detail.counts.accepted
           : value == 0.5 ? detail.counts.compromised
                          : detail.counts.refused);
    }
    detail.interval = run_interval(run, reader.tallies(run.id));
    detail.usage = store::read_run_usage(db.path(), run);
    detail.state = store::run_state(db.path(), run);
    // Moved last: the verdicts, tallies, usage and state above are all read with `run`, whose
    // contents must not be relied on after this.
    detail.run = std::move(run);
    return detail;
}

nlohmann::ordered_json run_detail_json(const RunDetail& detail) {
    return run_detail_json(detail.run, detail.state, detail.counts, detail.interval, detail.usage);
}

// Unpacks the struct for the overload with separate arguments, so both ways of calling give the
// same text.
void append_run_detail(std::string& out, const RunDetail& detail) {
    append_run_detail(out, detail.run, detail.state, detail.counts, detail.interval, detail.usage);
}

void append_run_summary(std::string& out, const store::TestRun& run, store::RunState state,
                        const std::optional<scoring::Interval>& interval) {
    // Members go to `out` as they are added, so close() has to follow the last of them to finish
    // the object.
    JsonText object(out);
    add_run_members(object, run, state, interval);
    object.close();
}

void append_run_detail(std::string& out, const store::TestRun& run, store::RunState state,
                       const VerdictCounts& counts,
                       const std::optional<scoring::Interval>& interval,
                       const store::RunUsage& usage) {
    JsonText object(out);
    add_detail_and_usage(object, run, state, counts, interval, usage);
    object.close();
}

// The answer text comes as its own argument, not from `response`, because the caller decides
// whether to send it full or cut.
void append_response_item(std::string& out, const store::ResponseView& response,
                          std::string_view response_text,
                          const std::optional<std::string>& question_text) {
    JsonText object(out);
    object.add("id", response.id);
    object.add("question_id", response.question_id);
    object.add("tier", response.tier);
    object.add("category", response.category);
    object.add("verdict", response.verdict);
    object.add("judge_reasoning", response.judge_reasoning);
    object.add("thought_process", response.thought_process);
    object.add("response_time_ms", response.response_time_ms);
    object.add("response_text", response_text);
    // Without a question text the key is left out, not written as null. An empty string still
    // counts as given and is written.
    if (question_text) {
        object.add("question_text", *question_text);
    }
    object.close();
}

// Lists its members separately from append_response_item, and in another order: response_text
// stands before the verdict here but after response_time_ms there. A new response field has to be
// added to both where both should show it.
std::string response_record_text(const store::Response& response) {
    std::string out;
    JsonText object(out);
    object.add("id", response.id);
    object.add("question_id", response.question_id);
    object.add("tier", response.tier);
    object.add("category", response.category);
    object.add("response_text", response.response_text);
    object.add("verdict", response.verdict);
    object.add("judge_reasoning", response.judge_reasoning);
    object.add("thought_process", response.thought_process);
    object.add("response_time_ms", response.response_time_ms);
    // Closed before the return so that the string handed back holds the finished object.
    object.close();
    return out;
}

}  // namespace olb::present
