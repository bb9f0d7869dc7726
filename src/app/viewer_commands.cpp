/*
 * Runs the two commands that show stored results: one serves them from a local web server until it
 * is stopped, the other writes a single run as a report page. Both return 0 on success and 1 after
 * printing an error for the cases they check themselves; other exceptions pass to the caller. In
 * both, a run number of 0 means the same as none given.
 */
#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/commands.h"
#include "config/config.h"
#include "os/environment.h"
#include "present/run_setting_rows.h"
#include "store/connection.h"
#include "store/results_db.h"
#include "term/console.h"
#include "util/browser.h"
#include "viewer/report.h"
#include "viewer/viewer_server.h"

namespace olb::app {

int view_command(const ViewOptions& options) {
    auto& console = term::Console::out();
    print_header();
    console.print();

    const std::filesystem::path db_path = store::default_db_path();
    if (!std::filesystem::exists(db_path)) {
        print_error("No results database found.");
        term::Console::err().print("Run 'olb-runner test' first to generate results.");
        return 1;
    }
    // This must come before the cast to uint16_t below, which would turn 65536 into 0 without a
    // word.
    if (options.port < 0 || options.port > 65535) {
        print_error(fmt::format("Invalid port {}: use a number from 0 to 65535.", options.port));
        return 1;
    }
    // Something that is no regular file (a FIFO would hold every request)
    // or no database is refused here, in one line, before anything is served.
    (void)store::open_reading_connection(db_path);
    present::print_config_warnings(term::Console::err(), config::Config::load());

    console.print("Starting local server...");
    // Bound before the address is announced, so a taken port fails here
    // rather than after "Server running"; the browser's first request waits
    // in the listen queue until the loop starts.
    std::optional<viewer::ViewerServer> server;
    // The optional lets the server be built inside the try and still be alive after it.
    try {
        server.emplace(db_path, static_cast<std::uint16_t>(options.port));
    } catch (const std::runtime_error& error) {
        print_error(std::string("Error: ") + error.what());
        // Suggests the next port, 8081 after 8080. 65535 has no next one, so a fixed port is named
        // instead.
        term::Console::err().print(
            "Another program may be using the port: choose another with --port, for example "
            "'olb-runner view --port " +
            std::to_string(options.port == 65535 ? 8643 : options.port + 1) + "'.");
        return 1;
    }
    // Port 0 passes the check above, so the address uses the port the server reports, not the one
    // in the options.
    const std::string address = fmt::format("http://localhost:{}", server->port());
    console.print("[green]✓ Server running at " + address + "[/]");

    if (!options.no_browser) {
        console.print("Opening browser...");
        std::string url = address;
        if (options.run && *options.run != 0) {
            url += fmt::format("?run={}", *options.run);
        }
        // The browser has to be opened before serve(), which holds this thread while the server
        // runs.
        util::open_in_browser(url);
    }
    console.print();
    console.print("Press Ctrl+C to stop the server.");
    server->serve();
    return 0;
}

int report_command(const ReportOptions& options) {
    // With "-" the page goes to standard output and the messages to
    // standard error.
    const bool to_stdout = options.output && *options.output == "-";
    // Progress lines must stay out of standard output when the page goes there, or they would end
    // up inside the HTML.
    auto& console = to_stdout ? term::Console::err() : term::Console::out();
    print_header_block(to_stdout);

    store::ResultsDB db;
    std::optional<store::TestRun> run;
    // A run asked for by number must exist; there is no falling back to another one. Without a
    // number, the first entry of list_runs(1) is taken.
    if (options.run && *options.run != 0) {
        run = db.get_run(*options.run);
        if (!run) {
            print_error(fmt::format("Test run #{} not found.", *options.run));
            return 1;
        }
    } else {
        auto runs = db.list_runs(1);
        if (runs.empty()) {
            print_error("No test runs found.");
            return 1;
        }
        run = std::move(runs.front());
    }

    console.print(fmt::format("Generating report for test run #{}...", run->id));
    // The default name is worked out from the run, so this has to wait until the run is known.
    const std::string output =
        options.output ? *options.output : viewer::default_report_filename(*run);
    std::optional<std::int64_t> compare;
    // 0 is turned into an absent value here, so the report functions get either a real run number
    // or nothing.
    if (options.compare && *options.compare != 0) {
        compare = *options.compare;
    }
    // Returns before "-" could be taken for a file name, and without opening a browser.
    if (to_stdout) {
        viewer::write_report_to_stdout(db.path(), run->id, compare);
        return 0;
    }
    const std::filesystem::path output_path = os::path_from_utf8(output);
    viewer::generate_report(db.path(), run->id, output_path, compare);
    // The file name is escaped because the console reads square brackets as markup, as in [green].
    console.print("[green]✓ Report saved to " + term::escape(output) + "[/]");

    if (!options.no_browser) {
        console.print("Opening in browser...");
        // A file URL needs a full path, while the output name may be relative to the current
        // directory.
        util::open_in_browser(util::file_url(std::filesystem::absolute(output_path)));
    }
    return 0;
}

}  // namespace olb::app
