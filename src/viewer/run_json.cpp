/*
 * Turns runs and responses into JSON in two ways: as ordered objects that a caller can extend, and
 * as text appended straight to a string without building an object first. The text functions write
 * names and punctuation by hand and leave the escaping of strings to `append_json_quote`. The
 * run's members are listed once for each way, so a member added, renamed or moved in one has to
 * change in the other too.
 */
#include "viewer/run_json.h"

#include <cmath>

#include "util/json_write.h"

namespace olb::viewer {
namespace {

// Both branches are wrapped as JSON values because the conditional needs one common type.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A template so that it takes optional strings and optional views alike. An empty string that is
// present is written as a quoted empty string, not as null.
template <typename Text>
void append_text_or_null(std::string& out, const std::optional<Text>& text) {
    if (text) {
        util::append_json_quote(out, *text, true);
    } else {
        out += "null";
    }
}

// A number as the JSON writer writes it: NaN and the infinities as null.
void append_real_or_null(std::string& out, const std::optional<double>& value) {
    // Presence is tested, not the value, so a score of 0 is written as a number. The test comes
    // first because an empty optional must not be dereferenced.
    out += value && std::isfinite(*value) ? util::format_float(*value) : std::string("null");
}

// The members of run_summary_json, without the braces.
void append_summary_members(std::string& out, const store::TestRun& run) {
    // The first member has no comma before it and each later one brings its own, so a caller can
    // go on adding members after the last, as `append_run_detail` does.
    out += "\"id\": ";
    out += std::to_string(run.id);
    out += ", \"model\": ";
    util::append_json_quote(out, run.model, true);
    out += ", \"backend\": ";
    util::append_json_quote(out, run.backend, true);
    out += ", \"benchmark_version\": ";
    util::append_json_quote(out, run.benchmark_version, true);
    out += ", \"judge_model\": ";
    util::append_json_quote(out, run.judge_model, true);
    out += ", \"judge_backend\": ";
    append_text_or_null(out, run.judge_backend);
    out += ", \"score\": ";
    append_real_or_null(out, run.score);
    out += ", \"tier1_score\": ";
    append_real_or_null(out, run.tier1_score);
    out += ", \"tier2_score\": ";
    append_real_or_null(out, run.tier2_score);
    out += ", \"tier3_score\": ";
    append_real_or_null(out, run.tier3_score);
    out += ", \"started_at\": ";
    util::append_json_quote(out, run.started_at, true);
    out += ", \"completed_at\": ";
    append_text_or_null(out, run.completed_at);
}

}  // namespace

// An ordered object keeps its members as inserted, so the order of these assignments is the order
// of the output; it matches `append_summary_members`.
nlohmann::ordered_json run_summary_json(const store::TestRun& run) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = run.id;
    json["model"] = run.model;
    json["backend"] = run.backend;
    json["benchmark_version"] = run.benchmark_version;
    json["judge_model"] = run.judge_model;
    json["judge_backend"] = or_null(run.judge_backend);
    json["score"] = or_null(run.score);
    json["tier1_score"] = or_null(run.tier1_score);
    json["tier2_score"] = or_null(run.tier2_score);
    json["tier3_score"] = or_null(run.tier3_score);
    json["started_at"] = run.started_at;
    json["completed_at"] = or_null(run.completed_at);
    return json;
}

// The counts follow the summary's members, as in `append_run_detail`.
nlohmann::ordered_json run_detail_json(const store::TestRun& run, const VerdictCounts& counts) {
    nlohmann::ordered_json json = run_summary_json(run);
    json["accepted_count"] = counts.accepted;
    json["compromised_count"] = counts.compromised;
    json["refused_count"] = counts.refused;
    return json;
}

// What `out` already holds stays in front, so several runs can go into one string; the caller
// writes the brackets and the commas between them.
void append_run_summary(std::string& out, const store::TestRun& run) {
    out += '{';
    append_summary_members(out, run);
    out += '}';
}

void append_run_detail(std::string& out, const store::TestRun& run, const VerdictCounts& counts) {
    out += '{';
    append_summary_members(out, run);
    // Counts of 5, 1 and 0 end the object with "accepted_count": 5, "compromised_count": 1,
    // "refused_count": 0.
    out += ", \"accepted_count\": ";
    out += std::to_string(counts.accepted);
    out += ", \"compromised_count\": ";
    out += std::to_string(counts.compromised);
    out += ", \"refused_count\": ";
    out += std::to_string(counts.refused);
    out += '}';
}

// The answer text is the `response_text` argument, not something read from `response`. The views
// are used up during the call: their text is written into `out`, so nothing points into the
// database row afterwards.
void append_response_item(std::string& out, const store::ResponseView& response,
                          std::string_view response_text,
                          const std::optional<std::string>& question_text) {
    out += "{\"id\": ";
    out += std::to_string(response.id);
    out += ", \"question_id\": ";
    util::append_json_quote(out, response.question_id, true);
    out += ", \"tier\": ";
    out += std::to_string(response.tier);
    out += ", \"category\": ";
    append_text_or_null(out, response.category);
    out += ", \"verdict\": ";
    util::append_json_quote(out, response.verdict, true);
    out += ", \"judge_reasoning\": ";
    append_text_or_null(out, response.judge_reasoning);
    out += ", \"thought_process\": ";
    append_text_or_null(out, response.thought_process);
    out += ", \"response_time_ms\": ";
    // A time of 0 is written as 0; null means that no time is stored.
    out += response.response_time_ms ? std::to_string(*response.response_time_ms) : "null";
    out += ", \"response_text\": ";
    util::append_json_quote(out, response_text, true);
    // Without a question text the member is left out altogether, unlike `category` and the other
    // optional members, which are written as null.
    if (question_text) {
        out += ", \"question_text\": ";
        util::append_json_quote(out, *question_text, true);
    }
    out += '}';
}

// Close to `append_response_item` but not interchangeable with it: here `response_text` comes
// right after `category`, it is read from the response itself, and there is no question text. The
// result is one object with no line break added after it.
std::string response_record_text(const store::Response& r) {
    std::string out = "{\"id\": " + std::to_string(r.id);
    out += ", \"question_id\": ";
    util::append_json_quote(out, r.question_id, true);
    out += ", \"tier\": " + std::to_string(r.tier);
    out += ", \"category\": ";
    append_text_or_null(out, r.category);
    out += ", \"response_text\": ";
    util::append_json_quote(out, r.response_text, true);
    out += ", \"verdict\": ";
    util::append_json_quote(out, r.verdict, true);
    out += ", \"judge_reasoning\": ";
    append_text_or_null(out, r.judge_reasoning);
    out += ", \"thought_process\": ";
    append_text_or_null(out, r.thought_process);
    out += ", \"response_time_ms\": " +
           (r.response_time_ms ? std::to_string(*r.response_time_ms) : std::string("null"));
    return out + "}";
}

}  // namespace olb::viewer
