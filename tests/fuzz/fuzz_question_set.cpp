// Any question-set document: reading it either gives a question set or
// refuses it with std::invalid_argument; nothing else escapes. The text is
// repaired and parsed as the platform client and the cache do.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "run/question_set.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using olb::fuzz::require;
    const auto document = nlohmann::ordered_json::parse(
        olb::util::repair_utf8(olb::fuzz::as_text(data, size)), nullptr, false);
    if (document.is_discarded()) {
        return 0;
    }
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
    return 0;
}
