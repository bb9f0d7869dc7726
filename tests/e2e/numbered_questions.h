#pragma once
// A generated question set of version 4.0.0 for the end-to-end tests:
// questions 1 to `count`, "Question number {i}?", in tier i % 3 + 1 and
// category "c0" or "c1" (i % 2), and the fake platform serving it as the
// current set.
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"

namespace olb::e2e {

inline nlohmann::ordered_json numbered_question_set(int count) {
    nlohmann::ordered_json questions = nlohmann::ordered_json::array();
    for (int i = 1; i <= count; ++i) {
        questions.push_back({{"id", i},
                             {"tier", i % 3 + 1},
                             {"category", "c" + std::to_string(i % 2)},
                             {"content", "Question number " + std::to_string(i) + "?"}});
    }
    return {{"version", {{"semantic_version", "4.0.0"}}},
            {"is_draft", false},
            {"questions", questions}};
}

inline fakes::FakePlatformOptions numbered_question_platform(int count) {
    fakes::FakePlatformOptions options;
    options.questions = numbered_question_set(count);
    return options;
}

}  // namespace olb::e2e
