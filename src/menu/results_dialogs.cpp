// The results dialogues: recent runs, one run's details, the web dashboard,
// the HTML report and the JSON export of a run.
#include <fmt/format.h>

#include <filesystem>

#include "config/paths.h"
#include "menu/screens.h"
#include "present/run_tables.h"
#include "present/run_usage_text.h"
#include "store/connection.h"
#include "store/export.h"
#include "store/results_db.h"
#include "store/run_state.h"
#include "store/run_usage.h"
#include "term/table.h"
#include "term/text.h"
#include "util/browser.h"
#include "util/endpoints.h"
#include "util/files.h"
#include "util/interrupt.h"
#include "viewer/report.h"
#include "viewer/viewer_server.h"

namespace olb::menu {
namespace {

namespace fs = std::filesystem;
using term::escape;

// Both callers pass an empty default with this prompt, so pressing Enter gives the empty answer
// that choose_run takes as the latest run.
constexpr const char* LATEST_PROMPT = "Enter run ID (leave empty for latest)";

// The run the report and the export work on: the one typed, or the most
// recently started when the answer is empty. Prints why and pauses when
// there is none.
std::optional<store::TestRun> choose_run(Io& io, store::ResultsDB& db, const std::string& answer) {
    if (answer.empty()) {
        // A limit of one is enough, as only the front entry is used; an empty list means the
        // database holds no run at all.
        auto runs = db.list_runs(1);
        if (runs.empty()) {
            io.console.print("[red]No test runs found.[/]");
            end_screen(io);
            return std::nullopt;
        }
        return std::move(runs.front());
    }
    // Only an answer that yields no number is refused here. A number that belongs to no run passes
    // and is caught by the lookup below.
    const auto id = term::parse_whole_number(answer, term::OutOfRange::Clamp);
    if (!id) {
        io.console.print("[red]Invalid run ID[/]");
        end_screen(io);
        return std::nullopt;
    }
    auto run = db.get_run(*id);
    // There is no return in this branch: run is empty, so the last line hands back the same empty
    // result as the other failures. The message and the closing prompt are already done by then,
    // so a caller just returns and must not end the screen a second time.
    if (!run) {
        io.console.print(fmt::format("[red]Test run #{} not found.[/]", *id));
        end_screen(io);
    }
    return run;
}

// Neither the early return nor an exception ends the screen here. view_recent_runs does that in
// one place, so the user gets one closing prompt whichever way this goes.
void print_recent_runs(Io& io) {
    store::ResultsDB db;
    const auto runs = db.list_runs(10);
    if (runs.empty()) {
        io.console.print(present::NO_RUNS_YET);
        return;
    }
    term::Table table = present::recent_runs_table(runs, db.path());
    table.title = "Recent Test Runs";
    term::print(io.console, table);
}

// Leaves errors and the closing prompt to view_run_details, as print_recent_runs does with its
// caller. A missing run is an ordinary answer here, printed and returned from, not thrown.
void print_run_details(Io& io, long long id) {
    store::ResultsDB db;
    const auto run = db.get_run(id);
    if (!run) {
        io.console.print(fmt::format("[red]Test run #{} not found.[/]", id));
        return;
    }
    io.console.print();
    io.console.print(present::run_heading(*run));
    io.console.print();
    // The state is worked out from the database path as well as the run, so it is looked up at the
    // moment of printing and passed to the table.
    term::print(io.console, present::run_details_table(*run, store::run_state(db.path(), *run),
                                                       present::CompletionRow::State));
    present::print_run_usage(io.console, store::read_run_usage(db.path(), *run));
}

// Serves the dashboard until Ctrl+C. The server is bound before its address
// is announced, so a taken port fails here and the browser never opens on
// someone else's server; port 0 picks a free port.
void serve_dashboard(Io& io, const fs::path& db_path, std::uint16_t port) {
    // Something that is no regular file or no database is refused before
    // anything is served (store::UnusableDatabaseError).
    (void)store::open_reading_connection(db_path);
    viewer::ViewerServer server(db_path, port);
    // Uses the port the server reports, not the one asked for: with port 0 the two differ, and an
    // address ending in :0 would lead nowhere.
    const std::string address = fmt::format("http://localhost:{}", server.port());
    io.console.print();
    io.console.print("[green]Starting server at " + address + "[/]");
    io.console.print("[dim]Press Ctrl+C to stop the server[/]");
    io.console.print();
    // This has to come before serve(), which keeps this thread until Ctrl+C; a browser opened
    // after it would find the server stopped.
    util::open_in_browser(address);
    try {
        server.serve();
    } catch (const util::Interrupted&) {
        io.console.print();
        io.console.print("[yellow]Server stopped[/]");
    }
}

}  // namespace

void view_recent_runs(Io& io) {
    io.console.print();
    try {
        print_recent_runs(io);
    } catch (const std::exception& error) {
        // The error text is escaped because square brackets in it, such as those in a file name,
        // would otherwise be read as markup.
        io.console.print("[red]Error loading results: " + escape(error.what()) + "[/]");
    }
    end_screen(io);
}

void view_run_details(Io& io) {
    io.console.print();
    // The question stands outside the try block below, so Ctrl+C at the prompt goes on to the menu
    // and is not reported as a loading error.
    const auto id =
        term::parse_whole_number(io.prompt.ask("Enter run ID to view"), term::OutOfRange::Clamp);
    if (!id) {
        io.console.print("[red]Invalid run ID[/]");
        pause(io);
        return;
    }
    try {
        print_run_details(io, *id);
    } catch (const std::exception& error) {
        io.console.print("[red]Error loading run: " + escape(error.what()) + "[/]");
    }
    end_screen(io);
}

void launch_dashboard(Io& io) {
    io.console.print();
    const fs::path db_path = config::get_data_dir() / "results.db";
    // Checked before the port is asked for, so nobody answers a question about a server that has
    // nothing to show.
    if (!fs::exists(db_path)) {
        io.console.print("[red]No results database found.[/]");
        io.console.print("Run a test first to generate results.");
        pause(io);
        return;
    }
    const long long port = io.prompt.ask_int("Server port", viewer::DEFAULT_VIEWER_PORT);
    // The port stays a long long until this test is passed. Narrowed first, 70000 would silently
    // become 4464, and 65536 would become 0, which means any free port.
    if (port < 0 || port > 65535) {
        io.console.print(
            fmt::format("[red]Invalid port {}: use a number from 0 to 65535.[/]", port));
        end_screen(io);
        return;
    }
    try {
        serve_dashboard(io, db_path, static_cast<std::uint16_t>(port));
    } catch (const std::exception& error) {
        io.console.print("[red]" + escape(error.what()) + "[/]");
    }
    // The viewer clears the interrupt it handled; so does this screen, so
    // the next prompt reads normally whoever saw the Ctrl+C.
    util::clear_interrupt();
    end_screen(io);
}

void generate_report(Io& io) {
    io.console.print();
    const std::string answer = io.prompt.ask(LATEST_PROMPT, "");
    // Opened only after the question is answered, so leaving at the prompt does not touch the
    // database.
    store::ResultsDB db;
    const auto run = choose_run(io, db, answer);
    if (!run) {
        return;
    }
    // The suggested name is made from the run, which is why the run must be chosen before this
    // question.
    const std::string output =
        io.prompt.ask("Output filename", viewer::default_report_filename(*run));
    io.console.print();
    io.console.print(fmt::format("Generating report for test run #{}...", run->id));
    viewer::generate_report(db.path(), run->id, output);
    io.console.print("[green]✓ Report saved to " + escape(output) + "[/]");
    if (io.prompt.confirm("Open in browser?", true)) {
        // A file URL needs a full path, so a bare name such as report.html is first resolved
        // against the current directory.
        util::open_in_browser(util::file_url(fs::absolute(output)));
    }
    end_screen(io);
}

void export_results(Io& io) {
    io.console.print();
    const std::string answer = io.prompt.ask(LATEST_PROMPT, "");
    store::ResultsDB db;
    const auto run = choose_run(io, db, answer);
    if (!run) {
        return;
    }
    // A run without a completion time is refused, even when some of its questions are already
    // answered.
    if (!run->completed_at) {
        io.console.print(fmt::format("[red]Test run #{} is not complete.[/]", run->id));
        end_screen(io);
        return;
    }
    // A completed run can still have nothing to export. This is settled before the path is asked
    // for, so no directory or file is created for it.
    if (!store::has_answers_to_export(db, run->id)) {
        io.console.print("[red]" + escape(store::no_answers_to_export(run->id)) + "[/]");
        end_screen(io);
        return;
    }
    // A model name can contain a slash, as openai/gpt-oss-20b does, and used as it stands it would
    // name a directory and a file inside it.
    const fs::path output =
        io.prompt.ask("Output path", viewer::safe_model_name(run->model) + ".json");
    if (output.has_parent_path()) {
        fs::create_directories(output.parent_path());
    }
    io.console.print();
    io.console.print(fmt::format("Exporting test run #{}...", run->id));
    util::FileWriter out(output);
    // Each piece of the export goes to the writer as it is produced. If this throws, both commit()
    // and the success message are skipped, so commit() must stay after it.
    store::write_export(db, run->id, [&out](std::string_view piece) { out.write(piece); });
    out.commit();
    io.console.print("[green]✓ Exported to " + escape(output.string()) + "[/]");
    io.console.print();
    io.console.print(fmt::format("File ready for upload at {}", util::PLATFORM_SUBMIT_URL));
    end_screen(io);
}

}  // namespace olb::menu
