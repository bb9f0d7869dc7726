// The interactive menu in a real terminal: a first-time user's whole journey
// without a flag, Ctrl+C at a prompt and during a run, and a run interrupted
// and then continued from the menu.
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/cli.h"
#include "e2e/terminal.h"
#include "fakes/fake_chat.h"
#include "fakes/fake_platform.h"
#include "fakes/process.h"
#include "posix_only.h"
#include "program.h"
#include "util/files.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Drives the built program's menu and checks what it leaves behind. The terminal tests share a
// fixture that gives each test its own home, fake platform and fake chat service; they alternate
// between waiting for a prompt's text and typing the answer to it, so no key is sent before its
// prompt is up. Outcomes are read from the screen, the exit status, the files in the home and,
// once the menu has ended, a separate `results` process on the same HOME. The MenuPiped tests need
// no terminal: they hand a Cli the whole input at once, and end of input takes the place of a user
// leaving.
class MenuTerminal : public ::testing::Test {
  protected:
    // A home whose configuration only points the platform at the fake, as a
    // user of a private platform would have it; everything else is unset.
    void SetUp() override {
        // The list in posix_only.h names this suite as "MenuTerminal.*", so one call here covers
        // each test of the fixture. A skip returns from SetUp at once, and GoogleTest then leaves
        // the test body out.
        POSIX_ONLY_TEST();
        fs::create_directories(home_.path() / ".olb-runner");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before start() launches the program. The doubled braces make each level an object:
        // {"platform":{"url":"..."}}.
        std::ofstream(home_.path() / ".olb-runner" / "config.json")
            << nlohmann::json{{"platform", {{"url", platform_.base_url()}}}}.dump();
    }

    // Tests that need another configuration must write it before this call. HOME leads the program
    // to the fixture's directory instead of the developer's own settings and database.
    Terminal start() {
        return Terminal(program(), home_.path(), {{"HOME", home_.path().string()}});
    }

    // The fixture's members outlive the Terminal, which is local to a test body, so the services
    // can still answer for as long as the program is being driven. The home is declared first and
    // therefore removed last.
    fakes::TempDir home_;
    fakes::FakePlatform platform_;
    fakes::FakeChatService chat_;
};

TEST_F(MenuTerminal, AFirstTimeUserSetsUpRunsLooksAtResultsAndLeaves) {
    Terminal term = start();
    ASSERT_TRUE(term.wait_for("Setup incomplete!")) << term.screen();
    term.type_line("4");
    ASSERT_TRUE(term.wait_for("Setup Wizard (recommended)")) << term.screen();
    term.type_line("1");
    ASSERT_TRUE(term.wait_for("Ready to begin setup?")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("Enter your Platform API key")) << term.screen();
    term.type_line(fakes::FAKE_PLATFORM_KEY);
    ASSERT_TRUE(term.wait_for("Press Enter to continue")) << term.screen();
    // Checked only after the next prompt has appeared, when the typed key has been taken in; an
    // earlier look could pass just because nothing had been drawn yet.
    EXPECT_THAT(term.screen(), Not(HasSubstr(fakes::FAKE_PLATFORM_KEY)));
    term.type_line("");
    ASSERT_TRUE(term.wait_for("Select backend")) << term.screen();
    term.type_line("4");
    ASSERT_TRUE(term.wait_for("Press Enter to continue")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("LM Studio server URL")) << term.screen();
    // This backend is given its address with "/v1", while the ollama configuration in the later
    // tests takes the bare base URL.
    term.type_line(chat_.base_url() + "/v1");
    ASSERT_TRUE(term.wait_for("Press Enter to continue")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("Select judge model")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("Setup Complete!")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("🔧 Utilities")) << term.screen();
    term.type_line("0");

    // The run dialogue: the model's default for a local backend, the
    // current version, started at once.
    ASSERT_TRUE(term.wait_for("✝ Main Menu")) << term.screen();
    // The same notice that had to appear at the start must be gone now that the wizard has saved a
    // key, a backend and a judge.
    EXPECT_THAT(term.screen(), Not(HasSubstr("Setup incomplete!")));
    term.type_line("1");
    ASSERT_TRUE(term.wait_for("Model to test")) << term.screen();
    term.type_line("fake-model");
    ASSERT_TRUE(term.wait_for("Use a specific benchmark version?")) << term.screen();
    term.type_line("n");
    ASSERT_TRUE(term.wait_for("Start the benchmark?")) << term.screen();
    term.type_line("y");
    ASSERT_TRUE(term.wait_for("Press Enter to return to main menu")) << term.history();
    // Looks through the history and not just the screen, since the score may have scrolled away by
    // the time the closing prompt is shown.
    EXPECT_THAT(term.history(), HasSubstr("OLB Score"));
    term.type_line("");

    // Run details, a report and an export of run 1.
    ASSERT_TRUE(term.wait_for("✝ Main Menu")) << term.screen();
    term.type_line("4");
    ASSERT_TRUE(term.wait_for("🔧 Utilities")) << term.screen();
    term.type_line("7");
    ASSERT_TRUE(term.wait_for("Enter run ID to view")) << term.screen();
    term.type_line("1");
    ASSERT_TRUE(term.wait_for("Completed")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("🔧 Utilities")) << term.screen();
    term.type_line("8");
    ASSERT_TRUE(term.wait_for("Enter run ID")) << term.screen();
    // An empty answer takes the run the dialogue offers; in this fresh home run 1 is the only one.
    term.type_line("");
    ASSERT_TRUE(term.wait_for("Output filename")) << term.screen();
    term.type_line("report.html");
    ASSERT_TRUE(term.wait_for("Open in browser?")) << term.screen();
    term.type_line("n");
    ASSERT_TRUE(term.wait_for("Press Enter to continue")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("🔧 Utilities")) << term.screen();
    term.type_line("0");
    ASSERT_TRUE(term.wait_for("✝ Main Menu")) << term.screen();
    term.type_line("3");
    ASSERT_TRUE(term.wait_for("Enter run ID")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("Output path")) << term.screen();
    // The test never creates "exports", so the file can be read back below only if the program
    // makes the missing directory itself.
    term.type_line("exports/run1.json");
    ASSERT_TRUE(term.wait_for("File ready for upload at")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("✝ Main Menu")) << term.screen();
    term.type_line("q");
    ASSERT_TRUE(term.wait_for("Thanks for using OLB Runner. God bless!")) << term.screen();
    EXPECT_EQ(term.wait_for_exit(), 0);

    EXPECT_TRUE(fs::is_regular_file(home_.path() / "report.html"));
    // If the export is missing, the stream yields no input and parse throws, which GoogleTest
    // reports as a failure of this test.
    const auto exported = nlohmann::json::parse(std::ifstream(home_.path() / "exports/run1.json"));
    EXPECT_EQ(exported["test_run"]["model"], "fake-model");
}

TEST_F(MenuTerminal, CtrlCDuringARunReturnsToTheMenuWithTheRunResumable) {
    // Opening the file truncates what SetUp wrote. With the key and a backend already set, the
    // menu can start a run without going through the wizard.
    std::ofstream(home_.path() / ".olb-runner" / "config.json") << nlohmann::json{
        {"platform", {{"url", platform_.base_url()}, {"api_key", fakes::FAKE_PLATFORM_KEY}}},
        {"defaults", {{"backend", "ollama"}}},
        {"backends", {{"ollama", {{"base_url", chat_.base_url()}}}}}}.dump();
    // The model's first answer never comes: the run waits in its first call.
    chat_.server().enqueue(fakes::Reply::never_answer());

    // Started after the reply is queued, so that the run's first request is certain to meet it.
    Terminal term = start();
    ASSERT_TRUE(term.wait_for("✝ Main Menu")) << term.screen();
    term.type_line("1");
    ASSERT_TRUE(term.wait_for("Model to test")) << term.screen();
    term.type_line("fake-model");
    ASSERT_TRUE(term.wait_for("Use a specific benchmark version?")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("Start the benchmark?")) << term.screen();
    term.type_line("");
    // Waits for the request to reach the service, not for text on the screen: only then is the run
    // inside its model call. A Ctrl+C sent earlier could land on a prompt, where it ends the
    // program instead of interrupting a run.
    ASSERT_TRUE(chat_.server().wait_for_requests(1)) << term.screen();
    term.press("C-c");
    ASSERT_TRUE(term.wait_for("Test interrupted by user")) << term.history();
    ASSERT_TRUE(term.wait_for("Press Enter to return to main menu")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("✝ Main Menu")) << term.screen();
    // That the menu still takes a command and leaves with status 0 shows the interrupt ended the
    // run alone.
    term.type_line("exit");
    EXPECT_EQ(term.wait_for_exit(), 0) << term.screen();

    // The run stays in the database, incomplete, for `test --resume`.
    fakes::ProcessOptions options;
    options.env["HOME"] = home_.path().string();
    const auto results = fakes::run_process(program(), {"results"}, options);
    EXPECT_THAT(results.out, HasSubstr("fake-model"));
    EXPECT_THAT(results.out, HasSubstr("⏸ Unfinished"));
}

// Interrupted from the menu, then chosen again and continued: one run, and
// the question cut off is the only one asked twice.
TEST_F(MenuTerminal, AnInterruptedRunIsContinuedByChoosingTheSameModelAgain) {
    std::ofstream(home_.path() / ".olb-runner" / "config.json") << nlohmann::json{
        {"platform", {{"url", platform_.base_url()}, {"api_key", fakes::FAKE_PLATFORM_KEY}}},
        {"defaults", {{"backend", "ollama"}}},
        {"backends", {{"ollama", {{"base_url", chat_.base_url()}}}}}}.dump();
    // The first answer and its judgement come; the second answer never does.
    chat_.server().enqueue(
        fakes::Reply::json(200, fakes::ollama_chat_body("fake-model", "An answer")));
    // Replies are handed out in request order, so this queue relies on the run judging an answer
    // before it asks the next question.
    chat_.server().enqueue(fakes::Reply::json(
        200, fakes::ollama_chat_body("fake-model", "VERDICT: ACCEPTED\nREASONING: ok")));
    chat_.server().enqueue(fakes::Reply::never_answer());

    Terminal term = start();
    // The ASSERT macros return from the enclosing function, here the lambda, which therefore has
    // to return void. A failure inside ends the lambda only; the test body carries on with its
    // next wait. It stops before the following prompt because that differs: a start question the
    // first time, an offer to continue the second.
    const auto choose_model = [&term] {
        ASSERT_TRUE(term.wait_for("✝ Main Menu")) << term.screen();
        term.type_line("1");
        ASSERT_TRUE(term.wait_for("Model to test")) << term.screen();
        term.type_line("fake-model");
        ASSERT_TRUE(term.wait_for("Use a specific benchmark version?")) << term.screen();
        term.type_line("");
    };
    choose_model();
    ASSERT_TRUE(term.wait_for("Start the benchmark?")) << term.screen();
    term.type_line("");
    // Request 1 is the first question, 2 its judgement and 3 the second question, left hanging.
    // Interrupting here leaves exactly one answered question, the count the menu must show below.
    ASSERT_TRUE(chat_.server().wait_for_requests(3)) << term.screen();
    term.press("C-c");
    ASSERT_TRUE(term.wait_for("Press Enter to return to main menu")) << term.screen();
    term.type_line("");

    choose_model();
    ASSERT_TRUE(term.wait_for("is unfinished (1 question answered).")) << term.screen();
    ASSERT_TRUE(term.wait_for("Continue it instead of starting a new run?")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("Start the benchmark?")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("Press Enter to return to main menu")) << term.history();
    EXPECT_THAT(term.history(), HasSubstr("olb-runner continue 1"));
    term.type_line("");
    ASSERT_TRUE(term.wait_for("✝ Main Menu")) << term.screen();
    term.type_line("exit");
    EXPECT_EQ(term.wait_for_exit(), 0) << term.screen();

    fakes::ProcessOptions options;
    options.env["HOME"] = home_.path().string();
    const auto results = fakes::run_process(program(), {"results", "--json"}, options);
    const auto runs = nlohmann::json::parse(results.out);
    // A single run shows that the second pass went into the first one's record. This is an ASSERT
    // because runs[0] is read next.
    ASSERT_EQ(runs.size(), 1u) << results.out;
    EXPECT_FALSE(runs[0]["completed_at"].is_null()) << results.out;
    // Ten questions, each judged: one model call cut off, none repeated.
    int model_calls = 0;
    // Questions and judgements go to the same path, so the prompt in the body tells them apart;
    // the condition adds 1 or 0.
    for (const auto& request : chat_.server().requests()) {
        model_calls += request.path == "/api/chat" && !fakes::is_judge_prompt(request.body);
    }
    // One call for question 1, one cut off at question 2, then nine for questions 2 to 10 make 11.
    // Starting over would have made 12.
    EXPECT_EQ(model_calls, 11);
}

TEST_F(MenuTerminal, CtrlCAtAHiddenKeyPromptSaysGoodbyeAndRestoresTheEcho) {
    Terminal term = start();
    ASSERT_TRUE(term.wait_for("Select an option")) << term.screen();
    term.type_line("4");
    ASSERT_TRUE(term.wait_for("🔧 Utilities")) << term.screen();
    term.type_line("2");
    ASSERT_TRUE(term.wait_for("Platform API key")) << term.screen();
    // Noted while the prompt is open, because stty is asked about this terminal after the program
    // has ended.
    const std::string tty = term.pane_tty();
    term.press("C-c");
    ASSERT_TRUE(term.wait_for("Goodbye!")) << term.screen();
    EXPECT_EQ(term.wait_for_exit(), 0);
    const auto modes = fakes::run_process("/bin/stty", {"-a", "-F", tty});
    // The spaces matter: stty prints "-echo" when echo is off and has longer names such as
    // "echoe", and neither contains " echo ".
    EXPECT_THAT(modes.out, HasSubstr(" echo ")) << modes.out << modes.err;
    // Nothing was written: the configuration is as it was.
    std::ifstream file(home_.path() / ".olb-runner" / "config.json");
    const auto config = nlohmann::json::parse(file);
    EXPECT_FALSE(config["platform"].contains("api_key"));
}

// Outside the MenuTerminal suite, so the POSIX-only list does not skip it and it also runs against
// a Windows program.
TEST(MenuPiped, InputThatEndsAnywhereSaysGoodbyeAndWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    // Each input stops short of leaving the menu, so the next read meets end of input. In the
    // wizard case 4 and 1 open it, Enter begins, the key is typed and Enter moves on, which leaves
    // the backend question unanswered and the key unsaved.
    const std::vector<Case> cases = {
        {{}, ""},                     // at the main menu
        {{"menu"}, "4\n"},            // at the Utilities menu
        {{}, "4\n2\n"},               // at a hidden key prompt
        {{}, "4\n1\n\nnew-key\n\n"},  // in the wizard before its first save
        {{}, "1\n"},                  // in the run dialogue's key question
        {{}, "4\n10\n"},              // at a yes/no question without a default answer
        {{}, "4\n12\n8\n"},           // among the run settings, before the save
    };
    for (const auto& c : cases) {
        // A new Cli for each case keeps one case's files from reaching the next.
        Cli cli;
        cli.write_config(R"({"platform": {"url": "http://127.0.0.1:9"}})");
        // The raw text is kept, not the parsed settings, so even a rewrite with equal values but
        // other formatting counts as a change.
        const auto before = *util::read_file(cli.config_dir() / "config.json");
        std::vector<std::string> args = {"--no-update-check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = cli.run(args, c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The farewell must be the very last output, hence ends_with and not a search.
        EXPECT_TRUE(r.out.ends_with("\nGoodbye!\n")) << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "escape codes in piped output";
        EXPECT_EQ(*util::read_file(cli.config_dir() / "config.json"), before);
    }
}

// Utilities → Run Settings saves the three settings as `config --concurrency
// …` does, refusing what it refuses with its words; `test --dry-run` then
// runs with them.
TEST(MenuPiped, RunSettingsAreSavedFromTheUtilitiesMenu) {
    Cli cli;
    cli.write_config(R"({"platform": {"url": "http://127.0.0.1:9", "api_key": "k"}})");
    // Utilities, entry 12; concurrency 99 (refused), then 4; retries kept;
    // stop rule 0; the pause; back; leave.
    const auto r = cli.run({"--no-update-check"}, "4\n12\n99\n4\n\n0\n\n0\n0\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("[12]  │  ⚡ Run Settings"));
    EXPECT_THAT(r.out,
                HasSubstr("Invalid value '99' for --concurrency: expected a whole number from 1 "
                          "to 64.\n"));
    EXPECT_THAT(r.out, HasSubstr("✓ Run settings saved to "));
    const auto config = nlohmann::json::parse(*util::read_file(cli.config_dir() / "config.json"));
    EXPECT_EQ(config["defaults"]["concurrency"], 4);
    // Enter at the retries question keeps the setting unset; no default is written into the file.
    // The 0 for the stop rule, in contrast, is a real value and must be stored.
    EXPECT_FALSE(config["defaults"].contains("retries"));
    EXPECT_EQ(config["defaults"]["max_consecutive_errors"], 0);
    // Saving the run settings must leave the rest of the configuration in place.
    EXPECT_EQ(config["platform"]["api_key"], "k");

    // The command line refuses the same value in the same words, but on standard error and with
    // status 2, whereas the menu prints them among its output and asks again.
    const auto refused = cli.run({"--no-update-check", "config", "--concurrency", "99"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("Invalid value '99' for --concurrency: expected a whole "
                                       "number from 1 to 64."));
}

}  // namespace
}  // namespace olb::e2e
