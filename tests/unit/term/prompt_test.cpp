/*
 * Feeds scripted lines to a prompt and checks both the returned answer and the text shown. The
 * question is written again before a repeated read, so the captured output also tells how often
 * the prompt asked. Piped input echoes no Enter, so the prompt ends the question line itself; the
 * last test covers input that does echo. A closed input or a pending interrupt surfaces as
 * util::Interrupted.
 */
#include "term/prompt.h"

#include <gtest/gtest.h>

#include <sstream>

#include "util/interrupt.h"

namespace olb::term {
namespace {

// A prompt on piped input: scripted answers, output captured.
class PromptTest : public ::testing::Test {
  protected:
    Prompt& prompt(const std::string& answers) {
        // Reading to the end leaves the stream's end and failure flags set, and str() does not
        // reset them. Without clear() a second script in the same test could not be read.
        input_.clear();
        input_.str(answers);
        return prompt_;
    }
    // The interrupt request lives outside the fixture, so one left set would make the prompts of
    // later tests throw.
    void TearDown() override { util::clear_interrupt(); }

    std::ostringstream output_;
    std::istringstream input_;
    // Members are built in the order of declaration, so the streams must come before the console
    // and the prompt that are constructed from them.
    Console console_{output_, false};
    Prompt prompt_{console_, input_};
};

TEST_F(PromptTest, AskTrimsAndFallsBackToTheDefault) {
    EXPECT_EQ(prompt("  hello \r\n").ask("Name", "def"), "hello");
    EXPECT_EQ(prompt("\n").ask("Name", "def"), "def");
    EXPECT_EQ(prompt("   \n").ask("[bold]Name[/]"), "");
    EXPECT_EQ(output_.str(), "Name (def): \nName (def): \nName: \n");
}

TEST_F(PromptTest, EmptyDefaultIsNotShown) {
    EXPECT_EQ(prompt("\n").ask("Base URL", ""), "");
    EXPECT_EQ(output_.str(), "Base URL: \n");
}

TEST_F(PromptTest, AskIntAsksAgainUntilAWholeNumber) {
    // The first four lines are refused in turn: no number, trailing letters, empty without a
    // default, and too large for 64 bits. The fifth is accepted despite its blanks.
    EXPECT_EQ(prompt("abc\n12x\n\n99999999999999999999\n -42 \n").ask_int("Count"), -42);
    EXPECT_EQ(output_.str(),
              "Count: \nPlease enter a valid integer number\n"
              "Count: \nPlease enter a valid integer number\n"
              "Count: \nPlease enter a valid integer number\n"
              "Count: \nPlease enter a valid integer number\n"
              "Count: \n");
}

TEST_F(PromptTest, AskIntDefault) {
    EXPECT_EQ(prompt("\n").ask_int("Port", 8642), 8642);
    EXPECT_EQ(prompt("+7\n").ask_int("Port", 8642), 7);
    EXPECT_EQ(output_.str(), "Port (8642): \nPort (8642): \n");
}

TEST_F(PromptTest, ConfirmAnswers) {
    struct Case {
        std::string input;
        std::optional<bool> default_value;
        bool expected;
    };
    // Answers are trimmed and match in either case. A typed answer beats the default, as " No "
    // does against true, and an empty line takes the default.
    for (const auto& c : std::vector<Case>{
             {"y\n", std::nullopt, true},
             {"YES\n", std::nullopt, true},
             {" No \n", true, false},
             {"n\n", std::nullopt, false},
             {"\n", true, true},
             {"\n", false, false},
         }) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(prompt(c.input).confirm("Continue?", c.default_value), c.expected);
    }
}

TEST_F(PromptTest, ConfirmWithoutDefaultAsksAgainOnEnterAndNonsense) {
    EXPECT_TRUE(prompt("maybe\n\ny\n").confirm("Delete?"));
    EXPECT_EQ(output_.str(),
              "Delete? [y/n]: \nPlease enter Y or N\n"
              "Delete? [y/n]: \nPlease enter Y or N\n"
              "Delete? [y/n]: \n");
}

TEST_F(PromptTest, ConfirmShowsItsDefault) {
    prompt("\n").confirm("Save?", false);
    EXPECT_EQ(output_.str(), "Save? [y/n] (n): \n");
}

TEST_F(PromptTest, SecretReadsALine) {
    EXPECT_EQ(prompt("sk-secret\n").ask_secret("API key"), "sk-secret");
    EXPECT_EQ(output_.str(), "API key: \n");
}

TEST_F(PromptTest, ClosedInputThrowsInterrupted) {
    // The default stands in for an empty line, not for a closed input.
    EXPECT_THROW(prompt("").ask("Name", "x"), util::Interrupted);
    EXPECT_THROW(prompt("").ask_secret("Key"), util::Interrupted);
    EXPECT_THROW(prompt("abc").ask_int("Count"), util::Interrupted);  // last line read, then EOF
    EXPECT_THROW(prompt("maybe\n").confirm("Go?"), util::Interrupted);
}

TEST_F(PromptTest, PendingCtrlCThrowsInterruptedWithoutReading) {
    util::request_interrupt();
    EXPECT_THROW(prompt("answer\n").ask("Name"), util::Interrupted);
    util::clear_interrupt();
    // Uses prompt_ directly because prompt() would load a new script. That "answer" is still there
    // proves that the interrupted call consumed nothing.
    EXPECT_EQ(prompt_.ask("Name"), "answer");
}

TEST_F(PromptTest, InvalidUtf8IsRepaired) {
    // A lone 0xE9 byte is not valid UTF-8 and is replaced by U+FFFD, whose three bytes are EF BF
    // BD.
    EXPECT_EQ(prompt("caf\xe9\n").ask("Name"), "caf\xef\xbf\xbd");
}

TEST(PromptTerminalTest, EchoingInputGetsNoExtraLineBreakAndDefaultIsStyled) {
    std::ostringstream output;
    std::istringstream input("\n");
    Console console(output, true);
    // The third argument says that the input echoes. The user's Enter then already ends the line,
    // and a newline from the prompt would leave an empty row.
    Prompt prompt(console, input, true);
    EXPECT_EQ(prompt.ask("Name", "def"), "def");
    EXPECT_EQ(output.str(), "Name \x1b[1;36m(def)\x1b[0m: ");
}

}  // namespace
}  // namespace olb::term
