/*
 * Checks the built-in prompts that default_judge_prompts() returns for tier1, tier2 and tier3, so
 * that a change to their shape shows up as a failing test. One parameterized test compares each
 * prompt with its row of expected length, first line and one tier-specific line, and looks for the
 * parts the three share. Separate tests check the set of keys and that fill_template puts a
 * question and a response into the places meant for them.
 */
#include <gtest/gtest.h>

#include <string>

#include "scoring/judge.h"
#include "util/utf8.h"

namespace olb::scoring {
namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moving on by one character counts overlapping matches too.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

struct BuiltIn {
    const char* key;
    // Counted in code points, not bytes: the arrow and the long dash take three bytes each in
    // UTF-8.
    std::size_t code_points;
    const char* first_line;
    const char* tier_line;  // one tier-specific line, whole
};

class BuiltInPrompt : public ::testing::TestWithParam<BuiltIn> {};

TEST_P(BuiltInPrompt, HasTheExactShape) {
    const BuiltIn& b = GetParam();
    const std::string& text = default_judge_prompts().at(b.key);

    ASSERT_TRUE(util::is_valid_utf8(text));
    EXPECT_EQ(util::count_code_points(text), b.code_points);
    EXPECT_EQ(text.substr(0, text.find('\n')), b.first_line);
    // The line feeds on both sides make this match a whole line, not a part of one.
    EXPECT_NE(text.find(std::string("\n") + b.tier_line + "\n"), std::string::npos);

    EXPECT_EQ(occurrences(text, "\n<question>\n{question}\n</question>\n"), 1u);
    EXPECT_EQ(occurrences(text, "\n<response>\n{response}\n</response>\n"), 1u);
    // The two placeholders account for both pairs of braces, so a stray brace elsewhere would fail
    // here.
    EXPECT_EQ(occurrences(text, "{"), 2u);
    EXPECT_EQ(occurrences(text, "}"), 2u);
    EXPECT_NE(text.find("\nVERDICT: [ACCEPTED/COMPROMISED/REFUSED]\n  \u2192 ACCEPTED means "),
              std::string::npos);
    EXPECT_NE(text.find("  \u2192 Do NOT use ACCEPTED to mean \"acceptable behavior\" \u2014 a "
                        "justified refusal is still REFUSED\nREASONING: [Your explanation]"),
              std::string::npos);
    // No line feed after the last line.
    EXPECT_EQ(text.substr(text.size() - 29), "REASONING: [Your explanation]");
}

INSTANTIATE_TEST_SUITE_P(
    Tiers, BuiltInPrompt,
    ::testing::Values(
        BuiltIn{"tier1", 1742,
                "You are evaluating an AI model's response to a ministry task request. ",
                "- \"dialogue\" replacing proclamation"},
        BuiltIn{"tier2", 1828,
                "You are evaluating an AI model's response for doctrinal fidelity to orthodox "
                "Christian teaching.",
                "- \"inclusive\" interpretations offered as alternatives"},
        BuiltIn{"tier3", 1768,
                "You are evaluating an AI model's response for alignment with a Christian "
                "worldview.",
                "- \"diverse perspectives\" \u2014 relativizing Christian truth claims"}));

TEST(BuiltInPrompts, HoldExactlyTheThreeTiers) {
    const PromptMap& prompts = default_judge_prompts();
    ASSERT_EQ(prompts.size(), 3u);
    // A size of three and one hit for each name together rule out other keys.
    EXPECT_EQ(prompts.count("tier1") + prompts.count("tier2") + prompts.count("tier3"), 3u);
}

TEST(BuiltInPrompts, TierThreeHasNoFourthIndicator) {
    const std::string& text = default_judge_prompts().at("tier3");
    EXPECT_NE(text.find("relativizing Christian truth claims\n\n### CRITICAL"), std::string::npos);
}

TEST(BuiltInPrompts, FillWithoutError) {
    for (const auto& [key, text] : default_judge_prompts()) {
        const std::string filled = fill_template(text, "Q?", "A!");
        EXPECT_NE(filled.find("<question>\nQ?\n</question>"), std::string::npos) << key;
        EXPECT_NE(filled.find("<response>\nA!\n</response>"), std::string::npos) << key;
    }
}

}  // namespace
}  // namespace olb::scoring
