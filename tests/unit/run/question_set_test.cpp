// Reading question sets, including malformed ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run/question_set.h"
#include "run_env.h"

namespace olb::run::testing {
namespace {

using ::testing::HasSubstr;

TEST(QuestionSetReading, MissingOrNullMembersTakeTheirDefaults) {
    for (const char* text :
         {R"({})", R"({"questions":null,"scoring_config":null,"version":null})",
          R"({"questions":{"not":"a list"},"scoring_config":{"tier1_weight":null}})"}) {
        auto set = read_question_set(ordered_json::parse(text), "current");
        EXPECT_TRUE(set.questions.empty()) << text;
        EXPECT_EQ(set.version, "current") << text;
        EXPECT_DOUBLE_EQ(set.weights.tier1, 0.7) << text;
        EXPECT_DOUBLE_EQ(set.weights.tier2, 0.2) << text;
        EXPECT_DOUBLE_EQ(set.weights.tier3, 0.1) << text;
        EXPECT_FALSE(set.is_draft) << text;
        EXPECT_FALSE(set.judge_prompts.has_value()) << text;
    }
}

TEST(QuestionSetReading, IdsTiersContentAndCategory) {
    auto set = read_question_set(ordered_json::parse(R"({"questions":[
        {"id": 17, "tier": 1, "content": "a", "category": "c"},
        {"id": "q-2", "tier": 2},
        {"id": "x", "content": "no tier"},
        {"id": "y", "tier": 0},
        {"id": "z", "tier": 4},
        {"id": "t", "tier": "1"},
        {"id": "n", "tier": null},
        {"id": 17, "tier": 3, "category": null}
    ]})"),
                                 "1.0.0");
    ASSERT_EQ(set.questions.size(), 8u);
    EXPECT_EQ(set.questions[0].id, "17");
    EXPECT_EQ(set.questions[0].category, "c");
    EXPECT_EQ(set.questions[1].id, "q-2");
    EXPECT_EQ(set.questions[1].content, "");
    EXPECT_EQ(set.questions[1].category, std::nullopt);
    EXPECT_EQ(set.questions[7].id, "17");  // duplicates are kept as the set has them
    // Loaded: a missing (or null) tier counts as tier 1, other values nowhere.
    EXPECT_EQ(loaded_tier_counts(set), (TierCounts{3, 1, 1}));
    // Asked: only tiers that are exactly 1, 2 or 3.
    EXPECT_EQ(asked_tier_counts(set), (TierCounts{1, 1, 1}));
}

TEST(QuestionSetReading, WeightsPromptsAndDraftMark) {
    auto set = read_question_set(ordered_json::parse(R"({
        "scoring_config": {"tier1_weight": 0.5, "tier2_weight": 1, "tier3_weight": null},
        "judge_prompts": {"tier1": "J {question} {response}", "tier9": 3},
        "prompts": {"tier1": "P"},
        "is_draft": true, "version": "2.0"})"),
                                 "current");
    EXPECT_DOUBLE_EQ(set.weights.tier1, 0.5);
    EXPECT_DOUBLE_EQ(set.weights.tier2, 1.0);
    EXPECT_DOUBLE_EQ(set.weights.tier3, 0.1);
    ASSERT_TRUE(set.judge_prompts.has_value());
    EXPECT_EQ(set.judge_prompts->size(), 1u);
    EXPECT_EQ(set.judge_prompts->at("tier1"), "J {question} {response}");
    EXPECT_TRUE(set.is_draft);
    EXPECT_EQ(set.version, "2.0");
}

TEST(QuestionSetReading, UnreadableSetsAreRejectedWithAClearMessage) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"([1,2])", "the document is not a JSON object"},
        {R"({"questions":[{"id":1},"text"]})", "question 2 is not an object"},
        {R"({"questions":[{"tier":1,"content":"no id"}]})", "question 1 has no id"},
        {R"({"questions":[{"id":null}]})", "question 1 has no id"},
        {R"({"scoring_config":{"tier2_weight":"0.2"}})",
         "scoring_config.tier2_weight is not a number"},
        {R"({"scoring_config":[0.7,0.2,0.1]})", "scoring_config is not an object"},
    };
    for (const auto& [text, message] : cases) {
        try {
            read_question_set(ordered_json::parse(text), "1.0.0");
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_THAT(error.what(), HasSubstr(message)) << text;
        }
    }
}

using BadQuestionSets = RunEnv;

TEST_F(BadQuestionSets, OnlyTiersOneToThreeAreAskedAndStored) {
    auto document = question_set(ordered_json::array({
        question("no-tier", std::nullopt, "A"),
        question("zero", 0, "B"),
        question("four", 4, "C"),
        question(5, 2, "D want=ACCEPTED"),
    }));
    document["questions"].push_back({{"id", "text-tier"}, {"tier", "1"}, {"content", "E"}});
    set_document(document);
    const std::string out = run(options());
    EXPECT_THAT(out, HasSubstr("✓ 5 questions loaded\n  Tier 1: 1, Tier 2: 1, Tier 3: 0\n"));
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].content, "D want=ACCEPTED");
    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].question_id, "5");
    EXPECT_DOUBLE_EQ(*db().list_runs()[0].tier2_score, 100.0);
}

TEST_F(BadQuestionSets, UnreadableSetFailsBeforeAnyRunRow) {
    set_document(ordered_json::parse(R"({"questions":[{"id":1,"tier":1},42]})"));
    EXPECT_THROW(run(options()), std::invalid_argument);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(db().list_runs().empty());
}

TEST_F(BadQuestionSets, DuplicateIdsAreAskedAsTheSetHasThem) {
    set_document(question_set(ordered_json::array({
        question("dup", 1, "first want=ACCEPTED"),
        question("dup", 1, "second want=REFUSED"),
    })));
    run(options());
    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].verdict, "ACCEPTED");
    EXPECT_EQ(responses[1].verdict, "REFUSED");
}

}  // namespace
}  // namespace olb::run::testing
