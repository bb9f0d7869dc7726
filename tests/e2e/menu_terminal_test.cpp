// The interactive menu in a real terminal: a first-time user's whole journey
// without a flag, and Ctrl+C at a prompt and during a run.
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/terminal.h"
#include "fakes/fake_chat.h"
#include "fakes/fake_platform.h"
#include "fakes/process.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class MenuTerminal : public ::testing::Test {
  protected:
    // A home whose configuration only points the platform at the fake, as a
    // user of a private platform would have it; everything else is unset.
    void SetUp() override {
        fs::create_directories(home_.path() / ".olb-runner");
        std::ofstream(home_.path() / ".olb-runner" / "config.json")
            << nlohmann::json{{"platform", {{"url", platform_.base_url()}}}}.dump();
    }

    Terminal start() {
        return Terminal(OLB_BINARY, home_.path(), {{"HOME", home_.path().string()}});
    }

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
    EXPECT_THAT(term.screen(), Not(HasSubstr(fakes::FAKE_PLATFORM_KEY)));
    term.type_line("");
    ASSERT_TRUE(term.wait_for("Select backend")) << term.screen();
    term.type_line("4");
    ASSERT_TRUE(term.wait_for("Press Enter to continue")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("LM Studio server URL")) << term.screen();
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
    EXPECT_THAT(term.screen(), Not(HasSubstr("Setup incomplete!")));
    term.type_line("1");
    ASSERT_TRUE(term.wait_for("Model to test")) << term.screen();
    term.type_line("fake-model");
    ASSERT_TRUE(term.wait_for("Use a specific benchmark version?")) << term.screen();
    term.type_line("n");
    ASSERT_TRUE(term.wait_for("Start the benchmark?")) << term.screen();
    term.type_line("y");
    ASSERT_TRUE(term.wait_for("Press Enter to return to main menu")) << term.history();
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
    term.type_line("exports/run1.json");
    ASSERT_TRUE(term.wait_for("File ready for upload at")) << term.screen();
    term.type_line("");
    ASSERT_TRUE(term.wait_for("✝ Main Menu")) << term.screen();
    term.type_line("q");
    ASSERT_TRUE(term.wait_for("Thanks for using OLB Runner. God bless!")) << term.screen();
    EXPECT_EQ(term.wait_for_exit(), 0);

    EXPECT_TRUE(fs::is_regular_file(home_.path() / "report.html"));
    const auto exported = nlohmann::json::parse(std::ifstream(home_.path() / "exports/run1.json"));
    EXPECT_EQ(exported["test_run"]["model"], "fake-model");
}

TEST_F(MenuTerminal, CtrlCAtAHiddenKeyPromptSaysGoodbyeAndRestoresTheEcho) {
    Terminal term = start();
    ASSERT_TRUE(term.wait_for("Select an option")) << term.screen();
    term.type_line("4");
    ASSERT_TRUE(term.wait_for("🔧 Utilities")) << term.screen();
    term.type_line("2");
    ASSERT_TRUE(term.wait_for("Platform API key")) << term.screen();
    const std::string tty = term.pane_tty();
    term.press("C-c");
    ASSERT_TRUE(term.wait_for("Goodbye!")) << term.screen();
    EXPECT_EQ(term.wait_for_exit(), 0);
    const auto modes = fakes::run_process("/bin/stty", {"-a", "-F", tty});
    EXPECT_THAT(modes.out, HasSubstr(" echo ")) << modes.out << modes.err;
    // Nothing was written: the configuration is as it was.
    std::ifstream file(home_.path() / ".olb-runner" / "config.json");
    const auto config = nlohmann::json::parse(file);
    EXPECT_FALSE(config["platform"].contains("api_key"));
}

}  // namespace
}  // namespace olb::e2e
