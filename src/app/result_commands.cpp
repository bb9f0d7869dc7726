// The commands over stored results: results, export, upload and reset-db.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>

#include "app/commands.h"
#include "config/paths.h"
#include "os/environment.h"
#include "present/reset_warning.h"
#include "present/run_json.h"
#include "present/run_tables.h"
#include "present/run_usage_text.h"
#include "present/source_run.h"
#include "run/resume_command.h"
#include "scoring/tiers.h"
#include "store/database_files.h"
#include "store/export.h"
#include "store/results_db.h"
#include "store/run_lock.h"
#include "store/run_reader.h"
#include "store/run_state.h"
#include "store/run_usage.h"
#include "term/console.h"
#include "term/panel.h"
#include "term/prompt.h"
#include "term/table.h"
#include "util/endpoints.h"
#include "util/files.h"
#include "util/json_write.h"
#include "viewer/report.h"

namespace olb::app {
namespace {

using term::escape;

// The run that `export` works on: the one asked for, else the newest.
// Prints the reason and returns nothing when there is none.
std::optional<store::TestRun> choose_run(store::ResultsDB& db, std::optional<long long> requested) {
    // Run 0 counts as not given, here and in results_command, so `export --run 0` takes the newest
    // run and does not end with "not found".
    if (requested && *requested != 0) {
        auto run = db.get_run(*requested);
        if (!run) {
            print_error(fmt::format("Test run #{} not found.", *requested));
        }
        return run;
    }
    // Asks for a single run; this relies on list_runs giving the newest first.
    auto runs = db.list_runs(1);
    if (runs.empty()) {
        print_error("No test runs found.");
        return std::nullopt;
    }
    return runs.front();
}

int show_run_json(store::ResultsDB& db, long long run_id) {
    auto run = db.get_run(run_id);
    if (!run) {
        print_error(fmt::format("Test run #{} not found.", run_id));
        return 1;
    }
    // The object `compare --json` holds for each of its runs.
    store::RunReader reader(db);
    // `run` is moved from as its last use; nothing below may read it.
    print_document(util::to_display_json(
        present::run_detail_json(present::read_run_detail(reader, db, std::move(*run)))));
    return 0;
}

int list_runs_json(store::ResultsDB& db, long long limit) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // The limit is narrowed to int, so a larger one is first cut to INT_MAX, as the cast alone
    // would change the number: 3000000000 becomes 2147483647.
    for (const auto& run : db.list_runs(static_cast<int>(std::min<long long>(limit, INT_MAX)))) {
        list.push_back(present::run_summary_json(run, store::run_state(db.path(), run),
                                                 present::run_interval(db, run)));
    }
    // With no runs this prints an empty array, so a reader of --json still gets a document; the
    // text list prints a sentence instead.
    print_document(util::to_display_json(list));
    return 0;
}

int show_run(store::ResultsDB& db, long long run_id) {
    auto& console = term::Console::out();
    auto run = db.get_run(run_id);
    if (!run) {
        print_error(fmt::format("Test run #{} not found.", run_id));
        return 1;
    }
    console.print(present::run_heading(*run));
    console.print();
    // Read once and used twice, for the interval in the details table and for the tier rows below,
    // so both describe the same answers.
    const scoring::TierTallies tallies = store::RunReader(db).tallies(run_id);
    term::print(console, present::run_details_table(*run, store::run_state(db.path(), *run),
                                                    present::CompletionRow::Time,
                                                    present::run_interval(*run, tallies)));
    if (const auto source = present::source_run_line(*run)) {
        console.print(escape(*source));
    }

    console.print();
    console.print("[bold]Tier Breakdown:[/]");
    term::Table tiers;
    tiers.add_column({.header = "Tier", .style = "cyan"});
    tiers.add_column({.header = "Accepted", .style = "green"});
    tiers.add_column({.header = "Compromised", .style = "yellow"});
    tiers.add_column({.header = "Refused", .style = "red"});
    tiers.add_column({.header = "Weight"});
    // Tallies and TIERS are matched by index, so both must keep the same order, and TIERS needs at
    // least as many entries.
    for (std::size_t i = 0; i < tallies.size(); ++i) {
        const auto& tally = tallies[i];
        int total = tally.total();
        // A tier without answers gets no row, which also keeps `share` from dividing by zero.
        if (total == 0) {
            continue;
        }
        auto share = [total](int count) {
            // 100LL makes the product a long long, so large counts do not overflow an int. The
            // division drops the fraction: 3 of 8 gives 300 / 8 = 37, shown as "3 (37%)", and
            // three shares of 1 in 3 each show 33%, 99 together.
            return fmt::format("{} ({}%)", count, count * 100LL / total);
        };
        tiers.add_row({scoring::tier_label(scoring::TIERS[i]), share(tally.accepted),
                       share(tally.compromised), share(tally.refused),
                       scoring::weight_percent(scoring::TIERS[i])});
    }
    term::print(console, tiers);
    // An unfinished run is still shown in full; it only gains the command that continues it.
    if (!run->completed_at) {
        console.print();
        console.print("[dim]This run is not complete. Finish it with:[/] [cyan]" +
                      escape(run::continue_command(run->id)) + "[/]");
    }
    present::print_run_usage(console, store::read_run_usage(db.path(), *run));
    return 0;
}

int list_recent_runs(store::ResultsDB& db, long long limit) {
    auto& console = term::Console::out();
    auto runs = db.list_runs(static_cast<int>(std::min<long long>(limit, INT_MAX)));
    // An empty store is a normal answer, so the status is 0, unlike a named run that is not found,
    // which gives 1.
    if (runs.empty()) {
        console.print(present::NO_RUNS_YET);
        return 0;
    }
    console.print("[bold]Recent Test Runs:[/]");
    console.print();
    term::print(console, present::recent_runs_table(runs, db.path()));
    console.print();
    console.print("[dim]Use 'olb-runner results --run <ID>' to view details.[/]");
    return 0;
}

}  // namespace

int results_command(const ResultsOptions& options) {
    print_header_block(options.json);
    // Checked before the database is opened, and also when --run is given and the limit goes
    // unused.
    if (options.limit < 0) {
        print_error("The number of results to show must not be negative.");
        return 1;
    }
    store::ResultsDB db;
    if (options.run && *options.run != 0) {
        return options.json ? show_run_json(db, *options.run) : show_run(db, *options.run);
    }
    return options.json ? list_runs_json(db, options.limit) : list_recent_runs(db, options.limit);
}

int export_command(const ExportOptions& options) {
    // "-o -": the document alone on standard output, everything else on
    // standard error.
    const bool to_stdout = options.output && *options.output == "-";
    auto& console = to_stdout ? term::Console::err() : term::Console::out();
    print_header_block(to_stdout);
    store::ResultsDB db;
    auto run = choose_run(db, options.run);
    if (!run) {
        return 1;
    }
    // Applies to the newest run too: when choose_run picked an unfinished one, the export stops
    // here and does not look for an older complete run.
    if (!run->completed_at) {
        print_error(fmt::format("Test run #{} is not complete.", run->id));
        term::Console::err().print("[dim]Finish it with:[/] [cyan]" +
                                   escape(run::continue_command(run->id)) + "[/]");
        return 1;
    }
    // Tested before the writer is made, so a run with nothing to export ends before any output is
    // set up.
    if (!store::has_answers_to_export(db, run->id)) {
        print_error(store::no_answers_to_export(run->id));
        return 1;
    }
    console.print(fmt::format("Exporting test run #{}...", run->id));
    // With "-" this value is not used as a path, since standard output is chosen below. Without
    // --output the name comes from the model, passed through safe_model_name, and is relative to
    // the current directory.
    const std::string path =
        options.output ? *options.output : viewer::safe_model_name(run->model) + ".json";
    util::FileWriter out = to_stdout ? util::FileWriter::standard_output()
                                     : util::FileWriter(os::path_from_utf8(path));
    // The export arrives in pieces that go straight to the writer, so the whole text is not built
    // up in this function. `out` is captured by reference and must outlive the call.
    store::write_export(db, run->id, [&out](std::string_view piece) { out.write(piece); });
    // Comes before the success message: if writing or committing throws, the exception leaves this
    // function and "Exported" is not printed.
    out.commit();
    if (to_stdout) {
        return 0;
    }
    console.print("[green]✓ Exported to " + escape(path) + "[/]");
    console.print();
    console.print(fmt::format("File ready for upload at {}", util::PLATFORM_SUBMIT_URL));
    return 0;
}

int upload_command(std::optional<long long> /*run*/) {
    auto& console = term::Console::out();
    print_header();
    console.print();
    term::Panel panel;
    panel.body =
        "[bold]CLI Submission Information[/]\n"
        "\n"
        "CLI submissions require moderator verification before publication.\n"
        "\n"
        "[bold]What happens next:[/]\n"
        "  1. Pay $20 platform fee (covers verification work)\n"
        "  2. Provide model access info (API endpoint, or reproducibility details)\n"
        "  3. Moderator verifies results (typically 24-48 hours)\n"
        "  4. If verified, results published to leaderboard";
    panel.border_style = "yellow";
    term::print(console, panel);
    if (!term::Prompt::standard().confirm("Continue with submission?")) {
        console.print("Upload cancelled.");
        return 0;
    }
    console.print("[yellow]Upload functionality coming soon.[/]");
    console.print("For now, use 'olb-runner export' and upload manually at:");
    console.print(std::string(util::PLATFORM_SUBMIT_URL));
    return 0;
}

int reset_db_command(bool force) {
    auto& console = term::Console::out();
    print_header();
    console.print();
    const std::filesystem::path path = config::get_data_dir() / "results.db";
    if (!std::filesystem::exists(path)) {
        console.print("[yellow]No results database found. Nothing to reset.[/]");
        return 0;
    }
    // Refused before anything is asked while a run is being written; the
    // frame prints the error.
    (void)store::DatabaseLocks(path);
    // Shown with --force as well; only the question is skipped.
    present::print_reset_warning(console, path);
    // The locks tried above were a temporary and ended with their statement, so none is held while
    // the question waits for an answer. They are taken anew afterwards, which covers a run that
    // began in the meantime.
    if (!force && !term::Prompt::standard().confirm(
                      "[red]Are you sure you want to delete all test data?[/]", false)) {
        console.print("[yellow]Reset cancelled.[/]");
        return 0;
    }
    // Held while the files are removed, so no run starts writing meanwhile.
    const store::DatabaseLocks locks(path);
    // The branch is entered only when removal failed. The locks are still held at that point, as
    // they last until the function returns.
    if (auto error = store::remove_database(path)) {
        print_error("Error deleting database: " + error.message());
        return 1;
    }
    console.print("[green]✓ Database deleted successfully.[/]");
    console.print();
    console.print(
        "[dim]A new database will be created automatically when you run your next test.[/]");
    return 0;
}

}  // namespace olb::app
