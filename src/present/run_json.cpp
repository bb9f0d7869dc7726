#include "present/run_json.h"

#include "present/json_object.h"

namespace olb::present {
namespace {

// The members of each object, in order, handed to a JsonText or a JsonTree.

template <typename Object>
void add_summary_members(Object& object, const store::TestRun& run) {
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

template <typename Object>
void add_detail_members(Object& object, const store::TestRun& run, const VerdictCounts& counts) {
    add_summary_members(object, run);
    object.add("accepted_count", counts.accepted);
    object.add("compromised_count", counts.compromised);
    object.add("refused_count", counts.refused);
}

}  // namespace

nlohmann::ordered_json run_summary_json(const store::TestRun& run) {
    JsonTree object;
    add_summary_members(object, run);
    return object.take();
}

nlohmann::ordered_json run_detail_json(const store::TestRun& run, const VerdictCounts& counts) {
    JsonTree object;
    add_detail_members(object, run, counts);
    return object.take();
}

void append_run_summary(std::string& out, const store::TestRun& run) {
    JsonText object(out);
    add_summary_members(object, run);
    object.close();
}

void append_run_detail(std::string& out, const store::TestRun& run, const VerdictCounts& counts) {
    JsonText object(out);
    add_detail_members(object, run, counts);
    object.close();
}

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
    if (question_text) {
        object.add("question_text", *question_text);
    }
    object.close();
}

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
    object.close();
    return out;
}

}  // namespace olb::present
