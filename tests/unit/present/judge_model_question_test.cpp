/*
 * Runs the judge model dialogue on string streams, with scripted answers going in and both the
 * printed text and the configured judge model checked afterwards. One test varies what happens to
 * answers outside the list, and the other compares the complete output of the plain list and of
 * the table. The fixture's streams and configuration are shared by successive questions within a
 * test, so they are reset before each one.
 */
#include "present/judge_model_question.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace olb::present {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class JudgeModelQuestionTest : public ::testing::Test {
  protected:
    // Asks `question` with the judge "old/judge" configured; what was printed.
    std::string ask(const JudgeModelQuestion& question, const std::string& answers) {
        // str() replaces the text but does not clear the stream's state flags. The scripted
        // answers end in a newline so that reading a line does not run into the end and set eofbit
        // for the next question.
        input_.str(answers);
        output_.str("");
        // The dialogue changes this value, so it is set again on each call; "old/judge" afterwards
        // means the model was kept.
        config_.defaults.judge_model = "old/judge";
        ask_judge_model(console_, prompt_, config_, question);
        return output_.str();
    }

    // The streams come first because console_ is built on output_, and prompt_ on console_ and
    // input_.
    std::istringstream input_;
    std::ostringstream output_;
    term::Console console_{output_, false, 120};
    term::Prompt prompt_{console_, input_};
    config::Config config_;
};

// Every front end passes in what an answer outside the list does.
TEST_F(JudgeModelQuestionTest, AnswersOutsideTheListDoWhatTheQuestionSays) {
    struct Case {
        JudgeAnswer other_number;
        JudgeAnswer not_a_number;
        std::string answers;
        std::string model;
        std::string line;  // printed after the prompt
    };
    // An empty line takes the default, 1. Choice 2 reads a second line as the model name, and an
    // empty name changes nothing. Keep and Refuse both leave the model alone, but Keep still
    // prints the confirmation: "5" gives "✓ Judge model set to: old/judge", while "word" gives "No
    // changes made to judge model". Custom asks for a name just as choice 2 does, so "3" followed
    // by "vendor/judge" sets that model.
    const Case cases[] = {
        {JudgeAnswer::Keep, JudgeAnswer::Refuse, "1\n", "openai/gpt-oss-20b",
         "✓ Judge model set to: openai/gpt-oss-20b"},
        {JudgeAnswer::Keep, JudgeAnswer::Refuse, "\n", "openai/gpt-oss-20b",
         "✓ Judge model set to: openai/gpt-oss-20b"},
        {JudgeAnswer::Keep, JudgeAnswer::Refuse, "2\nvendor/judge\n", "vendor/judge",
         "✓ Judge model set to: vendor/judge"},
        {JudgeAnswer::Keep, JudgeAnswer::Refuse, "2\n\n", "old/judge",
         "No model name entered; the judge model stays old/judge."},
        {JudgeAnswer::Keep, JudgeAnswer::Refuse, "5\n", "old/judge",
         "✓ Judge model set to: old/judge"},
        {JudgeAnswer::Keep, JudgeAnswer::Refuse, "word\n", "old/judge",
         "No changes made to judge model"},
        {JudgeAnswer::Fallback, JudgeAnswer::Fallback, "0\n", "openai/gpt-4o",
         "✓ Judge model set to: openai/gpt-4o"},
        {JudgeAnswer::Fallback, JudgeAnswer::Fallback, "word\n", "openai/gpt-4o",
         "✓ Judge model set to: openai/gpt-4o"},
        {JudgeAnswer::Custom, JudgeAnswer::Standard, "3\nvendor/judge\n", "vendor/judge",
         "✓ Judge model set to: vendor/judge"},
        {JudgeAnswer::Custom, JudgeAnswer::Standard, "word\n", "openai/gpt-oss-20b",
         "✓ Judge model set to: openai/gpt-oss-20b"},
    };
    for (const Case& c : cases) {
        const std::string printed =
            ask({.other_number = c.other_number, .not_a_number = c.not_a_number}, c.answers);
        EXPECT_EQ(config_.defaults.judge_model, c.model) << c.answers;
        EXPECT_THAT(printed, HasSubstr(c.line + "\n")) << c.answers;
    }
    // The substring checks above would not notice an extra confirmation line, so its absence is
    // checked separately, here with a question left at its defaults.
    const std::string refused = ask({}, "word\n");
    EXPECT_THAT(refused, Not(HasSubstr("✓")));
}

// The command line lists the choices as lines and confirms nothing; the
// menu's dialogue shows a table that marks the configured standard judge.
TEST_F(JudgeModelQuestionTest, ListsTheChoicesInEachFrontEndsWords) {
    const std::string lines = ask({.heading = "Which model should judge responses?",
                                   .as_table = false,
                                   .mark_current = false,
                                   .custom_choice = "custom",
                                   .question = "Select judge model (number)",
                                   .confirm = false},
                                  "1\n");
    EXPECT_EQ(lines,
              "Which model should judge responses?\n"
              "openai/gpt-oss-20b is the standard judge for consistent scoring.\n"
              "\n"
              "  1. openai/gpt-oss-20b (recommended)\n"
              "  2. custom\n"
              "Select judge model (number) (1): \n");

    // ask() would set the model back to "old/judge", and the current mark appears only when the
    // standard judge is configured, so the streams are reset by hand and the dialogue is called
    // directly.
    config_.defaults.judge_model = config::DEFAULT_JUDGE_MODEL;
    input_.str("1\n");
    output_.str("");
    ask_judge_model(console_, prompt_, config_, {.mark_current = true});
    EXPECT_EQ(output_.str(),
              "╭─────┬────────────────────────────────────────────╮\n"
              "│ 1   │ openai/gpt-oss-20b (recommended) ← current │\n"
              "│ 2   │ Custom model...                            │\n"
              "╰─────┴────────────────────────────────────────────╯\n"
              "\n"
              "Select judge model (1): \n"
              "✓ Judge model set to: openai/gpt-oss-20b\n");
}

}  // namespace
}  // namespace olb::present
