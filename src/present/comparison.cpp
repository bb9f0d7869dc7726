/*
 * Loads two runs, compares their graded answers and turns the outcome into a sentence or a JSON
 * document. load_comparison does the reading through one RunReader and fills a RunComparison,
 * which comparison_json then only formats; the pairing and the statistics come from the scoring
 * functions. Judge agreement is added only when both runs trace back through source_run_id to the
 * same origin and at least one question pairs. Deltas and their intervals are run B minus run A,
 * so a positive delta means that run B scored higher.
 */
#include "present/comparison.h"

#include <fmt/format.h>

#include <cmath>

#include "store/run_reader.h"
#include "util/rounding.h"

namespace olb::present {
namespace {

// JSON has no NaN or infinity, so a non-finite value becomes null just like an absent one.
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
    // A row can have a delta but no interval, as a tier with a single pair does; both bounds are
    // then null while the delta is still given.
    json["delta_low"] =
        number_or_null(row.delta_interval ? std::optional(row.delta_interval->low) : std::nullopt);
    json["delta_high"] =
        number_or_null(row.delta_interval ? std::optional(row.delta_interval->high) : std::nullopt);
    json["outcome"] = row.outcome ? nlohmann::ordered_json(outcome_key(*row.outcome))
                                  : nlohmann::ordered_json(nullptr);
    return json;
}

// {agreed, total, kappa, without_judgement, changed_answers} (kappa null
// when undefined), or null when the runs hold different answers.
nlohmann::ordered_json agreement_json(const std::optional<scoring::Agreement>& agreement) {
    if (!agreement) {
        return nullptr;
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["agreed"] = agreement->agreed;
    json["total"] = agreement->total;
    json["kappa"] = number_or_null(agreement->kappa);
    json["without_judgement"] = agreement->without_judgement;
    json["changed_answers"] = agreement->changed_answers;
    return json;
}

}  // namespace

RunNotFoundError::RunNotFoundError(std::int64_t run_id)
    : std::runtime_error("Test run #" + std::to_string(run_id) + " not found."), run_id_(run_id) {}

// Both runs are looked up before anything else is read, run_a first, so when neither is stored the
// error names run_a.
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
    RunComparison loaded;
    loaded.tallies_a = reader.tallies(run_a);
    loaded.tallies_b = reader.tallies(run_b);
    // This has to happen before a and b are moved into read_run_detail below, because the descent
    // check still needs both runs.
    const bool same_answers =
        same_answers_by_descent(*a, *b, [&reader](std::int64_t id) { return reader.run(id); });
    loaded.a = read_run_detail(reader, db, std::move(*a));
    loaded.b = read_run_detail(reader, db, std::move(*b));
    compare_answers(loaded, reader.graded_answers(run_a), reader.graded_answers(run_b),
                    same_answers, [&] { return reader.changed_answer_texts(run_a, run_b); });
    return loaded;
}

// If run 9 re-judges 7 and 7 re-judges 4, origin goes from 9 to 7 to 4, and 4 is returned because
// it has no source. If run 7 is not stored, the result is 7, the last id known.
std::int64_t answers_origin(const store::TestRun& run, const FindRun& find_run) {
    std::int64_t origin = run.id;
    std::optional<std::int64_t> source = run.source_run_id;
    std::set<std::int64_t> seen{origin};
    // insert reports false for an id already in the set, which ends the walk; without this, source
    // ids that form a cycle would loop forever.
    while (source && seen.insert(*source).second) {
        origin = *source;
        const auto found = find_run(*source);
        source = found ? found->source_run_id : std::nullopt;
    }
    return origin;
}

// Compares run ids, not texts: runs 7 and 9 that both re-judge run 4 match, while two runs that
// each asked the model themselves do not, even if their answers happen to be identical.
bool same_answers_by_descent(const store::TestRun& a, const store::TestRun& b,
                             const FindRun& find_run) {
    return answers_origin(a, find_run) == answers_origin(b, find_run);
}

void compare_answers(RunComparison& loaded, const std::vector<scoring::GradedAnswer>& a,
                     const std::vector<scoring::GradedAnswer>& b, bool same_answers,
                     const std::function<std::set<scoring::QuestionKey>()>& changed_texts) {
    loaded.comparison = scoring::compare_runs(a, b);
    // Cleared first, so that a reused `loaded` cannot keep the agreement of an earlier comparison
    // when the condition below fails.
    loaded.agreement.reset();
    if (same_answers && loaded.comparison.paired > 0) {
        loaded.agreement = scoring::judge_agreement(a, b, changed_texts());
    }
}

// A run without a stored score gives false. Otherwise the fixed-weight score is computed afresh
// from the tallies, so `tallies` must belong to the same run.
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
            // Leaves the switch for the return below it, which also gives the function a result
            // for a value outside the enumerators.
            break;
    }
    return "no_clear_difference";
}

std::string outcome_sentence(const scoring::Comparison& comparison, std::int64_t run_a,
                             std::int64_t run_b) {
    const scoring::ComparisonRow& overall = comparison.overall;
    // The dereferences after this block rely on all three values being present.
    if (!overall.delta || !overall.delta_interval || !overall.outcome) {
        // The tiers with pairs but no interval: those with a single pair.
        std::vector<std::string> tiers;
        for (std::size_t i = 0; i < scoring::TIERS.size(); ++i) {
            if (comparison.tiers[i].delta && !comparison.tiers[i].delta_interval) {
                tiers.push_back("Tier " + std::to_string(scoring::TIERS[i].number));
            }
        }
        // No tier has a delta without an interval, for example because nothing pairs at all, so
        // there is no tier to name.
        if (tiers.empty()) {
            return "No interval: too few paired answers.";
        }
        std::string named = tiers.front();
        // Only the last tier is joined with " and ": three tiers give "Tier 1, Tier 2 and Tier 3",
        // two give "Tier 1 and Tier 3".
        for (std::size_t i = 1; i < tiers.size(); ++i) {
            named += (i + 1 == tiers.size() ? " and " : ", ") + tiers[i];
        }
        return "No interval: too few paired answers in " + named + ".";
    }
    const scoring::Interval& interval = *overall.delta_interval;
    switch (*overall.outcome) {
        case scoring::Outcome::BHigher:
            return fmt::format("Run #{} scores higher by {} points (95% interval {} to {}).", run_b,
                               util::format_one_decimal(*overall.delta),
                               util::format_one_decimal(interval.low),
                               util::format_one_decimal(interval.high));
        // Naming run A as the higher one flips the signs, and negating an interval also swaps its
        // bounds: a delta of -4.5 with interval -7.8 to -1.2 reads as 4.5 points, 1.2 to 7.8.
        case scoring::Outcome::AHigher:
            return fmt::format("Run #{} scores higher by {} points (95% interval {} to {}).", run_a,
                               util::format_one_decimal(-*overall.delta),
                               util::format_one_decimal(-interval.high),
                               util::format_one_decimal(-interval.low));
        case scoring::Outcome::NoClearDifference:
            break;
    }
    // The signs stay as computed here, because the sentence spells out the subtraction.
    return fmt::format(
        "No clear difference: run #{} − run #{} = {} points (95% interval {} to {}).", run_b, run_a,
        scoring::format_signed(*overall.delta), scoring::format_signed(interval.low),
        scoring::format_signed(interval.high));
}

nlohmann::ordered_json comparison_json(const RunComparison& loaded) {
    const scoring::Comparison& c = loaded.comparison;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["run_a"] = run_detail_json(loaded.a);
    json["run_b"] = run_detail_json(loaded.b);
    nlohmann::ordered_json weights = nlohmann::ordered_json::object();
    // Uses the same tier keys as the names in `scores`, so a reader can match each weight to its
    // row.
    for (const scoring::Tier& tier : scoring::TIERS) {
        weights[scoring::tier_key(tier)] = tier.weight;
    }
    json["weights"] = std::move(weights);
    // nlohmann turns a braced list of pairs that each start with a string into an object, not an
    // array.
    json["questions"] = {{"paired", c.paired},
                         {"only_a", c.only_a},
                         {"only_b", c.only_b},
                         {"without_judgement", c.without_judgement}};
    nlohmann::ordered_json scores = nlohmann::ordered_json::array();
    scores.push_back(score_row("overall", c.overall));
    // comparison.tiers is parallel to scoring::TIERS: index i must mean the same tier in both,
    // here and in outcome_sentence.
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
        item["judge_failed_a"] = answer.judge_failed_a;
        item["judge_failed_b"] = answer.judge_failed_b;
        changed.push_back(std::move(item));
    }
    json["changed"] = std::move(changed);
    json["agreement"] = agreement_json(loaded.agreement);
    return json;
}

}  // namespace olb::present
