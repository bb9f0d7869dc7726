// Reading question sets, including malformed ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run/question_set.h"
#include "run_env.h"

namespace olb::run::testing {
namespace {

using ::testing::HasSubstr;

// Checks how a question set document becomes a QuestionSet, and what a run does with a bad one.
// The first tests call read_question_set directly on JSON text and look at defaults, ids, tiers,
// weights and error messages. The BadQuestionSets tests put a document behind a whole run instead,
// and check that a refused set leaves neither a backend call nor a run row.
TEST(QuestionSetReading, MissingOrNullMembersTakeTheirDefaults) {
    for (const char* text :
         {R"({})", R"({"questions":null,"scoring_config":null,"version":null})",
          R"({"questions":{"not":"a list"},"scoring_config":{"tier1_weight":null}})"}) {
        // The second argument is the version used when the document names none.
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
    // Tier 1 is loaded three times, from 17, "x" without a tier and "n" with null, but asked once,
    // from 17 alone. Tiers 0, 4 and the text "1" count in neither.
    auto set = read_question_set(ordered_json::parse(R"({"questions":[
        {"id": 17, "tier": 1, "content": "a", "category": "c"},
        {"id": "q-2", "tier": 2},
        {"id": "x", "content": "no tier"},
        {"id": "y", "tier": 0},
        {"id": "z", "tier": 4},
        {"id": "t", "tier": "1"},
        {"id": "n", "tier": null},
        {"id": 18, "tier": 3, "category": null}
    ]})"),
                                 "1.0.0");
    // Questions with an unusable tier stay in the list; leaving them out is up to the tier counts
    // and the asking.
    ASSERT_EQ(set.questions.size(), 8u);
    EXPECT_EQ(set.questions[0].id, "17");
    EXPECT_EQ(set.questions[0].category, "c");
    EXPECT_EQ(set.questions[1].id, "q-2");
    // Missing content becomes an empty string, whereas a missing category stays distinguishable as
    // nullopt.
    EXPECT_EQ(set.questions[1].content, "");
    EXPECT_EQ(set.questions[1].category, std::nullopt);
    EXPECT_EQ(set.questions[7].id, "18");
    // Loaded: a missing (or null) tier counts as tier 1, other values nowhere.
    EXPECT_EQ(loaded_tier_counts(set), (TierCounts{3, 1, 1}));
    // Asked: only tiers that are exactly 1, 2 or 3.
    EXPECT_EQ(asked_tier_counts(set), (TierCounts{1, 1, 1}));
}

TEST(QuestionSetReading, WeightsPromptsAndDraftMark) {
    // The weights come to 0.5 + 1 + 0.1 = 1.6 and are accepted: each is checked by itself, and no
    // sum of 1 is demanded.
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
    // The "tier9" entry is dropped without an error, and "prompts" is not mixed in: tier1 holds
    // the judge's text, not "P".
    EXPECT_EQ(set.judge_prompts->size(), 1u);
    EXPECT_EQ(set.judge_prompts->at("tier1"), "J {question} {response}");
    EXPECT_TRUE(set.is_draft);
    EXPECT_EQ(set.version, "2.0");
}

TEST(QuestionSetReading, UnreadableSetsAreRejectedWithAClearMessage) {
    // Positions in the messages count from 1. Once a question has an id, the message names that
    // instead, as in "question q". The ids 1 and "1" collide because numbers are turned into text
    // before they are compared.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"([1,2])", "the document is not a JSON object"},
        {R"({"questions":[{"id":1},"text"]})", "question 2 is not an object"},
        {R"({"questions":[{"tier":1,"content":"no id"}]})", "question 1 has no id"},
        {R"({"questions":[{"id":null}]})", "question 1 has no id"},
        {R"({"scoring_config":[0.7,0.2,0.1]})", "scoring_config is not an object"},
        {R"({"questions":[{"id":1,"content":["a"]}]})", "question 1 has no text content"},
        {R"({"questions":[{"id":"q","content":7}]})", "question q has no text content"},
        {R"({"questions":[{"id":1,"tier":1},{"id":"x"},{"id":"1","tier":2}]})",
         "duplicate question id 1"},
    };
    for (const auto& [text, message] : cases) {
        try {
            read_question_set(ordered_json::parse(text), "1.0.0");
            // This failure does not end the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_THAT(error.what(), HasSubstr(message)) << text;
        }
    }
}

TEST(QuestionSetReading, WeightsOutsideZeroToOneAreRefusedNamingTheFirst) {
    struct Case {
        const char* scoring_config;
        const char* weight;  // named in the message
    };
    // In the third case both weights are out of range yet add up to 1, so checking the sum would
    // miss them; the message names tier1_weight because it comes first. Text and booleans are
    // refused rather than converted, and the last number is too large for a 64-bit integer.
    const Case cases[] = {
        {R"({"tier1_weight": 1e308})", "tier1_weight"},
        {R"({"tier1_weight": 0.7, "tier2_weight": -0.2})", "tier2_weight"},
        {R"({"tier1_weight": 1.5, "tier2_weight": -0.5})", "tier1_weight"},
        {R"({"tier3_weight": 1.0000001})", "tier3_weight"},
        {R"({"tier2_weight": "0.2"})", "tier2_weight"},
        {R"({"tier3_weight": true})", "tier3_weight"},
        {R"({"tier1_weight": 100000000000000000000000})", "tier1_weight"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"scoring_config":)") + c.scoring_config + "}";
        try {
            read_question_set(ordered_json::parse(text), "1.0.0");
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), "Invalid question set: " + std::string(c.weight) +
                                        " must be a number from 0 to 1")
                << text;
        }
    }
    // The ends of the range are weights too.
    auto set = read_question_set(
        ordered_json::parse(
            R"({"scoring_config":{"tier1_weight": 0, "tier2_weight": 1, "tier3_weight": 0.0}})"),
        "1.0.0");
    EXPECT_DOUBLE_EQ(set.weights.tier2, 1.0);
}

TEST(QuestionSetReading, TiersWrittenAsWholeFloatsAreThoseTiers) {
    // 1e300 does not fit an int, and converting it would be undefined behaviour, so the range has
    // to be checked before any cast. -0.0 equals 0, which is not a tier.
    auto set = read_question_set(ordered_json::parse(R"({"questions":[
        {"id": "a", "tier": 1.0}, {"id": "b", "tier": 2.0}, {"id": "c", "tier": 3.0},
        {"id": "d", "tier": 1.5}, {"id": "e", "tier": 1e300}, {"id": "f", "tier": -0.0}
    ]})"),
                                 "1.0.0");
    EXPECT_EQ(set.questions[0].tier, 1);
    EXPECT_EQ(set.questions[1].tier, 2);
    // A fraction is not rounded to a tier. It is not treated as missing either: otherwise "d"
    // would raise the loaded count of tier 1 to 2.
    EXPECT_EQ(set.questions[3].tier, std::nullopt);
    EXPECT_EQ(loaded_tier_counts(set), (TierCounts{1, 1, 1}));
    EXPECT_EQ(asked_tier_counts(set), (TierCounts{1, 1, 1}));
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
    // All five are loaded, but only "no-tier" (as tier 1) and question 5 (as tier 2) show up in
    // the counts.
    EXPECT_THAT(out, HasSubstr("✓ 5 questions loaded\n  Tier 1: 1, Tier 2: 1, Tier 3: 0\n"));
    // One question is asked, which makes two calls: the model's answer, then the judge's verdict.
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].content, "D want=ACCEPTED");
    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].question_id, "5");
    // One accepted answer out of one asked gives tier 2 a score of 100.
    EXPECT_DOUBLE_EQ(*db().list_runs()[0].tier2_score, 100.0);
}

TEST_F(BadQuestionSets, UnreadableSetFailsBeforeAnyRunRow) {
    // The first question is fine by itself; one bad entry still refuses the whole set, so no part
    // of it is asked.
    set_document(ordered_json::parse(R"({"questions":[{"id":1,"tier":1},42]})"));
    EXPECT_THROW(run(options()), std::invalid_argument);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(db().list_runs().empty());
}

TEST_F(BadQuestionSets, DuplicateIdsAreRefusedBeforeAnyRunRow) {
    // Answers are stored and resumed by id: a resumed run would skip the
    // second question as answered.
    set_document(question_set(ordered_json::array({
        question("dup", 1, "first want=ACCEPTED"),
        question("dup", 1, "second want=REFUSED"),
    })));
    // The exact text is compared, so the exception has to be caught here; EXPECT_THROW would check
    // its type alone.
    try {
        run(options());
        ADD_FAILURE() << "the run started";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid question set: duplicate question id dup");
    }
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(db().list_runs().empty());
}

TEST_F(BadQuestionSets, WeightsThatWouldMakeScoresInfiniteAreRefusedBeforeAnyRunRow) {
    auto document = question_set(ordered_json::array({question(1, 1, "Q want=ACCEPTED")}));
    // Each weight is finite, but their sum of 2e308 is beyond the largest double, about 1.8e308,
    // and would become infinity.
    document["scoring_config"] = {{"tier1_weight", 1e308}, {"tier2_weight", 1e308}};
    set_document(document);
    try {
        run(options());
        ADD_FAILURE() << "the run started";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(),
                     "Invalid question set: tier1_weight must be a number from 0 to 1");
    }
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(db().list_runs().empty());
}

}  // namespace
}  // namespace olb::run::testing
