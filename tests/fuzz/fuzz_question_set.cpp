// Any question-set document: reading it either gives a question set or
// refuses it with std::invalid_argument; nothing else escapes. The text is
// repaired and parsed as the platform client and the cache do. The judge
// then grades a few of its questions with the document's prompt templates,
// over a backend that answers at once: filling a template may refuse it with
// std::invalid_argument, and what reaches the judge model is valid text.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "backends/llm_backend.h"
#include "fuzz_support.h"
#include "platform/parse_document.h"
#include "run/question_set.h"
#include "scoring/judge.h"
#include "util/utf8.h"

namespace {

// Questions graded per input: enough to reach every tier's template.
constexpr std::size_t GRADED_QUESTIONS = 8;

class InstantBackend : public olb::backends::LLMBackend {
  public:
    olb::backends::CompletionResult complete(
        const std::vector<olb::backends::ChatMessage>& messages, const std::string&) override {
        for (const auto& message : messages) {
            olb::fuzz::require(olb::util::is_valid_utf8(message.content),
                               "the judge prompt is valid UTF-8");
        }
        olb::backends::CompletionResult result;
        result.text = "VERDICT: ACCEPTED\nREASONING: Faithful.";
        return result;
    }
    void close() override {}
};

void grade_some(const olb::run::QuestionSet& set) {
    InstantBackend backend;
    olb::scoring::Judge judge(backend, "judge", set.judge_prompts);
    for (std::size_t i = 0; i < set.questions.size() && i < GRADED_QUESTIONS; ++i) {
        try {
            const auto verdict = judge.evaluate(set.questions[i].document, "An answer.");
            olb::fuzz::require(verdict.verdict == "ACCEPTED", "the judge's verdict is read");
        } catch (const std::invalid_argument&) {
            // a template of the document that cannot be filled
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using olb::fuzz::require;
    const auto parsed =
        olb::platform::try_parse_document(olb::util::repair_utf8(olb::fuzz::as_text(data, size)));
    if (!parsed) {
        return 0;
    }
    const nlohmann::ordered_json& document = *parsed;
    olb::run::QuestionSet set;
    try {
        set = olb::run::read_question_set(document, "current");
    } catch (const std::invalid_argument&) {
        return 0;
    }
    require(!set.version.empty(), "the set has a version");
    const auto loaded = olb::run::loaded_tier_counts(set);
    const auto asked = olb::run::asked_tier_counts(set);
    int total = 0;
    for (std::size_t tier = 0; tier < loaded.size(); ++tier) {
        require(asked[tier] <= loaded[tier], "every asked question is counted as loaded");
        total += loaded[tier];
    }
    require(static_cast<std::size_t>(total) <= set.questions.size(),
            "no question is counted twice");
    for (const auto& question : set.questions) {
        require(olb::util::is_valid_utf8(question.id), "the question id is valid UTF-8");
        require(olb::util::is_valid_utf8(question.content), "the content is valid UTF-8");
    }
    grade_some(set);
    return 0;
}
