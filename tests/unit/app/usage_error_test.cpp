/*
 * Checks how mistyped command lines are reported and how numeric option values are read. The word
 * test runs unknown_word_message over a small command table of its own, so its expected texts
 * depend on that table and not on the program's real commands. The other tests call closest_word,
 * which suggests a known spelling, and read_whole_number, which throws std::invalid_argument for
 * text it refuses.
 */
#include "app/usage_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace olb::app {
namespace {

// Each entry holds an option's spellings and whether it takes a value; the flag decides if the
// next word is passed over as a value or checked as an option.
const CommandWords ROOT{
    "", {{{"--help", "-h"}, false}, {{"--version", "-v"}, false}, {{"--no-update-check"}, false}}};
const std::vector<CommandWords> COMMANDS = {
    {"test",
     {{{"--help", "-h"}, false},
      {{"--model", "-m"}, true},
      {{"--backend", "-b"}, true},
      {{"--resume"}, false},
      {{"--dry-run"}, false}}},
    {"results", {{{"--help", "-h"}, false}, {{"--run", "-r"}, true}, {{"--limit", "-n"}, true}}},
    {"report", {{{"--help", "-h"}, false}, {{"--run", "-r"}, true}}},
    {"reset-db", {{{"--help", "-h"}, false}, {{"--force", "-f"}, false}}},
};

struct WordCase {
    std::vector<std::string> args;
    // nullopt means that the command line has no unknown word.
    std::optional<std::string> message;
};

TEST(UsageError, NamesTheUnknownWordAndTheClosestKnownOne) {
    const std::vector<WordCase> cases = {
        {{"tset", "--model", "x"}, "Unknown command 'tset'. Did you mean 'test'?"},
        {{"--no-update-check", "reslts"}, "Unknown command 'reslts'. Did you mean 'results'?"},
        {{"xyz"}, "Unknown command 'xyz'. Run 'olb-runner help' for the commands."},
        {{"test", "--modle", "x"}, "Unknown option '--modle'. Did you mean '--model'?"},
        {{"test", "--model", "m", "--xyz"},
         "Unknown option '--xyz'. Run 'olb-runner test --help' for its options."},
        {{"test", "--resum=1"}, "Unknown option '--resum'. Did you mean '--resume'?"},
        {{"--verison"}, "Unknown option '--verison'. Did you mean '--version'?"},
        {{"results", "-x"},
         "Unknown option '-x'. Run 'olb-runner results --help' for its options."},
        // Values are never taken for options, whatever they look like.
        {{"test", "--model", "--weird", "-b", "-z"}, std::nullopt},
        {{"results", "-r5", "--limit=3", "-n", "-1"}, std::nullopt},
        {{"test", "--", "--anything"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const WordCase& c : cases) {
        std::string joined;
        for (const auto& a : c.args) {
            joined += a + " ";
        }
        EXPECT_EQ(unknown_word_message(c.args, ROOT, COMMANDS), c.message) << joined;
    }
}

TEST(UsageError, ClosestWordStaysWithinTwoEditsAndPrefersTheNearest) {
    const std::vector<std::string> known = {"report", "results", "reset-db"};
    // Swapping t and l counts as two replacements, which is still within the limit.
    EXPECT_EQ(closest_word("resutls", known), "results");  // two edits
    EXPECT_EQ(closest_word("repot", known), "report");
    EXPECT_EQ(closest_word("rest", known), std::nullopt);  // three from each
    // Two insertions reach "ab", three would reach "abc".
    EXPECT_EQ(closest_word("", {"ab", "abc"}), "ab");
}

TEST(UsageError, WholeNumbersAreDecimalOnly) {
    // A leading zero does not mean octal: this is ten, not eight.
    EXPECT_EQ(read_whole_number("--run", "010"), 10);
    EXPECT_EQ(read_whole_number("--run", "8"), 8);
    EXPECT_EQ(read_whole_number("--limit", "-3"), -3);
    for (const char* bad :
         {"", "0x0A", "1e3", " 5", "5 ", "+5", "5.0", "abc", "99999999999999999999"}) {
        // The long run of nines does not fit a signed 64-bit integer and must also end in
        // invalid_argument; a std::out_of_range would escape this catch and fail the test.
        try {
            read_whole_number("--port", bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Invalid value '") + bad +
                                                     "' for --port: expected a whole number.");
        }
    }
}

}  // namespace
}  // namespace olb::app
