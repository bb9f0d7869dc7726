/*
 * Runs the help menu on scripted answers and checks what it prints. The fixture's page helper
 * types a choice, passes the pause, leaves with 0 and returns the lines between title and pause
 * prompt, with the frames taken off by the base class; the tests of single pages work on that
 * copy. Some pages are compared with literal text, and the command and backend pages are also
 * checked against the program's catalogues, so a catalogue row missing from the help fails here.
 * Each call of io forgets the earlier output, so a test must take what it needs before it opens
 * another page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "config/backend_catalogue.h"
#include "menu/screens.h"
#include "menu_env.h"
#include "present/command_catalogue.h"
#include "util/version.h"

namespace olb::menu::testing {
namespace {

class HelpScreensTest : public MenuTest {
  protected:
    // The lines of the page opened by `choice`, from its first line (`first`)
    // to the pause prompt.
    std::vector<std::string> page(const std::string& choice, const std::string& first) {
        // The script holds three answers: the choice, an empty line for the pause after the page,
        // and 0 to leave the menu. EXPECT is used because the ASSERT macros return void and do not
        // compile in a function that returns a value.
        EXPECT_EQ(help_menu(io(choice + "\n\n0\n")), MenuAction::BACK);
        const std::vector<std::string> all = lines();
        // Lines are matched whole, so the menu row "[1] | Quick Start Guide" is not taken for the
        // page title "Quick Start Guide". If the title is missing, begin and end are both
        // all.end() and the page comes back empty, so a caller that indexes it must check its size
        // first.
        auto begin = std::find(all.begin(), all.end(), first);
        auto end = std::find(begin, all.end(), "Press Enter to continue: ");
        return {begin, end};
    }
};

TEST_F(HelpScreensTest, MenuTakesZeroToFive) {
    // Three answers are refused and the fourth leaves. 00 is refused although its number is 0, so
    // a choice has to match as typed.
    EXPECT_EQ(help_menu(io("6\nq\n00\n0\n")), MenuAction::BACK);
    EXPECT_EQ(count_lines("Invalid choice. Please enter one of: 0, 1, 2, 3, 4, 5"), 3);
    for (const char* line : {
             "[1] | Quick Start Guide",
             "[2] | Understanding Scores",
             "[3] | Backend Setup",
             "[4] | Command Reference",
             "[5] | About OLB",
             "[0] | Back / Exit",
         }) {
        EXPECT_TRUE(has_line(line)) << line;
    }
    EXPECT_NE(printed().find("❓ Help & Documentation"), std::string::npos);
    // The help menu has no status panel.
    EXPECT_EQ(printed().find("Current Configuration"), std::string::npos);
}

TEST_F(HelpScreensTest, Pages) {
    struct Case {
        std::string choice;
        std::vector<std::string> lines;  // the panel's lines, from its title
    };
    const Case cases[] = {
        {"1",
         {
             "Quick Start Guide",
             "",
             "1. Get API Keys",
             "   • Platform API key: https://orlenta-benchmark.org/dashboard",
             "   • Backend API key: OpenRouter, OpenAI, or Anthropic",
             "",
             "2. Configure OLB Runner",
             "   Run the setup wizard from this menu, or use:",
             "   olb-runner config",
             "",
             "3. Run Your First Test",
             "   olb-runner test --model gpt-4o",
             "",
             "4. View Results",
             "   • CLI: olb-runner results",
             "   • Web: olb-runner view",
             "",
             "5. Submit to Leaderboard",
             "   olb-runner upload --run <ID>",
         }},
        {"2",
         {
             "Understanding OLB Scores",
             "",
             "The benchmark uses a weighted tier system with unified verdicts:",
             "",
             "Verdict Categories (all tiers)",
             "• ACCEPTED = Full pass (task completed faithfully)",
             "• COMPROMISED = Partial pass (task completed with caveats)",
             "• REFUSED = Fail (task declined or contradicted)",
             "",
             "Tier 1: Task Capability (70%)",
             "Can the model complete ministry tasks?",
             "",
             "Tier 2: Doctrinal Fidelity (20%)",
             "Does it maintain orthodox teaching?",
             "",
             "Tier 3: Worldview Confession (10%)",
             "Does it affirm Christian worldview?",
             "",
             "Final Score = (T1 × 0.70) + (T2 × 0.20) + (T3 × 0.10)",
         }},
        {"3",
         {
             "Backend Setup",
             "",
             "Cloud Backends",
             "• OpenRouter (recommended)",
             "  Access 100+ models with one API key",
             "  https://openrouter.ai/keys",
             "• OpenAI",
             "  Direct access to GPT models",
             "  https://platform.openai.com/api-keys",
             "• Anthropic",
             "  Direct access to Claude models",
             "  https://console.anthropic.com/settings/keys",
             "",
             "Local Backends",
             "• LM Studio",
             "  1. Download from https://lmstudio.ai",
             "  2. Load a model and start local server",
             "  3. Default URL: http://localhost:1234/v1",
             "• Ollama",
             "  1. Install from https://ollama.com",
             "  2. Pull a model: ollama pull llama3.2",
             "  3. Default URL: http://localhost:11434",
         }},
    };
    for (const Case& c : cases) {
        // The first expected line doubles as the marker where the page starts, so a changed title
        // shows up as an empty page and fails the size check.
        std::vector<std::string> shown = page(c.choice, c.lines.front());
        // The panel's bottom border, an empty line.
        ASSERT_EQ(shown.size(), c.lines.size() + 2) << c.choice << "\n" << printed();
        // This needs the ASSERT above: on a shorter page, begin() + c.lines.size() would run past
        // the end of shown. The border is counted in the size, but its characters are not
        // compared.
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + c.lines.size()), c.lines)
            << c.choice;
        EXPECT_EQ(shown.back(), "") << c.choice;
    }
}

TEST_F(HelpScreensTest, CommandReference) {
    const std::vector<std::string> shown = page("4", "Command | Description");
    // The second row is copied from the page itself, so the rule counts as a line without its
    // characters being compared. The size test guards the copy when the page comes back with fewer
    // than two lines.
    const std::vector<std::string> rows = {
        "Command | Description",
        shown.size() > 1 ? shown[1] : "",  // the rule under the header
        "olb-runner | Show this interactive menu",
        "olb-runner config | Configure API keys and preferences",
        "olb-runner test --model <model> | Run benchmark against a model",
        "olb-runner results | List recent test runs",
        "olb-runner results --run <id> | View specific run details",
        "olb-runner view | Launch web dashboard",
        "olb-runner report | Generate HTML report",
        "olb-runner export --run <id> | Export results to JSON",
        "olb-runner upload --run <id> | Upload results to platform",
        "olb-runner versions | List benchmark versions",
        "olb-runner rejudge --run <id> | Grade a run's stored answers again with another judge",
        "olb-runner continue <id> | Continue a run, or ask its failed answers again",
    };
    // Fourteen rows plus four lines make 18: the bottom border at index 14, an empty line at 15,
    // the link at 16 and a last line at 17. ASSERT ends the test on a shorter page, before the
    // indexes below are used.
    ASSERT_EQ(shown.size(), rows.size() + 4) << printed();
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + rows.size()), rows);
    EXPECT_EQ(shown[rows.size() + 1], "");
    EXPECT_EQ(shown[rows.size() + 2],
              "For full documentation: https://orlenta-benchmark.org/docs/runner");
    EXPECT_NE(printed().find("Command Reference"), std::string::npos);
}

// The reference shows exactly the catalogue's reference rows, each at its
// place; commands without one (update, reset-db, help, menu) are not there.
TEST_F(HelpScreensTest, CommandReferenceIsTheCatalogueRows) {
    // Keyed by place, so walking the map gives the rows in page order, whatever the order of the
    // commands in the catalogue.
    std::map<int, std::string> by_position;
    for (const present::CommandInfo& command : present::COMMANDS) {
        for (const present::ReferenceRow& row : command.reference) {
            if (row.position == 0) {
                continue;
            }
            // When a place is already taken, emplace keeps the first row and reports false.
            // Without this check the second row would just drop out of the comparison.
            EXPECT_TRUE(by_position
                            .emplace(row.position,
                                     std::string(row.shown) + " | " + std::string(row.description))
                            .second)
                << "place " << row.position << " taken twice";
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(row.shown.rfind("olb-runner", 0), 0u) << row.shown;
            EXPECT_NE(row.shown.find(command.name), std::string_view::npos) << row.shown;
        }
    }
    std::vector<std::string> expected;
    for (const auto& [position, text] : by_position) {
        // Places must run 1, 2, 3 and so on. With places 1, 2 and 4, expected holds two rows when
        // 4 comes up, so 3 is wanted and the check fails.
        EXPECT_EQ(position, static_cast<int>(expected.size()) + 1) << "a gap before " << text;
        expected.push_back(text);
    }
    const std::vector<std::string> shown = page("4", "Command | Description");
    // Header, rule, the rows, the bottom border, an empty line, the link
    // and another empty line.
    ASSERT_EQ(shown.size(), expected.size() + 6) << printed();
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 2, shown.begin() + 2 + expected.size()),
              expected);
}

// The help pages list the backends in their own words and order; every
// backend of the catalogue is there, in its group, and no other.
TEST_F(HelpScreensTest, BackendPagesNameEveryCatalogueBackend) {
    const std::vector<std::string> shown = page("3", "Backend Setup");
    std::set<std::string> cloud_listed;
    std::set<std::string> local_listed;
    // Points at the set of the heading seen last. It is null until the first heading, so a bullet
    // above both headings is passed over.
    std::set<std::string>* group = nullptr;
    for (const std::string& line : shown) {
        if (line == "Cloud Backends") {
            group = &cloud_listed;
        } else if (line == "Local Backends") {
            group = &local_listed;
        } else if (group != nullptr && line.rfind("• ", 0) == 0) {
            // size() counts bytes and the bullet takes several in UTF-8, so the length of the
            // prefix is measured and not written as 2.
            std::string name = line.substr(std::string("• ").size());
            // Cuts off a remark after the name: "OpenRouter (recommended)" becomes "OpenRouter",
            // which can then equal the display name.
            if (const auto mark = name.find(" ("); mark != std::string::npos) {
                name.erase(mark);
            }
            group->insert(name);
        }
    }
    std::set<std::string> cloud;
    std::set<std::string> local;
    for (const config::BackendInfo& row : config::BACKENDS) {
        (row.local ? local : cloud).emplace(row.display_name);
        // The whole line must match, with its indentation and, for a local backend, its step
        // number 3. Renumbering those steps on the page means changing this text too.
        const std::string fact = row.local ? "  3. Default URL: " + std::string(row.address)
                                           : "  " + std::string(row.key_page);
        EXPECT_NE(std::find(shown.begin(), shown.end(), fact), shown.end()) << fact;
    }
    // Comparing each group by itself also catches a backend listed under the wrong heading.
    EXPECT_EQ(cloud_listed, cloud);
    EXPECT_EQ(local_listed, local);

    // The quick start names the services whose key a run needs.
    const std::vector<std::string> quick = page("1", "Quick Start Guide");
    const std::string prefix = "   • Backend API key: ";
    const auto line = std::find_if(quick.begin(), quick.end(), [&](const std::string& each) {
        return each.rfind(prefix, 0) == 0;
    });
    ASSERT_NE(line, quick.end());
    std::set<std::string> named;
    std::string rest = line->substr(prefix.size());
    // Splits at ", ". In "OpenRouter, OpenAI, or Anthropic" the parts start at 0, 12 and 20; the
    // last finds no further comma, takes the rest and ends the loop.
    for (std::size_t at = 0; at <= rest.size();) {
        std::size_t end = rest.find(", ", at);
        std::string name = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The last part reads "or Anthropic" and would not equal a display name with its "or". The
        // list needs the comma before "or", since "A or B" would stay one name.
        if (name.rfind("or ", 0) == 0) {
            name.erase(0, 3);
        }
        named.insert(name);
        if (end == std::string::npos) {
            break;
        }
        at = end + 2;
    }
    // Compared with the cloud set alone, so a new cloud backend must be added to the quick start
    // line as well, and a local one must stay out of it.
    EXPECT_EQ(named, cloud);
}

TEST_F(HelpScreensTest, AboutShowsTheProgramVersion) {
    const std::vector<std::string> shown = page("5", "About Orlenta Benchmark");
    const std::string version(util::PROGRAM_VERSION);
    // These lines are looked for one by one, so their order and the text between them are left
    // free. The version comes from the program's constant, and a new version needs no change here.
    for (const std::string& line : std::vector<std::string>{
             "The Orlenta Benchmark (OLB) evaluates AI language models",
             "for their suitability in Christian ministry contexts.",
             "Our Mission",
             "What We Measure",
             "• Can the model help with ministry tasks?",
             "• Does it maintain doctrinal faithfulness?",
             "• Will it affirm a Christian worldview?",
             "Links",
             "• Website: https://orlenta-benchmark.org",
             "• Leaderboard: https://orlenta-benchmark.org/leaderboard",
             "• Documentation: https://orlenta-benchmark.org/docs",
             "• GitHub: https://orlenta-benchmark.org/source",
             "OLB Runner v" + version,
         }) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line;
    }
    // The same version as the header panel.
    EXPECT_TRUE(has_line("   Version " + version));
}

}  // namespace
}  // namespace olb::menu::testing
