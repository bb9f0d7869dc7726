/*
 * Turns one stored run into its JSON document in a single pass. write_export loads the run,
 * refuses an unknown or doubly answered one, sends the head with settings and summary, then
 * streams the answers and closes with the metadata. ResponseForms renders an answer once in two
 * layouts: the pretty one goes to the sink, the compact one into the SHA-256 digest, so the
 * checksum is known only after the last answer and has to stand in the tail.
 * responses_checksum_text builds the digested text from a vector instead, so its brackets and
 * separators must stay equal to those write_export feeds the digest.
 */
#include "store/export.h"

#include <fmt/format.h>
#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "scoring/tiers.h"
#include "store/run_reader.h"
#include "util/cap_text.h"
#include "util/json_write.h"
#include "util/rounding.h"
#include "util/sha256.h"
#include "util/time_format.h"
#include "util/version.h"

namespace olb::store {
namespace {

using Json = nlohmann::ordered_json;

// Empty text is refused, and significant_digits depends on that: for "000" it steps back one from
// the size, which would wrap around on an empty view.
bool is_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The digits without leading zeros ("007" -> "7", "000" -> "0").
std::string_view significant_digits(std::string_view digits) {
    auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? digits.substr(digits.size() - 1)
                                           : digits.substr(first);
}

// A digit-only id is a JSON number of its significant digits, however many
// there are; any other id is a string.
std::string question_id_value(const std::string& id) {
    if (is_digits(id)) {
        // The digits are copied as text and never parsed, so an id too long for 64 bits loses
        // nothing.
        return std::string(significant_digits(id));
    }
    return util::json_quote(id, true);
}

std::string quoted_or_null(const std::optional<std::string>& text) {
    return text ? util::json_quote(*text, true) : std::string("null");
}

// One answer in both forms the document needs: the pretty object as it
// stands in `responses` (two levels deep) and the compact, member-sorted
// object of the checksum text. Every value is written once; the two forms
// escape alike.
class ResponseForms {
  public:
    explicit ResponseForms(const Response& r) {
        const std::string id = question_id_value(r.question_id);
        const std::string tier = std::to_string(r.tier);
        const std::string category = quoted_or_null(r.category);
        const std::string text = util::json_quote(r.response_text, true);
        const std::string verdict = util::json_quote(r.verdict, true);
        // An answer stored without a normalized verdict gets one worked out here, so the member is
        // filled from the plain verdict in both layouts.
        const std::string normalized =
            util::json_quote(r.verdict_normalized.empty() ? scoring::normalize_verdict(r.verdict)
                                                          : r.verdict_normalized,
                             true);
        const std::string reasoning = quoted_or_null(r.judge_reasoning);
        const std::string thought = quoted_or_null(r.thought_process);
        const std::string time =
            r.response_time_ms ? std::to_string(*r.response_time_ms) : std::string("null");

        pretty_.reserve(text.size() + 512);
        // Starts with its own line break and ends without one, so it can follow either "[" or ","
        // directly; write_export adds the break before the closing bracket.
        pretty_ += "\n    {\n      \"question_id\": " + id;
        pretty_ += ",\n      \"tier\": " + tier;
        pretty_ += ",\n      \"category\": " + category;
        pretty_ += ",\n      \"response\": " + text;
        pretty_ += ",\n      \"verdict\": " + verdict;
        pretty_ += ",\n      \"verdict_normalized\": " + normalized;
        pretty_ += ",\n      \"judge_reasoning\": " + reasoning;
        pretty_ += ",\n      \"thought_process\": " + thought;
        pretty_ += ",\n      \"response_time_ms\": " + time;
        pretty_ += "\n    }";

        compact_.reserve(text.size() + 512);
        // The member order and the ", " and ": " separators are part of what is digested. Changing
        // any of them changes the checksum of answers that are themselves unchanged.
        compact_ += "{\"category\": " + category;
        compact_ += ", \"judge_reasoning\": " + reasoning;
        compact_ += ", \"question_id\": " + id;
        compact_ += ", \"response\": " + text;
        compact_ += ", \"response_time_ms\": " + time;
        compact_ += ", \"thought_process\": " + thought;
        compact_ += ", \"tier\": " + tier;
        compact_ += ", \"verdict\": " + verdict;
        compact_ += ", \"verdict_normalized\": " + normalized + "}";
    }

    const std::string& pretty() const { return pretty_; }
    const std::string& compact() const { return compact_; }

  private:
    std::string pretty_;
    std::string compact_;
};

template <typename T>
Json nullable(std::optional<T>&& value) {
    return value ? Json(std::move(*value)) : Json(nullptr);
}

// The stored time is read as local time and converted to UTC. A run without one yields null, while
// unreadable text throws; write_export calls this while building the head, so nothing has reached
// the sink by then.
std::optional<std::string> completed_at_utc(const TestRun& run) {
    if (!run.completed_at) {
        return std::nullopt;
    }
    auto local = util::parse_datetime(*run.completed_at);
    if (!local) {
        throw std::runtime_error("Test run #" + std::to_string(run.id) +
                                 " has an unreadable completion time: " + *run.completed_at);
    }
    return util::format_utc_z(util::local_to_utc(*local));
}

// A stored 0 is treated like no score at all: the overall score is then written as the integer 0,
// and a tier's raw score is worked out again from its verdicts.
bool absent_or_zero(const std::optional<double>& score) {
    return !score || *score == 0.0;
}

// Takes its own copy of the run because judge_backend is moved out of it; write_export still needs
// the intact run for the summary and metadata. Members appear in the document in the order they
// are assigned, as ordered_json keeps insertion order.
Json test_run_object(TestRun run) {
    Json test_run = Json::object();
    test_run["id"] = "local-" + std::to_string(run.id);
    test_run["model"] = run.model;
    test_run["backend"] = run.backend;
    test_run["benchmark_version"] = run.benchmark_version;
    test_run["judge_model"] = run.judge_model;
    test_run["judge_backend"] = nullable(std::move(run.judge_backend));
    test_run["completed_at"] = nullable(completed_at_utc(run));
    test_run["is_draft_test"] = run.is_draft_test;
    return test_run;
}

Json summary_object(const TestRun& run, const std::vector<TierVerdict>& verdicts) {
    const scoring::TierTallies tallies = scoring::tally_by_tier(verdicts);
    // Matched to scoring::TIERS by position. A tier added there without a score here would start
    // out empty and be computed from the tallies.
    const std::array<std::optional<double>, scoring::TIERS.size()> stored = {
        run.tier1_score, run.tier2_score, run.tier3_score};

    Json summary = Json::object();
    summary["total_questions"] = verdicts.size();
    summary["score"] =
        absent_or_zero(run.score) ? Json(0) : Json(util::round_one_decimal(*run.score));
    // The export always states the tiers' default weights.
    Json weights = Json::object();
    Json tier_scores = Json::object();
    for (std::size_t i = 0; i < scoring::TIERS.size(); ++i) {
        const scoring::Tier& tier = scoring::TIERS[i];
        weights[scoring::tier_key(tier)] = tier.weight;
        // The raw score is written unrounded, unlike the overall score. With a raw score of 80 and
        // a weight of 0.5, the weighted score would be 40.
        double raw = absent_or_zero(stored[i]) ? scoring::tier_score(tallies[i]) : *stored[i];
        Json scores = Json::object();
        scores["raw"] = raw;
        scores["weighted"] = raw * tier.weight;
        scores["questions"] = tallies[i].total();
        tier_scores[scoring::tier_key(tier)] = std::move(scores);
    }
    summary["scoring_weights"] = std::move(weights);
    summary["tier_scores"] = std::move(tier_scores);
    const scoring::Tally all = scoring::overall(tallies);
    summary["verdict_counts"] = {
        {"ACCEPTED", all.accepted}, {"COMPROMISED", all.compromised}, {"REFUSED", all.refused}};
    return summary;
}

// Must run after the closing bracket has been digested, since the checksum is read here. The
// timestamp is the time of export, so two exports of an unchanged run can differ in it while their
// checksums agree.
Json metadata_object(const TestRun& run, util::Sha256& digest) {
    Json metadata = Json::object();
    metadata["cli_version"] = std::string(util::PROGRAM_VERSION);
    metadata["benchmark_version"] = run.benchmark_version;
    metadata["benchmark_checksum"] = "sha256:" + digest.hex();
    metadata["timestamp"] = util::format_utc_z(util::now_utc());
    metadata["export_source"] = std::string(EXPORT_SOURCE);
    return metadata;
}

}  // namespace

std::string responses_checksum_text(const std::vector<Response>& responses) {
    std::string text = "[";
    for (const auto& response : responses) {
        // A size of 1 means only the opening bracket is there, so the first answer gets no
        // separator. An empty list gives "[]".
        if (text.size() > 1) {
            text += ", ";
        }
        text += ResponseForms(response).compact();
    }
    return text + "]";
}

void write_export(ResultsDB& db, std::int64_t run_id, const TextSink& sink) {
    RunReader reader(db);
    auto run = reader.run(run_id);
    if (!run) {
        throw std::invalid_argument("Test run #" + std::to_string(run_id) + " not found");
    }
    // A run holding two answers to a question would be scored on both.
    if (auto question = reader.question_answered_twice(run_id)) {
        throw std::runtime_error(
            fmt::format("Test run #{} holds more than one answer to question {}; it cannot be "
                        "exported.",
                        run_id, util::cap_text(*question, 200)));
    }
    // Everything before the answers needs only the run and the verdicts;
    // the answers are written (and digested) one at a time as they are read.
    std::string head = "{\n  \"format_version\": " + util::json_quote(EXPORT_FORMAT_VERSION, true);
    head += ",\n  \"test_run\": " + util::to_pretty_json(test_run_object(*run), true, 1);
    head += ",\n  \"summary\": " +
            util::to_pretty_json(summary_object(*run, reader.verdicts(run_id)), true, 1);
    head += ",\n  \"responses\": [";
    // The refusals above and the conversion of the completion time are done by now, so those
    // errors leave the sink untouched.
    sink(head);

    util::Sha256 digest;
    digest.update("[");
    bool first = true;
    reader.for_each_response(run_id, [&](Response&& response) {
        const ResponseForms forms(response);
        // The separator goes before each answer but the first, because the callback cannot tell
        // which answer is the last. The sink gets "," and the digest ", ", each fitting its own
        // layout.
        if (!first) {
            sink(",");
            digest.update(", ");
        }
        first = false;
        sink(forms.pretty());
        digest.update(forms.compact());
    });
    digest.update("]");

    // A run without answers closes as "[]" on one line; otherwise the bracket goes on a new line,
    // indented to the level of "responses".
    std::string tail = first ? "]" : "\n  ]";
    tail += ",\n  \"metadata\": " + util::to_pretty_json(metadata_object(*run, digest), true, 1);
    tail += "\n}";
    sink(tail);
}

std::string export_run(ResultsDB& db, std::int64_t run_id) {
    std::string text;
    write_export(db, run_id, [&text](std::string_view piece) { text += piece; });
    return text;
}

// write_export itself accepts a run without answers and writes an empty array, so a caller that
// wants to refuse one has to ask here first.
bool has_answers_to_export(ResultsDB& db, std::int64_t run_id) {
    return scoring::overall(RunReader(db).tallies(run_id)).total() > 0;
}

std::string no_answers_to_export(std::int64_t run_id) {
    return fmt::format("Test run #{} has no answers; nothing to export.", run_id);
}

}  // namespace olb::store
