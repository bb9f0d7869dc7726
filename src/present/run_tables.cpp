/*
 * Builds the terminal tables and short texts for stored runs. Cells are markup, so stored text is
 * escaped before it is joined with tags, and only the fixed parts carry styling. recent_runs_table
 * looks up each run's state through the database path, while run_details_table takes the state
 * from its caller.
 */
#include "present/run_tables.h"

#include <fmt/format.h>

#include "term/console.h"
#include "util/rounding.h"
#include "util/time_format.h"

namespace olb::present {
namespace {

using term::escape;

// completed_at decides whether a time is shown; `state` only picks the wording when there is none.
// A stored time that cannot be parsed is shown as it stands.
std::string completion_time(const store::TestRun& run, store::RunState state) {
    if (!run.completed_at) {
        return std::string(incomplete_text(state));
    }
    const auto when = util::parse_datetime(*run.completed_at);
    return escape(when ? util::format_iso(*when) : *run.completed_at);
}

}  // namespace

// There is no default case, so a compiler can warn when a new state is not handled. Unfinished
// leaves the switch and shares the final return, which also guarantees a result for any other
// value.
std::string status_text(store::RunState state) {
    switch (state) {
        case store::RunState::Complete:
            return "[green]✓ Done[/]";
        case store::RunState::Running:
            return "[yellow]⏳ Running[/]";
        case store::RunState::Unfinished:
            break;
    }
    return "[yellow]⏸ Unfinished[/]";
}

// Complete would read "Unfinished" too, so callers check completed_at before using this text.
std::string_view incomplete_text(store::RunState state) {
    return state == store::RunState::Running ? "In Progress" : "Unfinished";
}

// The fallback is the raw stored text, so a caller that puts the result in a cell must escape it,
// as recent_runs_table does.
std::string start_minute(const std::string& started_at) {
    const auto started = util::parse_datetime(started_at);
    if (!started) {
        return started_at;
    }
    // Seconds are dropped, not rounded: 09:05:59 on 7 March 2024 reads "2024-03-07 09:05".
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", started->year, started->month,
                       started->day, started->hour, started->minute);
}

// Zero is tested before rounding, so 0 gives "-" but 0.04 gives "0.0". A score of 67.31 in style
// "bold green" becomes "[bold green]67.3[/]".
std::string score_text(const std::optional<double>& score, std::string_view style) {
    if (!score || *score == 0.0) {
        return "-";
    }
    std::string text = util::format_one_decimal(*score);
    return style.empty() ? text : fmt::format("[{}]{}[/]", style, text);
}

term::Table recent_runs_table(const std::vector<store::TestRun>& runs,
                              const std::filesystem::path& db_path) {
    term::Table table;
    table.add_column({.header = "ID", .style = "cyan"});
    table.add_column({.header = "Model"});
    table.add_column({.header = "Version"});
    table.add_column({.header = "Date"});
    table.add_column({.header = "Score", .align = term::Align::Right});
    table.add_column({.header = "Status"});
    for (const auto& run : runs) {
        // A re-judged run names the run whose answers it graded.
        const std::string model =
            run.source_run_id
                ? fmt::format("{} [dim]↻#{}[/]", escape(run.model), *run.source_run_id)
                : escape(run.model);
        // The model cell is not escaped again here: its name already is, and a second pass would
        // show the dim tag around the run number as text.
        table.add_row({std::to_string(run.id), model, escape(run.benchmark_version),
                       escape(start_minute(run.started_at)), score_text(run.score),
                       status_text(store::run_state(db_path, run))});
    }
    return table;
}

std::string run_heading(const store::TestRun& run) {
    return fmt::format("[bold]Test Run #{} - {}[/]", run.id, escape(run.model));
}

term::Table run_details_table(const store::TestRun& run, store::RunState state,
                              CompletionRow completion,
                              const std::optional<scoring::Interval>& interval) {
    term::Table table;
    table.add_column({.header = "Metric", .style = "cyan"});
    table.add_column({.header = "Value"});
    table.add_row({"Model", escape(run.model)});
    table.add_row({"Backend", escape(run.backend)});
    table.add_row({"Benchmark Version", escape(run.benchmark_version)});
    table.add_row({"Judge Model", escape(run.judge_model)});
    // A missing judge backend and an empty one are treated alike: the row is left out instead of
    // standing blank.
    if (run.judge_backend && !run.judge_backend->empty()) {
        table.add_row({"Judge Backend", escape(*run.judge_backend)});
    }
    table.add_row({"Score", score_text(run.score, "bold green")});
    if (interval) {
        table.add_row({"95% interval", scoring::format_interval(*interval)});
    }
    if (completion == CompletionRow::Time) {
        table.add_row({"Completed", completion_time(run, state)});
    } else {
        // The explicit std::string is needed because a string_view does not convert to one
        // implicitly.
        table.add_row(
            {"Status", run.completed_at ? "Completed" : std::string(incomplete_text(state))});
    }
    return table;
}

}  // namespace olb::present
