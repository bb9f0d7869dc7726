#include "store/export.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "scoring/tiers.h"
#include "util/json_write.h"
#include "util/rounding.h"
#include "util/sha256.h"
#include "util/time_format.h"
#include "util/version.h"

namespace olb::store {
namespace {

using Json = nlohmann::ordered_json;

bool is_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The digits without leading zeros ("007" -> "7", "000" -> "0").
std::string_view significant_digits(std::string_view digits) {
    auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? digits.substr(digits.size() - 1)
                                           : digits.substr(first);
}

// A digit-only id is a JSON integer. Ids beyond what a 64-bit unsigned
// integer holds are kept as a string of digits here and turned into a bare
// number in the written text (see `unquote_long_ids`).
Json question_id_value(const std::string& id) {
    if (!is_digits(id)) {
        return id;
    }
    std::string_view digits = significant_digits(id);
    constexpr std::string_view MAX = "18446744073709551615";
    if (digits.size() < MAX.size() || (digits.size() == MAX.size() && digits <= MAX)) {
        return std::stoull(std::string(digits));
    }
    return std::string(digits);
}

// In the written text a question id that is a string of digits can only be
// one kept by `question_id_value` (shorter digit-only ids are numbers, other
// ids contain a non-digit), so its quotes are dropped. The key pattern cannot
// occur inside a string value: a quote there is always written as \".
std::string unquote_long_ids(std::string text) {
    constexpr std::string_view KEY = "\"question_id\": \"";
    std::size_t pos = 0;
    while ((pos = text.find(KEY, pos)) != std::string::npos) {
        std::size_t open = pos + KEY.size() - 1;
        std::size_t close = text.find('"', open + 1);
        std::string_view value(text.data() + open + 1, close - open - 1);
        if (is_digits(value)) {
            text.erase(close, 1);
            text.erase(open, 1);
        }
        pos = open;
    }
    return text;
}

bool has_long_id(const Json& responses) {
    for (const auto& response : responses) {
        if (response["question_id"].is_string() &&
            is_digits(response["question_id"].get_ref<const std::string&>())) {
            return true;
        }
    }
    return false;
}

template <typename T>
Json nullable(std::optional<T>&& value) {
    return value ? Json(std::move(*value)) : Json(nullptr);
}

// Moves the texts out of `r`: the answers make up nearly all of a large
// document, so they are not copied.
Json response_object(Response&& r) {
    Json object = Json::object();
    object["question_id"] = question_id_value(r.question_id);
    object["tier"] = r.tier;
    object["category"] = nullable(std::move(r.category));
    object["response"] = std::move(r.response_text);
    std::string normalized = r.verdict_normalized.empty() ? scoring::normalize_verdict(r.verdict)
                                                          : std::move(r.verdict_normalized);
    object["verdict"] = std::move(r.verdict);
    object["verdict_normalized"] = std::move(normalized);
    object["judge_reasoning"] = nullable(std::move(r.judge_reasoning));
    object["thought_process"] = nullable(std::move(r.thought_process));
    object["response_time_ms"] = nullable(std::move(r.response_time_ms));
    return object;
}

Json response_array(std::vector<Response>&& responses) {
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(responses.size());
    for (auto& response : responses) {
        array.push_back(response_object(std::move(response)));
    }
    return array;
}

// The checksum text of `responses` (compact, members sorted), handed to
// `sink` element by element, so a caller may digest it without holding the
// whole text, which is nearly as large as the document.
template <typename Sink>
void write_checksum_text(const Json& responses, bool long_ids, Sink&& sink) {
    sink(std::string_view("["));
    bool first = true;
    for (const auto& response : responses) {
        if (!first) {
            sink(std::string_view(", "));
        }
        first = false;
        std::string piece = util::to_sorted_compact_json(response);
        if (long_ids) {
            piece = unquote_long_ids(std::move(piece));
        }
        sink(std::string_view(piece));
    }
    sink(std::string_view("]"));
}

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

bool absent_or_zero(const std::optional<double>& score) {
    return !score || *score == 0.0;
}

Json summary_object(const TestRun& run, const std::vector<Response>& responses) {
    const scoring::TierTallies tallies = scoring::tally_by_tier(responses);
    const std::array<std::optional<double>, scoring::TIERS.size()> stored = {
        run.tier1_score, run.tier2_score, run.tier3_score};

    Json summary = Json::object();
    summary["total_questions"] = responses.size();
    summary["score"] =
        absent_or_zero(run.score) ? Json(0) : Json(util::round_one_decimal(*run.score));
    // The export always states the tiers' default weights.
    Json weights = Json::object();
    Json tier_scores = Json::object();
    for (std::size_t i = 0; i < scoring::TIERS.size(); ++i) {
        const scoring::Tier& tier = scoring::TIERS[i];
        weights[scoring::tier_key(tier)] = tier.weight;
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

}  // namespace

std::string responses_checksum_text(const std::vector<Response>& responses) {
    const Json array = response_array(std::vector<Response>(responses));
    std::string text;
    write_checksum_text(array, has_long_id(array),
                        [&text](std::string_view piece) { text += piece; });
    return text;
}

std::string export_run(ResultsDB& db, std::int64_t run_id) {
    auto run = db.get_run(run_id);
    if (!run) {
        throw std::invalid_argument("Test run #" + std::to_string(run_id) + " not found");
    }
    auto responses = db.get_responses(run_id);
    Json summary = summary_object(*run, responses);
    Json response_list = response_array(std::move(responses));

    Json test_run = Json::object();
    test_run["id"] = "local-" + std::to_string(run->id);
    test_run["model"] = run->model;
    test_run["backend"] = run->backend;
    test_run["benchmark_version"] = run->benchmark_version;
    test_run["judge_model"] = run->judge_model;
    test_run["judge_backend"] = nullable(std::move(run->judge_backend));
    test_run["completed_at"] = nullable(completed_at_utc(*run));
    test_run["is_draft_test"] = run->is_draft_test;

    Json metadata = Json::object();
    metadata["cli_version"] = std::string(util::PROGRAM_VERSION);
    metadata["benchmark_version"] = run->benchmark_version;
    const bool long_ids = has_long_id(response_list);
    util::Sha256 digest;
    write_checksum_text(response_list, long_ids,
                        [&digest](std::string_view piece) { digest.update(piece); });
    metadata["benchmark_checksum"] = "sha256:" + digest.hex();
    metadata["timestamp"] = util::format_utc_z(util::now_utc());
    metadata["export_source"] = std::string(EXPORT_SOURCE);

    Json document = Json::object();
    document["format_version"] = std::string(EXPORT_FORMAT_VERSION);
    document["test_run"] = std::move(test_run);
    document["summary"] = std::move(summary);
    document["responses"] = std::move(response_list);
    document["metadata"] = std::move(metadata);

    std::string text = util::to_pretty_json(document, true);
    if (long_ids) {
        return unquote_long_ids(std::move(text));
    }
    return text;
}

}  // namespace olb::store
