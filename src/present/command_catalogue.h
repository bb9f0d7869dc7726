#pragma once
// The program's commands, one row each, in the order the command-line
// parser registers them: the name, the text of the `help` table and its
// place there, and the rows of the menu's command reference (a command may
// have none, one, or two: `results` with and without `--run`). The command
// line pairs each row with its options and handler (app/frame.cpp); the
// `help` command and the menu's command reference read their rows from
// here. Never throws.
#include <array>
#include <string_view>
#include <vector>

namespace olb::present {

// A row of the menu's command reference.
struct ReferenceRow {
    int position = 0;              // its place in the reference, from 1; 0: no row
    std::string_view shown;        // "olb-runner results --run <id>"
    std::string_view description;  // "View specific run details"
};

struct CommandInfo {
    std::string_view name;         // "results"; "" for the bare program
    std::string_view description;  // its text in the `help` table
    int help_position = 0;         // its place in the `help` table, from 1; 0: not listed
    std::array<ReferenceRow, 2> reference{};  // its rows in the menu's command reference
};

inline constexpr std::array<CommandInfo, 13> COMMANDS{{
    {"",
     "Launch interactive menu (default)",
     1,
     {{{1, "olb-runner", "Show this interactive menu"}}}},
    {"config",
     "Configure API keys and preferences",
     3,
     {{{2, "olb-runner config", "Configure API keys and preferences"}}}},
    {"versions",
     "List benchmark versions",
     10,
     {{{10, "olb-runner versions", "List benchmark versions"}}}},
    {"test",
     "Run benchmark against a model",
     4,
     {{{3, "olb-runner test --model <model>", "Run benchmark against a model"}}}},
    {"results",
     "View past test results",
     5,
     {{{4, "olb-runner results", "List recent test runs"},
       {5, "olb-runner results --run <id>", "View specific run details"}}}},
    {"export",
     "Export results to JSON",
     8,
     {{{8, "olb-runner export --run <id>", "Export results to JSON"}}}},
    {"upload",
     "Upload results to platform",
     9,
     {{{9, "olb-runner upload --run <id>", "Upload results to platform"}}}},
    {"view", "Launch web dashboard", 6, {{{6, "olb-runner view", "Launch web dashboard"}}}},
    {"reset-db", "Delete and reinitialize results database", 12, {}},
    {"report", "Generate HTML report", 7, {{{7, "olb-runner report", "Generate HTML report"}}}},
    {"update", "Check for and install updates", 11, {}},
    {"help", "Show this command reference", 2, {}},
    {"menu", "", 0, {}},
}};

// The row of that command ("" for the bare program), or nullptr.
const CommandInfo* find_command(std::string_view name);

// The commands the `help` table lists, in its order.
std::vector<const CommandInfo*> help_listing();

// The rows of the menu's command reference, in its order.
std::vector<ReferenceRow> menu_reference();

}  // namespace olb::present
