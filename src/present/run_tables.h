#pragma once
// What both front ends show of stored runs in the terminal: the table of
// recent runs, the table of one run's details and the score as they write
// it. Cells are markup with every stored text escaped. Nothing here throws
// beyond allocation failures.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scoring/statistics.h"
#include "store/results_db.h"
#include "store/run_state.h"
#include "term/table.h"

namespace olb::present {

// Shown instead of the recent runs when the database holds none.
inline constexpr std::string_view NO_RUNS_YET =
    "[dim]No test runs found. Run 'olb-runner test' to get started.[/]";

// The start time as "YYYY-MM-DD HH:MM"; the stored text when it cannot be read.
std::string start_minute(const std::string& started_at);

// A score with one decimal, or "-" when the run has none (or 0); in `style`
// when one is given.
std::string score_text(const std::optional<double>& score, std::string_view style = {});

// A run's status as the run tables show it: "✓ Done" (green), "⏳ Running"
// (yellow) while a process writes the run, else "⏸ Unfinished" (yellow).
std::string status_text(store::RunState state);

// What stands for the completion of an incomplete run: "In Progress" while
// a process writes it, else "Unfinished".
std::string_view incomplete_text(store::RunState state);

// One row per run of the database `db_path`, in the order given: ID, Model
// (a re-judged run's reads "{model} ↻#N", N the run whose answers it
// graded), Version, Date (the start as "YYYY-MM-DD HH:MM", or the stored
// text when it cannot be read), Score and Status: "✓ Done" (green),
// "⏳ Running" (yellow) while a process writes the run, else
// "⏸ Unfinished" (yellow) (store::run_state). No title.
term::Table recent_runs_table(const std::vector<store::TestRun>& runs,
                              const std::filesystem::path& db_path);

// "Test Run #{id} - {model}" in bold, the line above a run's details.
std::string run_heading(const store::TestRun& run);

// The last row of the run-details table.
enum class CompletionRow {
    Time,   // "Completed": when the run completed (ISO 8601), or incomplete_text
    State,  // "Status": "Completed", or incomplete_text
};

// "Metric" and "Value" rows: Model, Backend, Benchmark Version, Judge Model,
// Judge Backend (only when the run has a non-empty one), Score (bold green),
// "95% interval" (only when one is given) and the completion row, which
// tells an incomplete run by `state`.
term::Table run_details_table(const store::TestRun& run, store::RunState state,
                              CompletionRow completion,
                              const std::optional<scoring::Interval>& interval = std::nullopt);

}  // namespace olb::present
