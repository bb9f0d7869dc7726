#include "present/comparison.h"

#include <fmt/format.h>

#include <cmath>

#include "store/run_reader.h"
#include "util/rounding.h"

namespace olb::present {
namespace {

nlohmann::ordered_json number_or_null(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? nlohmann::ordered_json(*value)
                                          : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json score_row(std::string_view name, const scoring::ComparisonRow& row) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = name;
    json["a"] = number_or_null(row.a);
    json["b"] = number_or_null(row.b);
    json["delta"] = number_or_null(row.delta);
    json["delta_low"] =
        number_or_null(row.delta_interval ? std::optional(row.delta_interval->low) : std::nullopt);
    json["delta_high"] =
        number_or_null(row.delta_interval ? std::optional(row.delta_interval->high) : std::nullopt);
    json["outcome"] = row.outcome ? nlohmann::ordered_json(outcome_key(*row.outcome))
                                  : nlohmann::ordered_json(nullptr);
    return json;
}

}  // namespace

RunNotFoundError::RunNotFoundError(std::int64_t run_id)
    : std::runtime_error("Test run #" + std::to_string(run_id) + " not found."), run_id_(run_id) {}

RunComparison load_comparison(const store::ResultsDB& db, std::int64_t run_a, std::int64_t run_b) {
    store::RunReader reader(db);
    auto a = reader.run(run_a);
    if (!a) {
        throw RunNotFoundError(run_a);
    }
    auto b = reader.run(run_b);
    if (!b) {
        throw RunNotFoundError(run_b);
    }
    RunComparison loaded{*a, *b, reader.tallies(run_a), reader.tallies(run_b), {}, {}};
    const std::vector<scoring::GradedAnswer> answers_a = reader.graded_answers(run_a);
    const std::vector<scoring::GradedAnswer> answers_b = reader.graded_answers(run_b);
    loaded.comparison = scoring::compare_runs(answers_a, answers_b);
    if (loaded.comparison.paired > 0 && !reader.paired_answer_texts_differ(run_a, run_b)) {
        loaded.agreement = scoring::judge_agreement(answers_a, answers_b);
    }
    return loaded;
}

bool scored_with_other_weights(const store::TestRun& run, const scoring::TierTallies& tallies) {
    return run.score &&
           !scoring::same_score(*run.score, scoring::fixed_weight_score(tallies).value);
}

std::string_view outcome_key(scoring::Outcome outcome) {
    switch (outcome) {
        case scoring::Outcome::AHigher:
            return "a_higher";
        case scoring::Outcome::BHigher:
            return "b_higher";
        case scoring::Outcome::NoClearDifference:
            break;
    }
    return "no_clear_difference";
}

std::string outcome_sentence(const scoring::Comparison& comparison, std::int64_t run_a,
                             std::int64_t run_b) {
    const scoring::ComparisonRow& overall = comparison.overall;
    if (!overall.delta || !overall.delta_interval || !overall.outcome) {
        return "No interval: too few paired answers.";
    }
    const scoring::Interval& interval = *overall.delta_interval;
    switch (*overall.outcome) {
        case scoring::Outcome::BHigher:
            return fmt::format("Run #{} scores higher by {} points (95% interval {} to {}).", run_b,
                               util::format_one_decimal(*overall.delta),
                               util::format_one_decimal(interval.low),
                               util::format_one_decimal(interval.high));
        case scoring::Outcome::AHigher:
            return fmt::format("Run #{} scores higher by {} points (95% interval {} to {}).", run_a,
                               util::format_one_decimal(-*overall.delta),
                               util::format_one_decimal(-interval.high),
                               util::format_one_decimal(-interval.low));
        case scoring::Outcome::NoClearDifference:
            break;
    }
    return fmt::format(
        "No clear difference: run #{} − run #{} = {} points (95% interval {} to {}).", run_b, run_a,
        scoring::format_signed(*overall.delta), scoring::format_signed(interval.low),
        scoring::format_signed(interval.high));
}

nlohmann::ordered_json comparison_json(const RunComparison& loaded, nlohmann::ordered_json run_a,
                                       nlohmann::ordered_json run_b) {
    const scoring::Comparison& c = loaded.comparison;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["run_a"] = std::move(run_a);
    json["run_b"] = std::move(run_b);
    nlohmann::ordered_json weights = nlohmann::ordered_json::object();
    for (const scoring::Tier& tier : scoring::TIERS) {
        weights[scoring::tier_key(tier)] = tier.weight;
    }
    json["weights"] = std::move(weights);
    json["questions"] = {{"paired", c.paired}, {"only_a", c.only_a}, {"only_b", c.only_b}};
    nlohmann::ordered_json scores = nlohmann::ordered_json::array();
    scores.push_back(score_row("overall", c.overall));
    for (std::size_t i = 0; i < scoring::TIERS.size(); ++i) {
        scores.push_back(score_row(scoring::tier_key(scoring::TIERS[i]), c.tiers[i]));
    }
    json["scores"] = std::move(scores);
    nlohmann::ordered_json changed = nlohmann::ordered_json::array();
    for (const scoring::ChangedAnswer& answer : c.changed) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["question_id"] = answer.question_id;
        item["tier"] = answer.tier;
        item["verdict_a"] = answer.verdict_a;
        item["verdict_b"] = answer.verdict_b;
        changed.push_back(std::move(item));
    }
    json["changed"] = std::move(changed);
    return json;
}

}  // namespace olb::present
