/*
 * Feeds typed answers to the main menu, the utilities menu and the choice prompt, and checks the
 * lines they print and the action they return. The string given to io() is the whole session, so a
 * menu test must end with an answer that leaves the menu; get_choice throws when the input runs
 * out. Each call of io() also begins a new output, which is what the line counts rely on. The
 * status panel is tested directly with a configuration, while the menus read theirs from the
 * store.
 */
#include "menu/frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "menu/screens.h"
#include "menu_env.h"

namespace olb::menu::testing {
namespace {

const std::string MAIN_INVALID =
    "Invalid choice. Please enter one of: 0, 1, 2, 3, 4, 5, q, quit, exit";
// The utilities menu offers no exit words, so unlike the main menu's notice this one ends with the
// last number.
const std::string UTILITIES_INVALID =
    "Invalid choice. Please enter one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12";
const std::string GOODBYE = "Thanks for using OLB Runner. God bless!";

class FrameTest : public MenuTest {};

// Answers are compared as text and not as numbers: "00" is not 0 and "1.0" is not 1. With "10",
// "11", the empty line and "q q" that makes six notices before 0 leaves the menu.
TEST_F(FrameTest, MainMenuRejectsAnswersThatAreNoChoice) {
    EXPECT_EQ(main_menu(io("00\n1.0\n10\n11\n\nq q\n0\n")), MenuAction::EXIT);
    EXPECT_EQ(count_lines(MAIN_INVALID), 6);
    EXPECT_EQ(count_lines(GOODBYE), 1);
}

TEST_F(FrameTest, MainMenuLeavesOnEveryExitWord) {
    // " Q " shows that spaces around the answer are dropped, and the mixed spellings that case
    // does not matter. No notice may be printed on the way out.
    for (const char* answer : {"0", "q", " Q ", "QUIT", "quit", "Exit", "EXIT"}) {
        EXPECT_EQ(main_menu(io(std::string(answer) + "\n")), MenuAction::EXIT) << answer;
        EXPECT_EQ(count_lines(MAIN_INVALID), 0) << answer;
        EXPECT_TRUE(has_line(GOODBYE)) << answer;
    }
}

TEST_F(FrameTest, MainMenuDrawsItsEntries) {
    main_menu(io("0\n"));
    for (const char* line : {
             "✝ Orlenta Benchmark - Runner",
             "   Version 0.1.5",
             "[1] | 🧪 Run Benchmark Test",
             "[5] | ❓ Help & Documentation",
             "[0] | Back / Exit",
         }) {
        EXPECT_TRUE(has_line(line)) << line;
    }
    EXPECT_NE(printed().find("Select an option: "), std::string::npos);
}

// The notice of a newer release stands under the header of the first
// screen, above the status panel, and not on the screens after it.
TEST_F(FrameTest, UpdateNoticeUnderTheHeaderOfTheFirstScreen) {
    update::UpdateInfo info;
    info.current_version = "0.1.5";
    info.latest_version = "0.2.0";
    // 4 opens the utilities menu, the first 0 returns to the main menu and the second leaves it.
    // The main menu is therefore drawn twice, and a count of 1 shows that the notice is not
    // repeated.
    main_menu(io("4\n0\n0\n"), info);
    EXPECT_EQ(count_lines("Update Available!"), 1);
    EXPECT_TRUE(has_line("Latest version: 0.2.0"));
    const std::string out = printed();
    const auto notice = out.find("Update Available!");
    EXPECT_LT(out.find("Version 0.1.5"), notice);
    EXPECT_LT(notice, out.find("Current Configuration"));
}

// Here q and quit are refused like 13 and 00, which makes four notices, and only 0 goes back.
TEST_F(FrameTest, UtilitiesMenuTakesTenToTwelveButNoExitWords) {
    EXPECT_EQ(utilities_menu(io("q\nquit\n13\n00\n0\n")), MenuAction::BACK);
    EXPECT_EQ(count_lines(UTILITIES_INVALID), 4);
    EXPECT_TRUE(has_line("[10] | 🔄 Reset All Settings"));
    EXPECT_TRUE(has_line("[11] | 🗑️  Reset Results Database"));
    EXPECT_TRUE(has_line("[12] | ⚡ Run Settings"));
}

TEST_F(FrameTest, GetChoiceTrimsAndLowersTheAnswer) {
    const std::vector<std::string> valid = {"0", "1", "q", "quit"};
    EXPECT_EQ(get_choice(io(" Q \n"), valid), "q");
    EXPECT_EQ(get_choice(io("QUIT\n"), valid), "quit");
    // Both "2" and the empty line are refused before "1" is taken, hence the two notices counted
    // below.
    EXPECT_EQ(get_choice(io("2\n\n1\n"), valid), "1");
    EXPECT_EQ(count_lines("Invalid choice. Please enter one of: 0, 1, q, quit"), 2);
    // After the refused "2" there is no more input. get_choice must then throw, as asking again
    // would never end.
    EXPECT_THROW(get_choice(io("2\n"), valid), util::Interrupted);
}

TEST_F(FrameTest, StatusPanelLines) {
    struct Case {
        std::string name;
        std::function<void(config::Config&)> change;
        std::vector<std::string> lines;  // the panel's three lines
    };
    // Each case starts from a default configuration and changes only what its name says, so the
    // lines it does not touch keep their default text.
    const std::vector<Case> cases = {
        {"defaults",
         [](config::Config&) {},
         {"❌ Platform API: Not configured", "⚠️  Backend: openrouter (no API key)",
          "⚖️  Judge: openai/gpt-oss-20b"}},
        {"empty platform key",
         [](config::Config& c) { c.platform.api_key = ""; },
         {"❌ Platform API: Not configured", "⚠️  Backend: openrouter (no API key)",
          "⚖️  Judge: openai/gpt-oss-20b"}},
        {"configured keys",
         [](config::Config& c) {
             c.platform.api_key = "platform-secret";
             c.backends.push_back({"openrouter", {"backend-secret", std::nullopt}});
         },
         {"✅ Platform API: Configured", "✅ Backend: openrouter (API key set)",
          "⚖️  Judge: openai/gpt-oss-20b"}},
        {"blank backend key: no key, as everywhere else",
         [](config::Config& c) {
             // A key made only of blanks counts as missing, so the panel must not claim that it is
             // set.
             c.backends.push_back({"openrouter", {" \t ", std::nullopt}});
         },
         {"❌ Platform API: Not configured", "⚠️  Backend: openrouter (no API key)",
          "⚖️  Judge: openai/gpt-oss-20b"}},
        {"ollama without base_url",
         [](config::Config& c) {
             // Without an address the panel shows ollama's default one. The key is ignored, as a
             // local backend is described by its address.
             c.defaults.backend = "ollama";
             c.backends.push_back({"ollama", {"odd-key", std::nullopt}});
         },
         {"❌ Platform API: Not configured", "🔧 Backend: ollama (http://localhost:11434)",
          "⚖️  Judge: openai/gpt-oss-20b"}},
        {"lmstudio with base_url",
         [](config::Config& c) {
             c.defaults.backend = "lmstudio";
             c.backends.push_back({"lmstudio", {std::nullopt, "http://box:1234/v1"}});
         },
         {"❌ Platform API: Not configured", "🔧 Backend: lmstudio (http://box:1234/v1)",
          "⚖️  Judge: openai/gpt-oss-20b"}},
        {"unknown backend",
         [](config::Config& c) { c.defaults.backend = "mystery"; },
         {"❌ Platform API: Not configured", "⚠️  Backend: mystery (no API key)",
          "⚖️  Judge: openai/gpt-oss-20b"}},
        {"unknown backend with a key",
         [](config::Config& c) {
             c.defaults.backend = "mystery";
             c.backends.push_back({"mystery", {"k", std::nullopt}});
         },
         {"❌ Platform API: Not configured", "✅ Backend: mystery (API key set)",
          "⚖️  Judge: openai/gpt-oss-20b"}},
        {"keys from the environment",
         [](config::Config& c) {
             // The variables belong to the whole process, so they are removed as soon as
             // apply_environment_keys() has read them; otherwise they could leak into later cases
             // and tests. The panel must still say afterwards that the keys came from the
             // environment.
             setenv("OLB_PLATFORM_API_KEY", "env-secret", 1);
             setenv("OPENROUTER_API_KEY", "env-secret", 1);
             c.apply_environment_keys();
             unsetenv("OLB_PLATFORM_API_KEY");
             unsetenv("OPENROUTER_API_KEY");
         },
         {"✅ Platform API: Configured (from environment)",
          "✅ Backend: openrouter (API key set) (from environment)",
          "⚖️  Judge: openai/gpt-oss-20b"}},
        {"judge backend",
         [](config::Config& c) {
             c.defaults.judge_model = "some/judge";
             c.defaults.judge_backend = "ollama";
         },
         {"❌ Platform API: Not configured", "⚠️  Backend: openrouter (no API key)",
          "⚖️  Judge: some/judge (via ollama)"}},
    };
    for (const Case& c : cases) {
        config::Config config;
        c.change(config);
        show_status_panel(io(""), config);
        const std::vector<std::string> all = lines();
        // Six lines are expected: the title, the three lines of the case, one that is not
        // compared, and a blank one. The test stops on any other number because the lines are then
        // read by index.
        ASSERT_EQ(all.size(), 6u) << c.name << "\n" << printed();
        EXPECT_NE(all[0].find("Current Configuration"), std::string::npos) << c.name;
        EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.begin() + 4), c.lines) << c.name;
        EXPECT_EQ(all[5], "") << c.name;
        // The keys in the cases above contain the word "secret" so that this one search finds a
        // key that was printed in full.
        EXPECT_EQ(printed().find("secret"), std::string::npos) << c.name;
    }
}

TEST_F(FrameTest, UnknownBackendLineIsYellow) {
    std::ostringstream stream;
    // The fixture's output is compared as plain text, so this test builds its own console with
    // styling on. \x1b[33m turns yellow on and \x1b[0m turns it off, and they must enclose the
    // name only.
    term::Console terminal(stream, true, 100);
    term::Prompt prompt(terminal, input_);
    Io styled{terminal, prompt};
    config::Config config;
    config.defaults.backend = "mystery";
    show_status_panel(styled, config);
    EXPECT_NE(stream.str().find("⚠️  Backend: \x1b[33mmystery\x1b[0m (no API key)"),
              std::string::npos)
        << stream.str();
}

TEST_F(FrameTest, EmptyPlatformKeyAsksForTheWizard) {
    config::Config config;
    config.platform.api_key = "";
    // main_menu is given no configuration here, so the change has to be stored before the call.
    store(config);
    main_menu(io("4\n0\n0\n"));
    EXPECT_TRUE(has_line("⚠️  Setup incomplete!"));
    EXPECT_TRUE(has_line("Run the Setup Wizard from Utilities to configure OLB Runner."));
    EXPECT_TRUE(has_line("[1] | 🚀 Setup Wizard (recommended)"));

    // The same session with a real key must lose both the warning and the word "(recommended)",
    // which shows that they depend on the key and are not fixed text.
    config.platform.api_key = "key";
    store(config);
    main_menu(io("4\n0\n0\n"));
    EXPECT_FALSE(has_line("⚠️  Setup incomplete!"));
    EXPECT_TRUE(has_line("[1] | 🚀 Setup Wizard"));
}

}  // namespace
}  // namespace olb::menu::testing
