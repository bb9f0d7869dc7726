/*
 * Checks an export document against its own figures and collects a line for each problem instead
 * of stopping at the first. Checker::run gives up early only when the document is no object or
 * lacks a top-level member. Past that point the checks read members through helpers that return an
 * empty object, an empty array or null for what is missing or mistyped, so a malformed part leads
 * to lines rather than exceptions. The checks append to one shared list, and their order in run is
 * the order of the lines returned.
 */
#include "store/export_validation.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "scoring/tiers.h"
#include "util/json_write.h"

namespace olb::store {
namespace {

constexpr std::array<const char*, 5> TOP_LEVEL = {"format_version", "test_run", "summary",
                                                  "responses", "metadata"};
// Only presence is tested, and a member holding null is present, so a run exported with a null
// completed_at passes. The exporter also writes judge_backend and is_draft_test, which are not
// required here.
constexpr std::array<const char*, 6> TEST_RUN_FIELDS = {
    "id", "model", "backend", "benchmark_version", "judge_model", "completed_at"};
constexpr std::array<const char*, 5> SUMMARY_FIELDS = {
    "total_questions", "score", "scoring_weights", "tier_scores", "verdict_counts"};

// Keeps a reference to the document, which must outlive the checker. run moves the collected lines
// out, so each checker serves one call.
template <typename Json>
class Checker {
  public:
    explicit Checker(const Json& document) : doc_(document) {}

    std::vector<std::string> run() {
        if (!doc_.is_object()) {
            return {"Export document must be a JSON object"};
        }
        if (!check_top_level()) {
            return std::move(lines_);
        }
        const Json& test_run = object_member(doc_, "test_run");
        const Json& summary = object_member(doc_, "summary");
        const Json& responses = array_member(doc_, "responses");
        const Json& metadata = object_member(doc_, "metadata");

        for (const char* field : TEST_RUN_FIELDS) {
            if (!test_run.contains(field)) {
                add(fmt::format("Missing required test_run field: {}", field));
            }
        }
        for (const char* field : SUMMARY_FIELDS) {
            if (!summary.contains(field)) {
                add(fmt::format("Missing required summary field: {}", field));
            }
        }
        // When both versions are absent, null equals null and no line is added here; the loop over
        // the test_run fields has reported the gap already. A version on one side only is a
        // mismatch.
        if (value_or_null(test_run, "benchmark_version") !=
            value_or_null(metadata, "benchmark_version")) {
            add("Version mismatch between test_run and metadata");
        }
        check_counts(summary, responses);
        check_balance(responses);
        check_score(summary);
        check_weights(summary);
        check_verdicts(responses);
        check_unique_ids(responses);
        return std::move(lines_);
    }

  private:
    const Json& doc_;
    std::vector<std::string> lines_;
    // The helpers below return references, so what they fall back on must live as long as the
    // checker; a local object would leave the caller with a dangling reference.
    const Json empty_object_ = Json::object();
    const Json empty_array_ = Json::array();
    const Json null_ = nullptr;

    void add(std::string line) { lines_.push_back(std::move(line)); }

    // Check 1: every top-level member present; members of the wrong type are
    // reported and read as empty.
    bool check_top_level() {
        bool complete = true;
        for (const char* field : TOP_LEVEL) {
            if (!doc_.contains(field)) {
                add(fmt::format("Missing required field: {}", field));
                complete = false;
            }
        }
        // Indexing a const JSON object with a key it lacks is undefined in nlohmann::json, so the
        // type tests below may run only once every member is known to exist.
        if (!complete) {
            return false;
        }
        for (const char* field : {"test_run", "summary", "metadata"}) {
            if (!doc_[field].is_object()) {
                add(fmt::format("Invalid field: {} must be an object", field));
            }
        }
        // A wrong type does not end the run, so it can bring further lines with it: "responses"
        // given as a string is reported here and then again as "No responses to validate", because
        // it is read as an empty array.
        if (!doc_["responses"].is_array()) {
            add("Invalid field: responses must be an array");
        }
        return true;
    }

    const Json& object_member(const Json& parent, const char* name) const {
        if (parent.is_object()) {
            auto it = parent.find(name);
            if (it != parent.end() && it->is_object()) {
                return *it;
            }
        }
        return empty_object_;
    }

    const Json& array_member(const Json& parent, const char* name) const {
        if (parent.is_object()) {
            auto it = parent.find(name);
            if (it != parent.end() && it->is_array()) {
                return *it;
            }
        }
        return empty_array_;
    }

    // A member that is absent and one that holds null look the same to the caller.
    const Json& value_or_null(const Json& parent, const char* name) const {
        if (parent.is_object()) {
            auto it = parent.find(name);
            if (it != parent.end()) {
                return *it;
            }
        }
        return null_;
    }

    // A number as read: integers plainly, others in their shortest form;
    // a value of another type as its JSON text.
    static std::string value_text(const Json& value) {
        if (value.is_number_integer()) {
            // nlohmann::json counts unsigned values as integers too, so they are told apart here:
            // a value above the signed 64-bit range would come out negative if read as
            // std::int64_t.
            return value.is_number_unsigned() ? std::to_string(value.template get<std::uint64_t>())
                                              : std::to_string(value.template get<std::int64_t>());
        }
        if (value.is_number_float()) {
            return util::format_float(value.template get<double>());
        }
        if (value.is_string()) {
            return value.template get<std::string>();
        }
        return value.dump();
    }

    static double number_or(const Json& value, double fallback) {
        return value.is_number() ? value.template get<double>() : fallback;
    }

    // A sum of members (absent ones counting as integer 0), written as an
    // integer when every term is one.
    struct Sum {
        double value = 0;
        bool integral = true;

        // Terms that are not numbers are skipped and leave the sum integral. Counts of 3, "2" and
        // null add up to 3 and print as "3"; a single floating-point term switches the text to the
        // float form.
        void add(const Json& term) {
            if (term.is_number()) {
                value += term.template get<double>();
                integral = integral && term.is_number_integer();
            }
        }
        std::string text() const {
            return integral ? fmt::format("{}", static_cast<long long>(value))
                            : util::format_float(value);
        }
    };

    // The tier a response counts for: a missing tier is 1; a tier other than
    // 1, 2 or 3 (or not a number) counts for none.
    static std::optional<int> tier_of(const Json& response) {
        // An array element that is no object has no tier to read and also counts for tier 1.
        if (!response.is_object() || !response.contains("tier")) {
            return 1;
        }
        const Json& tier = response["tier"];
        if (!tier.is_number() || tier.is_boolean()) {
            return std::nullopt;
        }
        // Comparing as double lets 2.0 count for tier 2, while 2.5 matches no tier.
        double value = tier.template get<double>();
        for (const scoring::Tier& known : scoring::TIERS) {
            if (value == known.number) {
                return known.number;
            }
        }
        return std::nullopt;
    }

    static std::array<std::size_t, scoring::TIERS.size()> tier_counts(const Json& responses) {
        std::array<std::size_t, scoring::TIERS.size()> counts{};
        for (const auto& response : responses) {
            if (auto tier = tier_of(response)) {
                // The slot is the tier number minus 1, but callers index the result by position in
                // scoring::TIERS. The two agree only while that table lists 1, 2 and 3 in this
                // order.
                ++counts[static_cast<std::size_t>(*tier - 1)];
            }
        }
        return counts;
    }

    // Checks 5, 6 and 7.
    void check_counts(const Json& summary, const Json& responses) {
        // A named local because the references below may bind to it; an absent count is then
        // compared and printed as 0.
        const Json zero = 0;
        const Json& expected =
            summary.contains("total_questions") ? summary["total_questions"] : zero;
        auto actual = responses.size();
        if (!expected.is_number() ||
            expected.template get<double>() != static_cast<double>(actual)) {
            add(fmt::format("Question count mismatch: summary says {}, responses has {}",
                            value_text(expected), actual));
        }

        const Json& counts = object_member(summary, "verdict_counts");
        Sum total;
        for (std::string_view verdict : scoring::VALID_VERDICTS) {
            total.add(value_or_null(counts, std::string(verdict).c_str()));
        }
        // Compared with the summary's own total, not with the number of responses, so one wrong
        // total can give two lines. With a total of 10, nine responses and verdict counts of 4, 3
        // and 2, the first line sets 10 against 9 and this one says the counts sum to 9, expected
        // 10.
        if (!expected.is_number() || expected.template get<double>() != total.value) {
            add(fmt::format("Verdict counts sum to {}, expected {}", total.text(),
                            value_text(expected)));
        }

        const Json& tier_scores = object_member(summary, "tier_scores");
        auto found = tier_counts(responses);
        for (std::size_t i = 0; i < scoring::TIERS.size(); ++i) {
            const std::string key = scoring::tier_key(scoring::TIERS[i]);
            const Json& tier = object_member(tier_scores, key.c_str());
            const Json& questions = tier.contains("questions") ? tier["questions"] : zero;
            if (!questions.is_number() ||
                questions.template get<double>() != static_cast<double>(found[i])) {
                add(fmt::format("Tier {} count mismatch: summary says {}, found {}",
                                scoring::TIERS[i].number, value_text(questions), found[i]));
            }
        }
    }

    // Check 8.
    void check_balance(const Json& responses) {
        // Returning here also keeps the shares below from being divided by zero.
        if (responses.empty()) {
            add("No responses to validate");
            return;
        }
        auto counts = tier_counts(responses);
        double total = static_cast<double>(responses.size());
        for (std::size_t i = 0; i < scoring::TIERS.size(); ++i) {
            const scoring::Tier& tier = scoring::TIERS[i];
            // The divisor is the number of all responses, including those whose tier is not
            // recognized, so such responses lower the share of every tier. Three of ten responses
            // in a tier make 0.3, printed as 30.0%.
            double share = static_cast<double>(counts[i]) / total;
            if (std::fabs(share - tier.weight) > BALANCE_TOLERANCE) {
                // The ±1% is fixed text, not derived from BALANCE_TOLERANCE; a change to the
                // constant needs a change here too.
                add(fmt::format("Tier {} balance: {:.1f}% (expected {:.0f}% ±1%)", tier.number,
                                share * 100, tier.weight * 100));
            }
        }
    }

    // Check 9.
    void check_score(const Json& summary) {
        const Json& weights = object_member(summary, "scoring_weights");
        const Json& tier_scores = object_member(summary, "tier_scores");
        // Without weights or tier scores there is nothing to recalculate, so the reported score is
        // left unchecked.
        if (weights.empty() || tier_scores.empty()) {
            return;
        }
        double calculated = 0;
        for (const scoring::Tier& tier : scoring::TIERS) {
            const std::string key = scoring::tier_key(tier);
            double raw =
                number_or(value_or_null(object_member(tier_scores, key.c_str()), "raw"), 0);
            // The document's own weight is used, with the tier's default only where it is missing
            // or no number; a missing raw score counts as 0. Raw scores of 80, 50 and 20 with
            // weights of 0.2, 0.3 and 0.5 give 16 + 15 + 10 = 41.
            double weight = number_or(value_or_null(weights, key.c_str()), tier.weight);
            calculated += raw * weight;
        }
        const Json zero = 0;
        const Json& reported = summary.contains("score") ? summary["score"] : zero;
        // The exporter rounds the score to one decimal but not the raw scores, so demanding
        // equality would reject its own documents.
        if (std::fabs(calculated - number_or(reported, 0)) > SCORE_TOLERANCE) {
            add(fmt::format("Score calculation error: calculated {:.2f}, reported {}", calculated,
                            value_text(reported)));
        }
    }

    // Check 10.
    void check_weights(const Json& summary) {
        const Json& weights = object_member(summary, "scoring_weights");
        if (weights.empty()) {
            return;
        }
        Sum total;
        for (const scoring::Tier& tier : scoring::TIERS) {
            // A missing weight adds nothing here, unlike in check_score, which falls back on the
            // default. A document that leaves out one tier's weight is therefore measured by the
            // remaining ones.
            total.add(value_or_null(weights, scoring::tier_key(tier).c_str()));
        }
        if (std::fabs(total.value - 1.0) > WEIGHT_TOLERANCE) {
            add(fmt::format("Weights must sum to 1.0, got {}", total.text()));
        }
    }

    // Check 11.
    void check_verdicts(const Json& responses) {
        std::size_t index = 0;
        for (const auto& response : responses) {
            // Counted before any continue, so the number in a line is the zero-based position in
            // the array even after skipped responses.
            std::size_t i = index++;
            const Json& verdict_value = value_or_null(response, "verdict");
            std::string verdict = verdict_value.is_null() ? "" : value_text(verdict_value);
            // The text ERROR is accepted before the tier is looked at, so it passes for any tier.
            if (verdict_value.is_string() && verdict == "ERROR") {
                continue;
            }
            auto tier = tier_of(response);
            // A response with an unrecognized tier gets no verdict line; it shows only in the tier
            // counts and shares, where it is missing from each tier.
            if (!tier) {
                continue;
            }
            const auto& valid = scoring::VALID_VERDICTS;
            // Only text can be a valid verdict. A number or boolean fails whatever its printed
            // form, which serves for the message alone.
            bool known = verdict_value.is_string() || verdict_value.is_null()
                             ? std::find(valid.begin(), valid.end(), verdict) != valid.end()
                             : false;
            if (!known) {
                const Json& tier_value = value_or_null(response, "tier");
                add(fmt::format("Response {}: invalid verdict '{}' for tier {} (valid: {})", i,
                                verdict, tier_value.is_null() ? "1" : value_text(tier_value),
                                fmt::join(valid, ", ")));
            }
        }
    }

    // Check 12. Ids are compared as JSON values: 7 and 7.0 are the same id,
    // 7 and "7" are not.
    static std::string id_key(const Json& id) {
        // The leading letter keeps kinds apart: the text "7" becomes "s7" and the number 7 becomes
        // "i7". Signed and unsigned integers share the "i", since the same number may be held as
        // either.
        if (id.is_string()) {
            return "s" + id.template get<std::string>();
        }
        if (id.is_number_unsigned()) {
            return "i" + std::to_string(id.template get<std::uint64_t>());
        }
        if (id.is_number_integer()) {
            return "i" + std::to_string(id.template get<std::int64_t>());
        }
        if (id.is_number_float()) {
            double value = id.template get<double>();
            // The limit lies just under 2^63, about 9.22e18, so the cast cannot overflow. 7.0
            // becomes "i7" and meets the integer 7; fractions, larger values, infinities and NaN
            // take the float form below.
            if (std::trunc(value) == value && std::fabs(value) < 9.2e18) {
                return "i" + std::to_string(static_cast<std::int64_t>(value));
            }
            return "f" + util::format_float(value);
        }
        // Null, booleans, arrays and objects are compared by their JSON text, so two null ids are
        // duplicates of each other.
        return "j" + id.dump();
    }

    void check_unique_ids(const Json& responses) {
        std::unordered_set<std::string> seen;
        std::unordered_set<std::string> reported;
        std::vector<std::string> shown;
        std::size_t index = 0;
        for (const auto& response : responses) {
            std::size_t i = index++;
            if (!response.is_object() || !response.contains("question_id")) {
                add(fmt::format("Response {}: missing question_id", i));
                continue;
            }
            const Json& id = response["question_id"];
            std::string key = id_key(id);
            // The first set notices a repeat, the second lets each repeated id through once. For
            // 7, 7, "7" and 7.0 the keys are i7, i7, s7 and i7: the second entry is listed, the
            // text is new, and the fourth is already reported, so the line shows {7}.
            if (!seen.insert(key).second && reported.insert(key).second) {
                shown.push_back(id.is_string() ? "'" + id.template get<std::string>() + "'"
                                               : value_text(id));
            }
        }
        if (!shown.empty()) {
            add(fmt::format("Duplicate question IDs: {{{}}}", fmt::join(shown, ", ")));
        }
    }
};

}  // namespace

// The list is empty when no check found anything to report.
std::vector<std::string> validate_export(const nlohmann::json& document) {
    return Checker<nlohmann::json>(document).run();
}

// ordered_json is a type of its own, so the template is instantiated for it as well, which spares
// converting the document. The checks look members up by name, so member order has no effect on
// the result.
std::vector<std::string> validate_export(const nlohmann::ordered_json& document) {
    return Checker<nlohmann::ordered_json>(document).run();
}

}  // namespace olb::store
