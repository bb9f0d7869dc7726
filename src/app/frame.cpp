#include "app/frame.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "menu/menu.h"
#include "term/console.h"
#include "term/panel.h"
#include "term/table.h"
#include "update/updater.h"
#include "util/interrupt.h"
#include "util/version.h"

namespace olb::app {
namespace {

constexpr int USAGE_ERROR = 2;

// The update notice shown before a command or the menu. Any failure in the
// check or in printing is ignored: the command goes on.
void check_for_updates_notification() {
    if (!update::is_standalone()) {
        return;
    }
    try {
        update::cleanup_old_executable();
        auto info = update::check_for_updates_sync();
        if (!info) {
            return;
        }
        auto& console = term::Console::out();
        console.print();
        term::Panel panel;
        panel.title = "New Version";
        panel.border_style = "yellow";
        panel.body = fmt::format(
            "[bold yellow]Update Available![/]\n\nCurrent version: {}\nLatest version: {}\n\n"
            "Run [cyan]olb-runner update[/] to update.",
            term::escape(info->current_version), term::escape(info->latest_version));
        term::print(console, panel);
        console.print();
    } catch (...) {
        // The notice is a courtesy; never let it stop a command.
    }
}

int show_help() {
    auto& console = term::Console::out();
    print_header();
    console.print();
    console.print("[bold]Available Commands:[/]");
    console.print();
    term::Table table;
    table.border = false;
    table.show_header = false;
    table.padding = 2;
    table.add_column({.header = "Command", .style = "cyan"});
    table.add_column({.header = "Description"});
    static const std::pair<const char*, const char*> ROWS[] = {
        {"olb-runner", "Launch interactive menu (default)"},
        {"olb-runner help", "Show this command reference"},
        {"olb-runner config", "Configure API keys and preferences"},
        {"olb-runner test", "Run benchmark against a model"},
        {"olb-runner results", "View past test results"},
        {"olb-runner view", "Launch web dashboard"},
        {"olb-runner report", "Generate HTML report"},
        {"olb-runner export", "Export results to JSON"},
        {"olb-runner upload", "Upload results to platform"},
        {"olb-runner versions", "List benchmark versions"},
        {"olb-runner update", "Check for and install updates"},
        {"olb-runner reset-db", "Delete and reinitialize results database"},
    };
    for (const auto& [command, description] : ROWS) {
        table.add_row({command, description});
    }
    term::print(console, table);
    console.print();
    console.print("[dim]Use 'olb-runner <command> --help' for detailed options.[/]");
    console.print("[dim]Example: olb-runner test --help[/]");
    console.print();
    console.print("[bold]Quick Start:[/]");
    console.print("  1. Run [cyan]olb-runner[/] to launch the interactive menu");
    console.print("  2. Select [cyan]Utilities → Setup Wizard[/] to configure your API keys");
    console.print("  3. Select [cyan]Run Benchmark Test[/] to test a model");
    return 0;
}

// `--version` is handled before anything else: when it stands among the
// root options (before the sub-command), print the version and stop.
bool wants_version(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--version" || arg == "-v") {
            return true;
        }
        if (arg != "--no-update-check") {
            return false;
        }
    }
    return false;
}

struct Parsed {
    bool no_update_check = false;
    TestOptions test;
    bool include_drafts = false;
    ResultsOptions results;
    ExportOptions export_options;
    std::optional<long long> upload_run;
    ViewOptions view;
    bool reset_force = false;
    ReportOptions report;
    UpdateOptions update;
};

int run_parsed(CLI::App& app, Parsed& p) {
    auto is = [&](const char* name) { return app.got_subcommand(name); };
    if (is("config"))
        return config_command();
    if (is("versions"))
        return versions_command(p.include_drafts);
    if (is("test"))
        return test_command(p.test);
    if (is("results"))
        return results_command(p.results);
    if (is("export"))
        return export_command(p.export_options);
    if (is("upload"))
        return upload_command(p.upload_run);
    if (is("view"))
        return view_command(p.view);
    if (is("reset-db"))
        return reset_db_command(p.reset_force);
    if (is("report"))
        return report_command(p.report);
    if (is("update"))
        return update_command(p.update);
    if (is("help"))
        return show_help();
    if (is("menu"))
        return menu::run_menu();
    // No sub-command: the interactive menu.
    if (!p.no_update_check) {
        check_for_updates_notification();
    }
    return menu::run_menu();
}

}  // namespace

int main(int argc, char** argv) {
    if (wants_version(argc, argv)) {
        std::cout << util::PROGRAM_NAME << ' ' << util::PROGRAM_VERSION << '\n';
        return 0;
    }
    util::install_interrupt_handler();

    CLI::App app{"Run Orlenta Benchmark tests against AI models.", std::string(util::PROGRAM_NAME)};
    app.require_subcommand(0, 1);
    Parsed p;
    bool version = false;  // handled before parsing; declared for the help listing
    app.add_flag("-v,--version", version, "Show version");
    app.add_flag("--no-update-check", p.no_update_check, "Skip automatic update check")->group("");

    app.add_subcommand("config");
    auto* versions = app.add_subcommand("versions");
    versions->add_flag("-d,--include-drafts", p.include_drafts,
                       "Include draft versions for testing");

    auto* test = app.add_subcommand("test");
    test->add_option("-m,--model", p.test.request.model, "Model identifier (e.g., gpt-4o)")
        ->required();
    test->add_option("-b,--backend", p.test.request.backend,
                     "Backend: openrouter, lmstudio, ollama, openai, anthropic");
    test->add_option("--benchmark-version", p.test.request.benchmark_version,
                     "Benchmark version to run");
    test->add_option("--judge-model", p.test.request.judge_model, "Model for judging responses");
    test->add_option("-j,--judge-backend", p.test.request.judge_backend,
                     "Backend for judge (e.g., lmstudio, openrouter). If not set, uses config "
                     "default or auto-detects.");
    test->add_option("-o,--output", p.test.request.output_path, "Save results to JSON file");
    test->add_flag("--resume", p.test.request.resume, "Resume interrupted test run");
    test->add_flag("--dry-run", p.test.dry_run, "Validate configuration without running tests");

    auto* results = app.add_subcommand("results");
    results->add_option("-r,--run", p.results.run, "View specific run ID");
    results->add_option("-n,--limit", p.results.limit, "Number of results to show")
        ->capture_default_str();

    auto* export_cmd = app.add_subcommand("export");
    export_cmd->add_option("-r,--run", p.export_options.run, "Test run ID to export");
    export_cmd->add_option("-o,--output", p.export_options.output,
                           "Output path (defaults to ./<model>.json in current directory)");

    auto* upload = app.add_subcommand("upload");
    upload->add_option("-r,--run", p.upload_run, "Test run ID to upload");

    auto* view = app.add_subcommand("view");
    view->add_option("-r,--run", p.view.run, "Open directly to a specific test run");
    view->add_option("-p,--port", p.view.port, "Server port")->capture_default_str();
    view->add_flag("--no-browser", p.view.no_browser, "Don't open browser automatically");

    auto* reset = app.add_subcommand("reset-db");
    reset->add_flag("-f,--force", p.reset_force, "Skip confirmation prompt");

    auto* report = app.add_subcommand("report");
    report->add_option("-r,--run", p.report.run, "Test run ID");
    report->add_option("-o,--output", p.report.output, "Output filename");
    report->add_flag("--no-browser", p.report.no_browser, "Don't open browser automatically");
    report->add_option("-c,--compare", p.report.compare, "Compare with another run");

    auto* update = app.add_subcommand("update");
    update->add_flag("-c,--check", p.update.check, "Only check for updates, don't install");
    update->add_flag("-f,--force", p.update.force,
                     "Force update even if already on latest version");

    app.add_subcommand("help");
    app.add_subcommand("menu");

    // The root handler: the update notice comes before a sub-command reads
    // its own options, so even a usage error of the sub-command follows it.
    for (auto* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        if (sub->get_name() == "update") {
            continue;
        }
        sub->preparse_callback([&p](std::size_t) {
            if (!p.no_update_check) {
                check_for_updates_notification();
            }
        });
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return USAGE_ERROR;
    }

    try {
        return run_parsed(app, p);
    } catch (const util::Interrupted&) {
        auto& console = term::Console::out();
        console.print();
        console.print("[yellow]Aborted.[/]");
        return 1;
    } catch (const std::exception& e) {
        term::Console::out().print("[red]Error: " + term::escape(e.what()) + "[/]");
        return 1;
    }
}

}  // namespace olb::app
