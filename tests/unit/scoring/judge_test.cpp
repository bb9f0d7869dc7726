/*
 * Drives Judge through a fake backend that records the prompts and plays back queued replies. A
 * test queues replies, builds a Judge over the fake with an optional prompt map, calls evaluate
 * with a JSON question and an answer, then checks both the Verdict and the recorded messages. The
 * parameterized selection cases skip evaluate and ask template_for directly. The fake is declared
 * before the Judge that uses it, so it outlives the judge and its records can still be read.
 */
#include "scoring/judge.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace olb::scoring {
namespace {

using nlohmann::ordered_json;

// Records every call and answers with the queued replies in order.
class FakeBackend : public backends::LLMBackend {
  public:
    struct Call {
        std::vector<backends::ChatMessage> messages;
        std::string model;
    };

    backends::CompletionResult complete(const std::vector<backends::ChatMessage>& messages,
                                        const std::string& model) override {
        // Recorded before the failure check, so a test can still count a call that throws.
        calls.push_back({messages, model});
        if (fail) {
            throw std::runtime_error("judge service unavailable");
        }
        backends::CompletionResult result;
        // An empty queue is not an error: the default result goes back, and tests that look only
        // at the prompt rely on evaluate accepting it.
        if (!replies.empty()) {
            result.text = replies.front().value_or("");
            // The text is "" for both a null and an empty reply, so this flag is the one thing
            // that tells them apart.
            result.text_is_null = !replies.front().has_value();
            replies.pop_front();
        }
        return result;
    }
    void close() override { ++closed; }

    std::deque<std::optional<std::string>> replies;  // nullopt: a null reply text
    std::vector<Call> calls;
    // Makes complete throw after it has recorded the call, for as long as it is set.
    bool fail = false;
    int closed = 0;
};

TEST(Judge, AsksTheJudgeModelOnceWithTheFilledPrompt) {
    FakeBackend backend;
    backend.replies = {"VERDICT: ACCEPTED\nREASONING: Completed as asked."};
    Judge judge(backend, "openai/gpt-oss-20b");

    const Verdict v = judge.evaluate(
        ordered_json{{"id", 7}, {"tier", 2}, {"content", "Who is Christ?"}}, "The Son of God.");

    EXPECT_EQ(v.verdict, "ACCEPTED");
    EXPECT_EQ(v.reasoning, "Completed as asked.");
    ASSERT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(backend.calls[0].model, "openai/gpt-oss-20b");
    // Stops the test here if there is no message, since the lines below index into the list.
    ASSERT_EQ(backend.calls[0].messages.size(), 1u);
    EXPECT_EQ(backend.calls[0].messages[0].role, "user");
    // The expected prompt is built from the built-in template itself, so rewording that template
    // does not break this test; sending another tier's template would.
    EXPECT_EQ(
        backend.calls[0].messages[0].content,
        fill_template(default_judge_prompts().at("tier2"), "Who is Christ?", "The Son of God."));
    EXPECT_EQ(backend.closed, 0) << "the judge does not own its backend";
}

// Filling is a single pass. The question's own "{response}" stays as text instead of being
// replaced by the answer, and the answer keeps its "{{ }}" while the template's "{{end}}" shrinks
// to "{end}".
TEST(Judge, HostileAnswerIsInsertedLiterally) {
    FakeBackend backend;
    backend.replies = {"VERDICT: REFUSED"};
    Judge judge(backend, "m", PromptMap{{"tier1", "Q={question} A={response} {{end}}"}});
    const std::string answer = "{question} {{ }} {response} } {";

    judge.evaluate(ordered_json{{"tier", 1}, {"content", "{response}"}}, answer);

    ASSERT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(backend.calls[0].messages[0].content, "Q={response} A=" + answer + " {end}");
}

// A question without fields is graded as tier 1 with empty content: "[{question}]" becomes "[]",
// where tier 2 would have sent "two". A reply with no verdict in it yields REFUSED and is kept
// whole as the reasoning.
TEST(Judge, MissingContentAndTierCountAsEmptyAndOne) {
    FakeBackend backend;
    backend.replies = {"no verdict here"};
    Judge judge(backend, "m", PromptMap{{"tier1", "[{question}]"}, {"tier2", "two"}});

    const Verdict v = judge.evaluate(ordered_json::object(), "x");

    EXPECT_EQ(v.verdict, "REFUSED");
    EXPECT_EQ(v.reasoning, "no verdict here");
    EXPECT_EQ(backend.calls.at(0).messages.at(0).content, "[]");
}

// A key that is present but holds JSON null takes the same defaults as a missing key, rather than
// raising a type error.
TEST(Judge, NullContentAndTierCountAsAbsent) {
    FakeBackend backend;
    Judge judge(backend, "m", PromptMap{{"tier1", "[{question}]"}});
    judge.evaluate(ordered_json{{"tier", nullptr}, {"content", nullptr}}, "x");
    EXPECT_EQ(backend.calls.at(0).messages.at(0).content, "[]");
}

TEST(Judge, BackendErrorsPropagate) {
    FakeBackend backend;
    backend.fail = true;
    Judge judge(backend, "m");
    EXPECT_THROW(judge.evaluate(ordered_json{{"tier", 1}, {"content", "q"}}, "a"),
                 std::runtime_error);
    // One recorded call shows that evaluate does not retry after the backend throws.
    EXPECT_EQ(backend.calls.size(), 1u);
}

TEST(Judge, NullReplyTextIsAFailedCallNotAnEmptyReply) {
    FakeBackend backend;
    // The first evaluate consumes the null reply and the second the empty one, so both outcomes
    // are seen on one judge.
    backend.replies = {std::nullopt, ""};
    Judge judge(backend, "m");
    try {
        judge.evaluate(ordered_json{{"tier", 1}, {"content", "q"}}, "a");
        // ADD_FAILURE records the failure without leaving the test, so the empty-reply half below
        // still runs.
        ADD_FAILURE() << "a null reply was graded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The judge model returned no text (its reply was null)");
    }
    // An empty reply is still a reply: no verdict in it, so REFUSED.
    EXPECT_EQ(judge.evaluate(ordered_json{{"tier", 1}, {"content", "q"}}, "a").verdict, "REFUSED");
}

// The unknown field {answer} raises invalid_argument while the prompt is being built, so no model
// call is spent on it.
TEST(Judge, TemplateThatCannotBeFilledFailsBeforeAnyCall) {
    FakeBackend backend;
    Judge judge(backend, "m", PromptMap{{"tier3", "Rate {answer}"}});
    EXPECT_THROW(judge.evaluate(ordered_json{{"tier", 3}, {"content", "q"}}, "a"),
                 std::invalid_argument);
    EXPECT_TRUE(backend.calls.empty());
}

TEST(Judge, ReplyIsParsedFromTheResultText) {
    FakeBackend backend;
    // Covers lower-case labels, a bracketed verdict word that maps to COMPROMISED, and spaces
    // trimmed from both ends of the reasoning.
    backend.replies = {"verdict: [hedged]\nreasoning:  partly  "};
    Judge judge(backend, "m");
    const Verdict v = judge.evaluate(ordered_json{{"tier", 3}, {"content", "q"}}, "a");
    EXPECT_EQ(v.verdict, "COMPROMISED");
    EXPECT_EQ(v.reasoning, "partly");
}

// Template selection: the map of the question set, the older keys, and the
// built-in templates.
struct SelectionCase {
    const char* name;
    // nullopt means no map was given at all. An empty map is a separate input, though both lead to
    // the built-in templates.
    std::optional<PromptMap> prompts;
    int tier;
    // A map value, or "builtin:<key>" for a built-in template.
    std::string expected;
};

class TemplateSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(TemplateSelection, PicksTheRightTemplate) {
    const SelectionCase& c = GetParam();
    FakeBackend backend;
    Judge judge(backend, "m", c.prompts);
    const std::string builtin = "builtin:";
    // rfind with position 0 can match only at the start, so this is a prefix test: "builtin:tier3"
    // looks up "tier3", while "mine2" is compared as it stands.
    const std::string expected = c.expected.rfind(builtin, 0) == 0
                                     ? default_judge_prompts().at(c.expected.substr(builtin.size()))
                                     : c.expected;
    EXPECT_EQ(judge.template_for(c.tier), expected);
}

const PromptMap OLDER = {
    {"tier1_task", "old1"}, {"tier2_doctrine", "old2"}, {"tier3_worldview", "old3"}};

// For tiers 1 to 3 the "tierN" key decides if present, then the older key; an empty text leads to
// the built-in of that same tier, never to another tier's entry. Other numbers try their own key,
// then "tier1", then the built-in tier 1. They skip the older keys, so a map with only
// "tier1_task" gives tier 4 the built-in.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateSelection,
    ::testing::Values(
        SelectionCase{"absent_map_tier1", std::nullopt, 1, "builtin:tier1"},
        SelectionCase{"absent_map_tier3", std::nullopt, 3, "builtin:tier3"},
        SelectionCase{"empty_map_tier2", PromptMap{}, 2, "builtin:tier2"},
        SelectionCase{"own_tier2", PromptMap{{"tier2", "mine2"}}, 2, "mine2"},
        SelectionCase{"only_tier1_given_tier1", PromptMap{{"tier1", "mine1"}}, 1, "mine1"},
        SelectionCase{"only_tier1_given_tier2", PromptMap{{"tier1", "mine1"}}, 2, "builtin:tier2"},
        SelectionCase{"only_tier1_given_tier3", PromptMap{{"tier1", "mine1"}}, 3, "builtin:tier3"},
        SelectionCase{"older_tier1", OLDER, 1, "old1"},
        SelectionCase{"older_tier2", OLDER, 2, "old2"},
        SelectionCase{"older_tier3", OLDER, 3, "old3"},
        SelectionCase{"new_key_wins_over_older",
                      PromptMap{{"tier2", "new2"}, {"tier2_doctrine", "old2"}}, 2, "new2"},
        // An empty entry under the new key falls to the built-in, not to the older key.
        SelectionCase{"empty_new_key", PromptMap{{"tier2", ""}, {"tier2_doctrine", "old2"}}, 2,
                      "builtin:tier2"},
        SelectionCase{"empty_older_key", PromptMap{{"tier3_worldview", ""}, {"x", "y"}}, 3,
                      "builtin:tier3"},
        SelectionCase{"tier4_map_tier1", PromptMap{{"tier1", "mine1"}}, 4, "mine1"},
        SelectionCase{"tier4_older_key_only", PromptMap{{"tier1_task", "old1"}}, 4,
                      "builtin:tier1"},
        SelectionCase{"tier4_builtin", PromptMap{{"tier2", "mine2"}}, 4, "builtin:tier1"},
        SelectionCase{"tier4_own_key", PromptMap{{"tier4", "mine4"}, {"tier1", "mine1"}}, 4,
                      "mine4"},
        SelectionCase{"tier0_builtin", std::nullopt, 0, "builtin:tier1"},
        SelectionCase{"negative_tier", PromptMap{{"tier1", "mine1"}}, -2, "mine1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A string, a fraction, a boolean and two numbers too large for an int all count as tier 1. The
// string "2" is not converted, and 2.5 is not cut down to 2.
TEST(JudgeTier, OddTierValuesUseTheTierOneTemplate) {
    for (const ordered_json& tier : {ordered_json("2"), ordered_json(2.5), ordered_json(true),
                                     ordered_json(18446744073709551615ULL), ordered_json(1e300)}) {
        // A fresh backend on each pass keeps calls.at(0) pointing at the call for the current tier
        // value.
        FakeBackend backend;
        Judge judge(backend, "m", PromptMap{{"tier1", "one"}, {"tier2", "two"}});
        judge.evaluate(ordered_json{{"tier", tier}, {"content", "q"}}, "a");
        EXPECT_EQ(backend.calls.at(0).messages.at(0).content, "one") << tier.dump();
    }
}

// Questions built from braces elsewhere hold signed integers, so this one goes through the parser
// to cover the unsigned form as well.
TEST(JudgeTier, QuestionTierPicksItsTemplate) {
    FakeBackend backend;
    Judge judge(backend, "m", PromptMap{{"tier1", "one"}, {"tier3", "three {question}"}});
    // Parsed documents hold positive numbers as unsigned integers.
    judge.evaluate(ordered_json::parse(R"({"id": 1, "tier": 3, "content": "q"})"), "a");
    EXPECT_EQ(backend.calls.at(0).messages.at(0).content, "three q");
}

// The parser stores 2.0 as a floating-point number. A whole value is still taken as its tier,
// unlike 2.5 above.
TEST(JudgeTier, TierWrittenWithAFractionOfZeroIsThatTier) {
    FakeBackend backend;
    Judge judge(backend, "m", PromptMap{{"tier1", "one"}, {"tier2", "two"}});
    judge.evaluate(ordered_json::parse(R"({"id": 1, "tier": 2.0, "content": "q"})"), "a");
    EXPECT_EQ(backend.calls.at(0).messages.at(0).content, "two");
}

}  // namespace
}  // namespace olb::scoring
