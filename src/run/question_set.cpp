/*
 * Turns a parsed question document into a QuestionSet and counts its questions per tier.
 * read_question_set walks the questions in document order, then reads prompts, version, weights
 * and the draft flag; its own checks throw std::invalid_argument at the first problem. The two
 * counting functions work on the finished set: one also consults has_tier, the other goes by tier
 * alone.
 */
#include "run/question_set.h"

#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "platform/documents.h"

namespace olb::run {
using nlohmann::ordered_json;

namespace {

// A JSON null counts as absent. The pointer refers into `object`, so it is valid only while that
// document lives unchanged.
const ordered_json* present_member(const ordered_json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// A weight is a share of the score: a finite number from 0 to 1. Anything
// else (1e308, a negative weight, text) would make the scores infinite,
// NaN or meaningless.
double read_weight(const ordered_json* scoring_config, const char* name, double fallback) {
    const ordered_json* weight =
        scoring_config != nullptr ? present_member(*scoring_config, name) : nullptr;
    if (weight == nullptr) {
        return fallback;
    }
    // is_number comes first because get<double> throws on text; the short circuit leads text to
    // the message below instead. 0 and 1 themselves pass, 1.5 does not.
    const bool in_range = weight->is_number() && std::isfinite(weight->get<double>()) &&
                          weight->get<double>() >= 0.0 && weight->get<double>() <= 1.0;
    if (!in_range) {
        throw std::invalid_argument(std::string("Invalid question set: ") + name +
                                    " must be a number from 0 to 1");
    }
    return weight->get<double>();
}

scoring::Weights read_weights(const ordered_json& document) {
    const ordered_json* scoring_config = present_member(document, "scoring_config");
    if (scoring_config != nullptr && !scoring_config->is_object()) {
        throw std::invalid_argument("Invalid question set: scoring_config is not an object");
    }
    const scoring::Weights defaults;
    // Each weight falls back on its own: a config with only tier2_weight keeps the defaults for
    // the other two.
    return {read_weight(scoring_config, "tier1_weight", defaults.tier1),
            read_weight(scoring_config, "tier2_weight", defaults.tier2),
            read_weight(scoring_config, "tier3_weight", defaults.tier3)};
}

std::optional<scoring::PromptMap> read_prompts(const ordered_json& document) {
    const ordered_json prompts = platform::judge_prompts_of(document);
    scoring::PromptMap map;
    for (const auto& [key, value] : prompts.items()) {
        // Entries that are not strings are skipped without an error; when none remain, the result
        // is nullopt rather than an empty map.
        if (value.is_string()) {
            map.emplace(key, value.get<std::string>());
        }
    }
    if (map.empty()) {
        return std::nullopt;
    }
    return map;
}

Question read_question(const ordered_json& item, std::size_t position) {
    // Messages count from one: position 0 is reported as question 1.
    const std::string where = "Invalid question set: question " + std::to_string(position + 1);
    if (!item.is_object()) {
        throw std::invalid_argument(where + " is not an object");
    }
    if (present_member(item, "id") == nullptr) {
        throw std::invalid_argument(where + " has no id");
    }
    Question question;
    question.document = item;
    question.id = platform::question_id(item);
    // Missing or null content passes this check; only a present value that is not text is refused.
    const ordered_json* content = present_member(item, "content");
    if (content != nullptr && !content->is_string()) {
        throw std::invalid_argument("Invalid question set: question " + question.id +
                                    " has no text content");
    }
    question.tier = platform::question_tier(item);
    // Kept apart from tier so that loaded_tier_counts can tell a missing tier from one without a
    // usable value.
    question.has_tier = present_member(item, "tier") != nullptr;
    question.content = platform::question_content(item);
    question.category = platform::question_category(item);
    return question;
}

}  // namespace

QuestionSet read_question_set(const ordered_json& document, const std::string& requested_version) {
    if (!document.is_object()) {
        throw std::invalid_argument("Invalid question set: the document is not a JSON object");
    }
    QuestionSet set;
    const ordered_json& questions = platform::questions_of(document);
    set.questions.reserve(questions.size());
    // Answers are stored and resumed by id: two questions with one id would
    // merge into one.
    std::unordered_set<std::string> ids;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        Question question = read_question(questions[i], i);
        if (!ids.insert(question.id).second) {
            throw std::invalid_argument("Invalid question set: duplicate question id " +
                                        question.id);
        }
        set.questions.push_back(std::move(question));
    }
    set.judge_prompts = read_prompts(document);
    set.version = platform::semantic_version_of(document).value_or(requested_version);
    set.weights = read_weights(document);
    set.is_draft = platform::is_draft(document);
    return set;
}

TierCounts loaded_tier_counts(const QuestionSet& set) {
    TierCounts counts{};
    for (const auto& question : set.questions) {
        // A missing tier counts as tier 1; a present one that gave no value becomes 0, falls
        // outside the range below and is counted nowhere.
        long long tier = question.has_tier ? question.tier.value_or(0) : 1;
        if (tier >= 1 && tier <= 3) {
            ++counts[static_cast<std::size_t>(tier - 1)];
        }
    }
    return counts;
}

TierCounts asked_tier_counts(const QuestionSet& set) {
    TierCounts counts{};
    for (const auto& question : set.questions) {
        // The question loop selects by this same field, so a question with no tier value, or with
        // tier 4, is neither counted here nor asked.
        if (question.tier && *question.tier >= 1 && *question.tier <= 3) {
            ++counts[static_cast<std::size_t>(*question.tier - 1)];
        }
    }
    return counts;
}

}  // namespace olb::run
