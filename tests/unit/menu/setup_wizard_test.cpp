/*
 * Runs the setup wizard on scripted answers and checks both what it prints and what it leaves in
 * the config file. A test usually stores a starting config, builds a script with wizard_answers,
 * hands it to setup_wizard through io(), and reads the outcome back with saved() or config_text().
 * Answers are taken strictly in order, one per line, so a script with a line too few or too many
 * shifts the later answers to the wrong prompts. Input that runs out surfaces as
 * util::Interrupted, which the save-point test uses to stop the wizard at a chosen step.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "config/paths.h"
#include "menu/screens.h"
#include "menu_env.h"

namespace olb::menu::testing {
namespace {

// The answers of a whole wizard run: welcome, step 1, its pause, step 2,
// its pause, step 3, its pause, step 4 (a custom name on its own line
// after "2") and the final pause.
std::string wizard_answers(const std::string& platform_key, const std::string& backend,
                           const std::string& backend_setup, const std::string& judge) {
    // In each "\n\n" the first break ends the answer and the second is the Enter for the pause
    // that follows. With ("", "1", "", "1") the lines are y, an empty platform key, a pause, 1, a
    // pause, an empty backend key, a pause, 1 and the last pause: nine in all.
    return "y\n" + platform_key + "\n\n" + backend + "\n\n" + backend_setup + "\n\n" + judge +
           "\n\n";
}

class SetupWizardTest : public MenuTest {};

TEST_F(SetupWizardTest, DecliningLeavesTheFileUntouched) {
    config::Config config;
    config.platform.api_key = "kept-key";
    store(config);
    // The raw text is kept rather than the parsed values, so even a rewrite with the same settings
    // in another layout would be noticed. store() has to come first, because the dereference needs
    // a file that exists.
    const std::string before = *config_text();

    EXPECT_EQ(setup_wizard(io("n\n")), MenuAction::BACK);
    EXPECT_EQ(config_text(), before);
    EXPECT_TRUE(has_line("Welcome to the OLB Runner Setup Wizard!"));
    EXPECT_NE(printed().find("Ready to begin setup? [y/n] (y): "), std::string::npos);
    EXPECT_EQ(printed().find("Step 1"), std::string::npos);

    // Declining must not create a file either: with none present beforehand, config_text() still
    // has to come back empty.
    std::filesystem::remove(config_file());
    EXPECT_EQ(setup_wizard(io("no\n")), MenuAction::BACK);
    EXPECT_FALSE(config_text());
}

TEST_F(SetupWizardTest, AWholeRunWithACloudBackend) {
    // Nothing is stored beforehand, so the row marked current and the number offered in the prompt
    // show the default backend, row 1, while the answer 2 picks OpenAI.
    EXPECT_EQ(setup_wizard(io(wizard_answers("platform-secret", "2", "openai-secret", "1"))),
              MenuAction::BACK);

    json file = saved();
    EXPECT_EQ(file["platform"]["api_key"], "platform-secret");
    EXPECT_EQ(file["defaults"]["backend"], "openai");
    EXPECT_EQ(file["defaults"]["judge_model"], "openai/gpt-oss-20b");
    // The whole object is compared, so an entry for another backend would fail the test, and an
    // unset address must be written as null rather than left out.
    EXPECT_EQ(file["backends"], json::parse(R"({"openai": {"api_key": "openai-secret",
                                                           "base_url": null}})"));

    // Table rows are written here as their cells joined by " | ". The table shows the label
    // "OpenAI", while step 3 prints the backend's id with a capital first letter, "Openai", so
    // both spellings occur.
    for (const char* line : {
             "Step 1 of 4: Platform API Key",
             "The Platform API key connects you to the OLB benchmark question bank",
             "https://orlenta-benchmark.org/dashboard",
             "✓ Platform API key saved",
             "Step 2 of 4: Select AI Backend",
             "# | Backend | Description",
             "1 | OpenRouter | Access 100+ models via single API (recommended) ← current",
             "2 | OpenAI | Direct OpenAI API access",
             "5 | Ollama | Local models via Ollama",
             "✓ Selected openai",
             "Step 3 of 4: Configure Backend",
             "Openai requires an API key.",
             "https://platform.openai.com/api-keys",
             "✓ Openai API key saved",
             "Step 4 of 4: Select Judge Model",
             "1 | openai/gpt-oss-20b (recommended)",
             "2 | Custom model...",
             "✓ Judge model set to: openai/gpt-oss-20b",
             "✓ Setup Complete!",
             "Platform API: ✅ Configured",
             "Backend: openai",
             "Judge Model: openai/gpt-oss-20b",
             "Configuration saved to:",
             "  • Run a benchmark: olb-runner test --model gpt-4o",
             "  • View results:    olb-runner results",
             "  • Launch dashboard: olb-runner view",
         }) {
        EXPECT_TRUE(has_line(line)) << line;
    }
    EXPECT_TRUE(has_line(config_file().string()));
    EXPECT_NE(printed().find("Select backend (1): "), std::string::npos);
    EXPECT_NE(printed().find("Press Enter to return to main menu: "), std::string::npos);
    // Keys are read without being shown.
    EXPECT_EQ(printed().find("secret"), std::string::npos);
}

// Only a whole number that names a row counts as a choice. An empty answer, 0, 9, -1, a word and
// 1.0 all keep the current backend, while "+5" is read as 5.
TEST_F(SetupWizardTest, BackendAnswers) {
    struct Case {
        std::string answer;
        std::string backend;
    };
    const Case cases[] = {
        {"", "openai"},      {"0", "openai"},    {"9", "openai"},
        {"-1", "openai"},    {"two", "openai"},  {"1.0", "openai"},
        {"1", "openrouter"}, {"3", "anthropic"}, {"+5", "ollama"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(config_file());
        config::Config config;
        // The stored backend sits in row 2, so keeping it can be told apart from falling back to
        // row 1. It also moves the current mark and the offered number to 2.
        config.defaults.backend = "openai";
        store(config);
        setup_wizard(io(wizard_answers("", c.answer, "", "1")));
        EXPECT_EQ(saved()["defaults"]["backend"], c.backend) << "answer '" << c.answer << "'";
        EXPECT_TRUE(has_line("✓ Selected " + c.backend)) << c.answer;
        EXPECT_TRUE(has_line("2 | OpenAI | Direct OpenAI API access ← current")) << c.answer;
        EXPECT_NE(printed().find("Select backend (2): "), std::string::npos) << c.answer;
    }
}

// A backend name that is not in the table has no row number to offer, so the prompt shows no
// default and an empty answer keeps the stored name. Step 3 then asks for a key as it does for a
// cloud backend.
TEST_F(SetupWizardTest, AHandEditedBackendHasNoDefaultRowAndIsKept) {
    config::Config config;
    config.defaults.backend = "mystery";
    store(config);
    setup_wizard(io(wizard_answers("", "", "mystery-key", "1")));

    EXPECT_NE(printed().find("Select backend: "), std::string::npos);
    EXPECT_EQ(printed().find("← current"), std::string::npos);
    // No key page to point at: the panel ends after its first line.
    const std::vector<std::string> all = lines();
    auto at = std::find(all.begin(), all.end(), "Mystery requires an API key.");
    ASSERT_NE(at, all.end());
    // at[1] is read next, so a line must follow; the assertion ends the test before it could read
    // past the end.
    ASSERT_NE(at + 1, all.end());
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // corner character takes several bytes in UTF-8, so comparing a single char would not do.
    EXPECT_EQ(at[1].rfind("╰", 0), 0u) << at[1];
    EXPECT_TRUE(has_line("✓ Mystery API key saved"));
    json file = saved();
    EXPECT_EQ(file["defaults"]["backend"], "mystery");
    EXPECT_EQ(file["backends"]["mystery"]["api_key"], "mystery-key");
}

// An empty answer takes row 1, but a number off the menu or a word gives openai/gpt-4o, which is
// neither row 1 nor the stored model. This differs from the backend menu, where such answers keep
// the current choice.
TEST_F(SetupWizardTest, JudgeAnswers) {
    struct Case {
        std::string answer;
        std::string judge;
    };
    const Case cases[] = {
        {"", "openai/gpt-oss-20b"},
        {"1", "openai/gpt-oss-20b"},
        {"2\nvendor/custom-judge", "vendor/custom-judge"},
        // An empty custom name keeps the judge model the wizard started with.
        {"2\n", "old/judge"},
        {"3", "openai/gpt-4o"},
        {"0", "openai/gpt-4o"},
        {"word", "openai/gpt-4o"},
    };
    for (const Case& c : cases) {
        config::Config config;
        config.defaults.judge_model = "old/judge";
        store(config);
        // A custom answer carries its own line break. "2\n" plus the two breaks from the helper
        // reads as 2, an empty name and the final pause.
        setup_wizard(io(wizard_answers("", "1", "", c.answer)));
        EXPECT_EQ(saved()["defaults"]["judge_model"], c.judge) << "answer '" << c.answer << "'";
        EXPECT_TRUE(has_line("✓ Judge model set to: " + c.judge)) << c.answer;
        EXPECT_TRUE(has_line("Judge Model: " + c.judge)) << c.answer;
    }
    // The last case of the loop left another judge model in the file, so old/judge is stored again
    // before the empty-name run is repeated for its messages.
    config::Config config;
    config.defaults.judge_model = "old/judge";
    store(config);
    setup_wizard(io(wizard_answers("", "1", "", "2\n")));
    EXPECT_NE(printed().find("Enter custom judge model name: "), std::string::npos);
    EXPECT_TRUE(has_line("No model name entered; the judge model stays old/judge."));
}

// An empty answer to a key prompt keeps the stored key and is still reported as saved; the same
// answer with nothing stored is reported as skipped, as the next test shows.
TEST_F(SetupWizardTest, EnterKeepsStoredKeys) {
    config::Config config;
    config.platform.api_key = "stored-platform";
    config.backends.push_back({"anthropic", {"stored-anthropic", std::nullopt}});
    store(config);

    setup_wizard(io(wizard_answers("", "3", "", "1")));
    EXPECT_TRUE(has_line("✓ Platform API key saved"));
    EXPECT_TRUE(has_line("✓ Anthropic API key saved"));
    EXPECT_TRUE(has_line("https://console.anthropic.com/settings/keys"));
    EXPECT_TRUE(has_line("Platform API: ✅ Configured"));
    // Both stored keys begin with "stored-", so one search proves that neither is printed, not
    // even as the default of a prompt.
    EXPECT_EQ(printed().find("stored-"), std::string::npos);
    json file = saved();
    EXPECT_EQ(file["platform"]["api_key"], "stored-platform");
    EXPECT_EQ(file["backends"]["anthropic"]["api_key"], "stored-anthropic");
}

TEST_F(SetupWizardTest, SkippedKeysAreReportedAndLeftUnset) {
    setup_wizard(io(wizard_answers("", "1", "", "1")));
    EXPECT_TRUE(has_line("⚠ Skipped - you can add this later"));
    EXPECT_TRUE(has_line("https://openrouter.ai/keys"));
    EXPECT_TRUE(has_line("⚠ Skipped - you'll need to add this before running tests"));
    EXPECT_TRUE(has_line("Platform API: ❌ Not set"));
    json file = saved();
    EXPECT_TRUE(file["platform"]["api_key"].is_null());
    // Picking openrouter without giving a key adds no entry for it, not even one with null fields.
    EXPECT_EQ(file["backends"], json::object());
}

// For a local backend step 3 asks for a server address instead of a key, and Enter accepts the
// address shown in parentheses.
TEST_F(SetupWizardTest, LocalBackendsStoreOnlyTheirAddress) {
    config::Config config;
    config.backends.push_back({"lmstudio", {"old-key", "http://box:1234/v1"}});
    store(config);

    // Enter takes the configured address.
    setup_wizard(io(wizard_answers("", "4", "", "1")));
    EXPECT_NE(printed().find("LM Studio server URL (http://box:1234/v1): "), std::string::npos);
    EXPECT_TRUE(has_line("LM Studio Setup"));
    EXPECT_TRUE(has_line("1. Download LM Studio from https://lmstudio.ai"));
    EXPECT_TRUE(has_line("✓ LM Studio URL saved: http://box:1234/v1"));
    // The stored old-key is gone: saving a local backend sets its key to null along with the
    // address.
    EXPECT_EQ(saved()["backends"]["lmstudio"],
              json::parse(R"({"api_key": null, "base_url": "http://box:1234/v1"})"));

    // Without an entry the built-in address is offered; any answer is taken.
    setup_wizard(io(wizard_answers("", "5", "", "1")));
    EXPECT_NE(printed().find("Ollama server URL (http://localhost:11434): "), std::string::npos);
    EXPECT_TRUE(has_line("1. Install Ollama from https://ollama.com"));
    EXPECT_TRUE(has_line("✓ Ollama URL saved: http://localhost:11434"));
    setup_wizard(io(wizard_answers("", "5", "not a url", "1")));
    // This run began with the Ollama address that the run before it had saved, so the typed answer
    // also had to replace a stored one.
    json file = saved();
    EXPECT_EQ(file["backends"]["ollama"]["base_url"], "not a url");
    EXPECT_EQ(file["defaults"]["backend"], "ollama");
}

// The stored judge backend, ollama, differs from the backend picked here, openai, so a wizard that
// copied its choice into judge_backend would fail.
TEST_F(SetupWizardTest, NeverChangesThePlatformAddressOrTheJudgeBackend) {
    config::Config config;
    config.platform.url = "http://127.0.0.1:9/api";
    config.defaults.judge_backend = "ollama";
    store(config);
    setup_wizard(io(wizard_answers("new-key", "2", "k", "2\nx/judge")));
    json file = saved();
    EXPECT_EQ(file["platform"]["url"], "http://127.0.0.1:9/api");
    EXPECT_EQ(file["defaults"]["judge_backend"], "ollama");
    EXPECT_EQ(file["defaults"]["judge_model"], "x/judge");
}

// The file is written at two points only: when step 3 stores a key or an
// address, and at the end of step 4.
TEST_F(SetupWizardTest, SavePoints) {
    config::Config config;
    config.defaults.judge_model = "old/judge";
    store(config);
    const std::string before = *config_text();

    // Input ends at step 2, step 3 and step 4: nothing saved yet.
    for (const std::string& answers : {
             std::string("y\nplatform-key\n\n"), std::string("y\nplatform-key\n\n2\n\n"),
             std::string("y\nplatform-key\n\n2\n\n\n\n"),  // a skipped cloud key saves nothing
         }) {
        // The first script ends at the backend menu, the second at the key prompt and the third at
        // the judge menu. In each of them step 1 has already taken the platform key, but it is
        // held only in memory until a save point, so it is lost with the interrupt.
        EXPECT_THROW(setup_wizard(io(answers)), util::Interrupted) << answers;
        EXPECT_EQ(config_text(), before) << answers;
    }

    // Input ends after step 3's save: steps 1 to 3 are in the file, step 4 is not.
    EXPECT_THROW(setup_wizard(io("y\nplatform-key\n\n4\n\nhttp://box:1/v1\n")), util::Interrupted);
    // The script has no line for the pause after step 3, so that pause is what throws, after the
    // address has been written.
    json file = saved();
    EXPECT_EQ(file["platform"]["api_key"], "platform-key");
    EXPECT_EQ(file["defaults"]["backend"], "lmstudio");
    EXPECT_EQ(file["backends"]["lmstudio"]["base_url"], "http://box:1/v1");
    EXPECT_EQ(file["defaults"]["judge_model"], "old/judge");

    // A cloud key saves at step 3 too.
    store(config);
    // Here the pause after step 3 is answered, and input ends at the judge menu. The starting
    // config was stored again, so values left by the lmstudio run cannot satisfy the checks below.
    EXPECT_THROW(setup_wizard(io("y\nplatform-key\n\n3\n\nant-key\n\n")), util::Interrupted);
    file = saved();
    EXPECT_EQ(file["platform"]["api_key"], "platform-key");
    EXPECT_EQ(file["defaults"]["backend"], "anthropic");
    EXPECT_EQ(file["backends"]["anthropic"]["api_key"], "ant-key");
    EXPECT_EQ(file["defaults"]["judge_model"], "old/judge");

    // Step 4 saves before the final screen: input ending there loses nothing.
    store(config);
    // Both keys are skipped, so step 3 saves nothing and only the save in step 4 can change the
    // file. The answer 3 is off the menu and gives openai/gpt-4o, which differs from the stored
    // old/judge.
    EXPECT_THROW(setup_wizard(io("y\n\n\n1\n\n\n\n3\n")), util::Interrupted);
    EXPECT_EQ(saved()["defaults"]["judge_model"], "openai/gpt-4o");
}

}  // namespace
}  // namespace olb::menu::testing
