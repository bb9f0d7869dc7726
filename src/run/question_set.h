#pragma once
// QuestionSet: what a run takes from a question-set document: the questions
// in document order, the judge prompt templates, the actual benchmark
// version, the tier weights and the draft mark.
//
// Reading is tolerant where the document format allows it (missing or null
// members take their defaults, `questions` that is not a list counts as
// empty). It throws std::invalid_argument for what cannot be read safely: a
// document that is not an object, a question that is not an object or has
// no `id`, a `content` that is not text, two questions with the same id, a
// `scoring_config` that is not an object and a weight that is not a number
// from 0 to 1.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scoring/judge.h"
#include "scoring/tiers.h"

namespace olb::run {

struct Question {
    nlohmann::ordered_json document;  // the question object as received (for the judge)
    std::string id;                   // text, an integer in decimal form
    std::optional<long long> tier;    // absent when missing or not a whole number
    bool has_tier = false;            // the member is present (any value)
    std::string content;
    std::optional<std::string> category;
};

struct QuestionSet {
    std::vector<Question> questions;
    std::optional<scoring::PromptMap> judge_prompts;  // absent: the built-in templates
    std::string version;                              // the actual benchmark version
    scoring::Weights weights;
    bool is_draft = false;
};

// `requested_version` is the version asked for ("current" when none); it
// becomes the actual version when the document names none.
QuestionSet read_question_set(const nlohmann::ordered_json& document,
                              const std::string& requested_version);

// Questions per tier 1, 2, 3.
using TierCounts = std::array<int, scoring::TIERS.size()>;

// For the "questions loaded" line: a question without `tier` counts as tier
// 1; any other value outside 1..3 is counted nowhere.
TierCounts loaded_tier_counts(const QuestionSet& set);
// The questions each tier loop asks: `tier` exactly 1, 2 or 3.
TierCounts asked_tier_counts(const QuestionSet& set);

}  // namespace olb::run
