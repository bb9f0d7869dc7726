/*
 * Reads the run list, counts the completed runs and prints both figures in a red panel; if a
 * std::exception comes out of that, one dim line with the path takes the panel's place.
 */
#include "present/reset_warning.h"

#include <fmt/format.h>

#include <algorithm>

#include "store/results_db.h"
#include "term/panel.h"

namespace olb::present {

void print_reset_warning(term::Console& console, const std::filesystem::path& database) {
    // Escaped ahead of the try block because the panel and the line in the handler both put the
    // path inside markup, where brackets in a folder name could be read as a tag.
    const std::string shown_path = term::escape(database.string());
    try {
        // Declared outside the inner block so that the rows outlive the database handle.
        std::vector<store::TestRun> runs;
        {
            // Closed again before the caller deletes the file.
            store::ResultsDB db(database);
            runs = db.list_runs(100);
        }
        const auto completed = std::count_if(
            runs.begin(), runs.end(), [](const auto& run) { return run.completed_at.has_value(); });
        term::Panel panel;
        panel.body = fmt::format(
            "[bold red]⚠️  Database Reset Warning[/]\n"
            "\n"
            "This will permanently delete:\n"
            "  • {} test run(s) ({} completed)\n"
            "  • All response data and verdicts\n"
            "  • All score history\n"
            "\n"
            "Database location:\n"
            "  {}\n"
            "\n"
            "[dim]This action cannot be undone.[/]",
            runs.size(), completed, shown_path);
        panel.border_style = "red";
        term::print(console, panel);
    } catch (const std::exception&) {
        console.print("[dim]Database location: " + shown_path + "[/]");
    }
    console.print();
}

}  // namespace olb::present
