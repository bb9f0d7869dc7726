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
    int position = 0;                // its place in the reference, from 1; 0: no row
    std::string_view shown{};        // "olb-runner results --run <id>"
    std::string_view description{};  // "View specific run details"
};

struct CommandInfo {
    std::string_view name{};         // "results"; "" for the bare program
    std::string_view description{};  // its text in the `help` table
    int help_position = 0;           // its place in the `help` table, from 1; 0: not listed
    std::array<ReferenceRow, 2> reference{};  // its rows in the menu's command reference
};

inline constexpr std::array<CommandInfo, 16> COMMANDS{{
    {.name = "",
     .description = "Launch interactive menu (default)",
     .help_position = 1,
     .reference = {{{1, "olb-runner", "Show this interactive menu"}}}},
    {.name = "config",
     .description = "Configure API keys and preferences",
     .help_position = 3,
     .reference = {{{2, "olb-runner config", "Configure API keys and preferences"}}}},
    {.name = "versions",
     .description = "List benchmark versions",
     .help_position = 10,
     .reference = {{{10, "olb-runner versions", "List benchmark versions"}}}},
    {.name = "test",
     .description = "Run benchmark against a model",
     .help_position = 4,
     .reference = {{{3, "olb-runner test --model <model>", "Run benchmark against a model"}}}},
    {.name = "results",
     .description = "View past test results",
     .help_position = 5,
     .reference = {{{4, "olb-runner results", "List recent test runs"},
                    {5, "olb-runner results --run <id>", "View specific run details"}}}},
    {.name = "export",
     .description = "Export results to JSON",
     .help_position = 8,
     .reference = {{{8, "olb-runner export --run <id>", "Export results to JSON"}}}},
    {.name = "upload",
     .description = "Upload results to platform",
     .help_position = 9,
     .reference = {{{9, "olb-runner upload --run <id>", "Upload results to platform"}}}},
    {.name = "view",
     .description = "Launch web dashboard",
     .help_position = 6,
     .reference = {{{6, "olb-runner view", "Launch web dashboard"}}}},
    {.name = "reset-db",
     .description = "Delete and reinitialize results database",
     .help_position = 12},
    {.name = "report",
     .description = "Generate HTML report",
     .help_position = 7,
     .reference = {{{7, "olb-runner report", "Generate HTML report"}}}},
    {.name = "compare", .description = "Compare two test runs", .help_position = 13},
    {.name = "rejudge",
     .description = "Grade a run's stored answers again with another judge",
     .help_position = 14,
     .reference = {{{11, "olb-runner rejudge --run <id>",
                     "Grade a run's stored answers again with another judge"}}}},
    {.name = "continue",
     .description = "Continue a run, or ask its failed answers again",
     .help_position = 15,
     .reference = {{{12, "olb-runner continue <id>",
                     "Continue a run, or ask its failed answers again"}}}},
    {.name = "update", .description = "Check for and install updates", .help_position = 11},
    {.name = "help", .description = "Show this command reference", .help_position = 2},
    {.name = "menu"},
}};

// The row of that command ("" for the bare program), or nullptr.
const CommandInfo* find_command(std::string_view name);

// The commands the `help` table lists, in its order.
std::vector<const CommandInfo*> help_listing();

// The rows of the menu's command reference, in its order.
std::vector<ReferenceRow> menu_reference();

}  // namespace olb::present
