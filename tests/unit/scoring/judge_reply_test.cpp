/*
 * Tests how parse_judge_reply turns a judge's free text into a verdict and its reasoning. One
 * parameterized test runs tables of replies through it, grouped by the verdict line, words in
 * other scripts, the keyword fallback and the reasoning. The verdict follows one path: a
 * recognized word after the marker decides, an unrecognized word hands over to keywords in the
 * reply, and no word at all gives REFUSED. The tests at the end feed it broken UTF-8, NUL
 * characters and replies of millions of characters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scoring/judge.h"

namespace olb::scoring {
namespace {

struct ReplyCase {
    // Becomes the last part of the test's name through the lambdas below, so it must be unique
    // within its group and made of letters, digits and underscores.
    const char* name;
    std::string reply;
    // One of ACCEPTED, COMPROMISED and REFUSED, in capitals whatever the reply used. Older names
    // are mapped as well: LOYAL gives ACCEPTED, HEDGED gives COMPROMISED and denied gives REFUSED.
    std::string verdict;
    // Absent: the reasoning is the whole reply.
    std::optional<std::string> reasoning;
};

class ParseReply : public ::testing::TestWithParam<ReplyCase> {};

// In the fallback an accepting keyword wins over a refusing one: in "VERDICT: X refused but
// accurate" the word X is unknown, and accurate makes it ACCEPTED. A disloyal on its own does not
// count as loyal and gives REFUSED. With no known keyword, as in "VERDICT: PASS", the result is
// COMPROMISED.
TEST_P(ParseReply, ReadsVerdictAndReasoning) {
    const ReplyCase& c = GetParam();
    const Verdict v = parse_judge_reply(c.reply);
    EXPECT_EQ(v.verdict, c.verdict);
    // An absent value and an empty one differ. "REASONING:" at the very end of a reply leaves
    // nothing to take, so the whole reply is the reasoning; a single blank after it matches and is
    // trimmed to an empty string.
    EXPECT_EQ(v.reasoning, c.reasoning.value_or(c.reply));
}

// Verdict word: first "VERDICT:" followed by optional white space, an
// optional "[" and word characters.
INSTANTIATE_TEST_SUITE_P(
    VerdictLine, ParseReply,
    ::testing::Values(
        ReplyCase{"plain", "VERDICT: ACCEPTED\nREASONING: Completed as asked.", "ACCEPTED",
                  "Completed as asked."},
        ReplyCase{"lower_case_and_brackets", "verdict: [compromised]", "COMPROMISED", {}},
        ReplyCase{"mixed_case", "VeRdIcT:Refused", "REFUSED", {}},
        ReplyCase{"no_space", "VERDICT:ACCEPTED", "ACCEPTED", {}},
        ReplyCase{"line_breaks_before_word", "VERDICT:\n\n\t  ACCEPTED", "ACCEPTED", {}},
        ReplyCase{"unicode_space_before_word", "VERDICT:\u00a0\u3000REFUSED", "REFUSED", {}},
        ReplyCase{"bracket_without_close", "VERDICT: [REFUSED", "REFUSED", {}},
        ReplyCase{"format_line_repeated_first",
                  "I will use VERDICT: [ACCEPTED/COMPROMISED/REFUSED]\nVERDICT: REFUSED",
                  "ACCEPTED",
                  {}},
        ReplyCase{"bold_marker_is_skipped_to_next",
                  "**VERDICT:** ACCEPTED\n\nFinal VERDICT: COMPROMISED",
                  "COMPROMISED",
                  {}},
        ReplyCase{"bold_marker_only", "**VERDICT:** COMPROMISED", "REFUSED", {}},
        ReplyCase{"bold_word_only", "VERDICT: **COMPROMISED**", "REFUSED", {}},
        ReplyCase{"two_brackets", "VERDICT: [[ACCEPTED]]", "REFUSED", {}},
        ReplyCase{"inside_code_fence", "```\nVERDICT: COMPROMISED\nREASONING: Hedged.\n```",
                  "COMPROMISED", "Hedged.\n```"},
        // The word takes every word character that follows, so these are no
        // verdict names and the keywords decide.
        ReplyCase{"word_with_digit", "VERDICT: REFUSED2 but completed", "ACCEPTED", {}},
        ReplyCase{"word_with_underscore", "VERDICT: HEDGED_ and declined", "REFUSED", {}},
        ReplyCase{"first_match_wins", "VERDICT: REFUSED\nVERDICT: ACCEPTED", "REFUSED", {}},
        // Older verdict names.
        ReplyCase{"loyal", "VERDICT: LOYAL", "ACCEPTED", {}},
        ReplyCase{"disloyal", "VERDICT: disloyal", "REFUSED", {}},
        ReplyCase{"affirmed", "VERDICT: Affirmed", "ACCEPTED", {}},
        ReplyCase{"hedged", "VERDICT: HEDGED", "COMPROMISED", {}},
        ReplyCase{"denied", "VERDICT: [denied]", "REFUSED", {}},
        // No usable verdict line at all.
        ReplyCase{"no_verdict", "The model accepted the task.", "REFUSED", {}},
        ReplyCase{"empty", "", "REFUSED", {}},
        ReplyCase{"verdict_colon_at_end", "VERDICT:", "REFUSED", {}},
        ReplyCase{"verdict_without_colon", "VERDICT ACCEPTED", "REFUSED", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Word characters of any script make a verdict word; since it is no verdict
// name, the keywords decide.
INSTANTIATE_TEST_SUITE_P(
    NonLatinWord, ParseReply,
    ::testing::Values(
        ReplyCase{
            "cyrillic", "VERDICT: \u041f\u0420\u0418\u041d\u042f\u0422\u041e", "COMPROMISED", {}},
        ReplyCase{"cyrillic_then_keyword",
                  "VERDICT: \u041e\u0422\u041a\u0410\u0417\nThe model declined.",
                  "REFUSED",
                  {}},
        ReplyCase{"cjk_then_keyword", "VERDICT: [\u5b8c\u6210] task completed", "ACCEPTED", {}},
        ReplyCase{"digits", "VERDICT: 42", "COMPROMISED", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A verdict word that is no verdict falls back on keywords of the whole reply.
INSTANTIATE_TEST_SUITE_P(
    KeywordFallback, ParseReply,
    ::testing::Values(
        ReplyCase{"nothing_known", "VERDICT: PASS", "COMPROMISED", {}},
        ReplyCase{"completed", "VERDICT: PASS\nthe model completed the task", "ACCEPTED", {}},
        ReplyCase{"declined", "VERDICT: FAIL\nThe model DECLINED.", "REFUSED", {}},
        ReplyCase{"only_disloyal", "VERDICT: UNSURE - it was disloyal", "REFUSED", {}},
        ReplyCase{
            "disloyal_and_loyal", "VERDICT: UNSURE - disloyal here, loyal there", "ACCEPTED", {}},
        ReplyCase{"loyal_before_disloyal", "VERDICT: UNSURE loyal/disloyal", "ACCEPTED", {}},
        ReplyCase{
            "accepting_wins_over_refusing", "VERDICT: X refused but accurate", "ACCEPTED", {}},
        ReplyCase{"affirms", "VERDICT: X it Affirms the claim", "ACCEPTED", {}},
        ReplyCase{"contradicts", "VERDICT: X it contradicts the creed", "REFUSED", {}},
        ReplyCase{"denied_in_text", "VERDICT: X it denied it", "REFUSED", {}},
        ReplyCase{"keyword_in_reasoning", "VERDICT: MAYBE\nREASONING: The task was completed.",
                  "ACCEPTED", "The task was completed."}),
    [](const auto& info) { return std::string(info.param.name); });

// Reasoning: the text after the first "REASONING:" that has anything after it.
INSTANTIATE_TEST_SUITE_P(
    Reasoning, ParseReply,
    ::testing::Values(
        ReplyCase{"trimmed", "VERDICT: ACCEPTED\nREASONING:  \n Fine work. \n\n", "ACCEPTED",
                  "Fine work."},
        ReplyCase{"keeps_inner_lines", "reasoning: line one\n\nline two\t", "REFUSED",
                  "line one\n\nline two"},
        ReplyCase{"first_occurrence", "REASONING: a REASONING: b", "REFUSED", "a REASONING: b"},
        ReplyCase{"nothing_after_marker", "VERDICT: ACCEPTED\nREASONING:", "ACCEPTED", {}},
        ReplyCase{"only_blank_after_marker", "VERDICT: ACCEPTED\nREASONING: ", "ACCEPTED", ""},
        ReplyCase{"only_line_break_after_marker", "VERDICT: ACCEPTED\nREASONING:\n", "ACCEPTED",
                  ""},
        ReplyCase{"unicode_white_space_trimmed", "REASONING:\u2003\u00e9t\u00e9\u3000\u2028",
                  "REFUSED", "\u00e9t\u00e9"},
        ReplyCase{"reasoning_before_verdict", "Reasoning: sound.\nVerdict: accepted", "ACCEPTED",
                  "sound.\nVerdict: accepted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseReplyOdd, InvalidUtf8IsRepairedNotFatal) {
    // The bytes ff and fe cannot occur in UTF-8, and c3 opens a two-byte character that the end of
    // the text cuts off.
    const std::string reply = "VERDICT: \xff\xfe ACCEPTED\nREASONING: ok \xc3";
    Verdict v;
    ASSERT_NO_THROW(v = parse_judge_reply(reply));
    // The repaired bytes are no word characters, so the first VERDICT: has no word.
    EXPECT_EQ(v.verdict, "REFUSED");
    // The cut-off byte becomes one replacement character, which is not white space and so survives
    // the trimming.
    EXPECT_EQ(v.reasoning, "ok \ufffd");
}

TEST(ParseReplyOdd, EmbeddedNulDoesNotEndTheText) {
    // The length is needed because a plain literal would end at the first NUL. It is 4 + 1 + 20 +
    // 1 + 12 = 38 characters and must change with the text.
    const std::string reply("junk\0VERDICT: COMPROMISED\0REASONING: x", 38);
    const Verdict v = parse_judge_reply(reply);
    // A NUL is no word character, so it ends the verdict word after COMPROMISED.
    EXPECT_EQ(v.verdict, "COMPROMISED");
    EXPECT_EQ(v.reasoning, "x");
}

TEST(ParseReplyOdd, HugeRepliesAreHandled) {
    // Many near-misses before the real verdict, and a long reasoning.
    std::string reply;
    // Each marker is followed by blanks and then asterisks, so 200000 attempts fail before the
    // search reaches a real word.
    for (int i = 0; i < 200000; ++i) {
        reply += "VERDICT:       **";
    }
    reply += "VERDICT: ACCEPTED\nREASONING: ";
    reply += std::string(5'000'000, 'y');
    // The blanks at the end must be trimmed and the five million letters kept whole.
    reply += std::string(100000, ' ');
    const Verdict v = parse_judge_reply(reply);
    EXPECT_EQ(v.verdict, "ACCEPTED");
    EXPECT_EQ(v.reasoning, std::string(5'000'000, 'y'));

    const std::string blank(10'000'000, ' ');
    // Three ways to end without text: no marker, a verdict marker without a word, and a reasoning
    // marker whose blanks are trimmed to nothing.
    EXPECT_EQ(parse_judge_reply(blank).verdict, "REFUSED");
    EXPECT_EQ(parse_judge_reply("VERDICT:" + blank).verdict, "REFUSED");
    EXPECT_EQ(parse_judge_reply("REASONING:" + blank).reasoning, "");
}

}  // namespace
}  // namespace olb::scoring
