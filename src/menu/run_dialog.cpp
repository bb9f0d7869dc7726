// The run dialogue: checks the keys a run needs, asks for the model and
// optionally a benchmark version, and runs the benchmark in this process.
#include "menu/run_dialog.h"

#include <fmt/format.h>

#include <filesystem>

#include "menu/screens.h"
#include "menu/version_display.h"
#include "platform/platform_client.h"
#include "present/draft_warning.h"
#include "present/run_setting_rows.h"
#include "run/resume_command.h"
#include "run/run_benchmark.h"
#include "run/run_settings.h"
#include "store/results_db.h"
#include "store/run_lock.h"
#include "term/panel.h"
#include "term/table.h"
#include "term/text.h"
#include "util/endpoints.h"
#include "util/interrupt.h"

namespace olb::menu {
namespace {

using term::escape;

struct ChosenVersion {
    std::optional<std::string> version;  // absent: the platform's current version
    bool is_draft = false;
};

std::string default_model(const std::string& backend) {
    return backend == "openrouter" || backend == "openai" ? "gpt-4o" : "llama3.2";
}

void print_red_panel(Io& io, const std::string& body) {
    term::Panel panel;
    panel.body = body;
    panel.border_style = "red";
    term::print(io.console, panel);
    io.console.print();
}

// The Platform API key check; false when the dialogue ends here.
bool ensure_platform_key(Io& io, config::Config& config) {
    if (is_set(config.platform.api_key)) {
        return true;
    }
    print_red_panel(io,
                    "[red]Platform API key not configured![/]\n"
                    "\n"
                    "You need a Platform API key to download benchmark questions.\n"
                    "\n"
                    "Get your API key from:\n" +
                        escape(util::PLATFORM_DASHBOARD_URL));
    if (!io.prompt.confirm("Would you like to configure it now?", true)) {
        return false;
    }
    configure_platform_key(io);
    config = config::Config::load();
    return is_set(config.platform.api_key);
}

// The key check of a cloud backend; false when the dialogue ends here.
bool ensure_backend_key(Io& io, config::Config& config, const std::string& backend) {
    if (!config::is_cloud_backend(backend) ||
        config::key_configured(config.get_backend_config(backend).api_key)) {
        return true;
    }
    const std::string name = escape(capitalized(backend));
    print_red_panel(io, "[red]" + name + " API key not configured![/]\n\nYou need a " + name +
                            " API key to run tests.");
    if (!io.prompt.confirm("Would you like to configure it now?", true)) {
        return false;
    }
    configure_backend(io);
    config = config::Config::load();
    return true;
}

void print_versions_table(Io& io, const std::vector<platform::VersionEntry>& versions) {
    term::Table table;
    table.add_column({.header = "#", .style = "bold green", .width = 3});
    table.add_column({.header = "Version", .style = "cyan"});
    table.add_column({.header = "Status"});
    table.add_column({.header = "Questions", .align = term::Align::Right});
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const auto& entry = versions[i];
        table.add_row({std::to_string(i + 1),
                       escape(fmt::format("{} ({})", entry.marketing_version.value_or(""),
                                          entry.semantic_version.value_or(""))),
                       styled_status(entry.status),
                       entry.question_count ? std::to_string(*entry.question_count) : "?"});
    }
    term::print(io.console, table);
}

// Asks whether to use a specific version and, if so, which one.
ChosenVersion choose_version(Io& io, const config::Config& config) {
    if (!io.prompt.confirm("Use a specific benchmark version?", false)) {
        return {};
    }
    io.console.print();
    const bool include_drafts = io.prompt.confirm("Include draft versions for testing?", false);
    io.console.print("[dim]Fetching available versions...[/]");
    const FetchedVersions fetched = fetch_versions_sync(config, include_drafts);
    if (fetched.versions.empty()) {
        io.console.print("[yellow]Could not fetch versions: " +
                         escape(fetched.error.value_or("No versions available")) + "[/]");
        io.console.print("[dim]Using current version[/]");
        return {};
    }
    io.console.print();
    print_versions_table(io, fetched.versions);
    if (include_drafts) {
        io.console.print();
        io.console.print(present::DRAFT_VERSIONS_WARNING);
    }
    io.console.print();
    const std::string answer =
        io.prompt.ask("Select version number (or press Enter for current)", "");
    if (answer.empty()) {
        return {};
    }
    const auto number = term::parse_whole_number(answer, term::OutOfRange::Clamp);
    if (!number) {
        io.console.print("[yellow]Invalid selection, using current version[/]");
        return {};
    }
    if (*number < 1 || *number > static_cast<long long>(fetched.versions.size())) {
        return {};
    }
    const auto& entry = fetched.versions[static_cast<std::size_t>(*number - 1)];
    ChosenVersion chosen{entry.semantic_version, entry.is_draft};
    io.console.print("[green]✓ Selected version: " + escape(chosen.version.value_or("")) + "[/]");
    if (chosen.is_draft) {
        io.console.print("[yellow]  (draft version - for testing only)[/]");
    }
    return chosen;
}

// The command line that does the same: continuing the run chosen, by its
// number, or starting a new run (judge settings, the draft flag and the
// configuration's run settings are not part of it).
std::string command_line(const run::RunRequest& request) {
    if (request.resume && request.run_id) {
        return run::continue_command(*request.run_id);
    }
    std::string line =
        "olb-runner test --model " + request.model + " --backend " + request.backend.value_or("");
    if (request.benchmark_version) {
        line += " --benchmark-version " + *request.benchmark_version;
    }
    return line;
}

// An incomplete run of the model and how many of its questions are answered.
struct UnfinishedRun {
    store::TestRun run;
    std::size_t answered = 0;
};

// The incomplete run of the model to offer: the latest started (of the
// chosen version, or of any version), unless another process writes it.
// Looking creates no database; one that cannot be read offers nothing (the
// run then reports what is wrong with it).
std::optional<UnfinishedRun> unfinished_run(const std::string& model,
                                            const std::optional<std::string>& version) {
    if (!std::filesystem::exists(store::default_db_path())) {
        return std::nullopt;
    }
    try {
        store::ResultsDB db;
        for (const store::TestRun& run : db.get_incomplete_runs(model)) {
            if (version && run.benchmark_version != *version) {
                continue;
            }
            if (store::run_is_held(db.path(), run.id)) {
                return std::nullopt;
            }
            return UnfinishedRun{run, db.get_answered_question_ids(run.id).size()};
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::nullopt;
}

// Shows the unfinished run and asks whether to continue it.
bool continue_unfinished(Io& io, const UnfinishedRun& unfinished) {
    const store::TestRun& run = unfinished.run;
    io.console.print(
        "[yellow]" +
        escape(fmt::format("Run #{} of {} on version {} is unfinished ({} question{} answered).",
                           run.id, run.model, run.benchmark_version, unfinished.answered,
                           unfinished.answered == 1 ? "" : "s")) +
        "[/]");
    const bool yes = io.prompt.confirm("Continue it instead of starting a new run?", true);
    io.console.print();
    return yes;
}

// Runs the benchmark; how it ended, or nothing when it failed or was
// interrupted (said in one line).
std::optional<run::RunEnd> run(Io& io, const run::RunRequest& request,
                               const config::Config& config) {
    try {
        return run::run_benchmark_ended(run::resolve_run_settings(request, config), io.console,
                                        io.console);
    } catch (const util::Interrupted&) {
        // The answers graded so far are stored; the run stays incomplete
        // and is offered again when the same model is chosen.
        util::clear_interrupt();
        io.console.print();
        io.console.print("[yellow]Test interrupted by user[/]");
    } catch (const std::exception& error) {
        io.console.print();
        io.console.print("[red]Error running test: " + escape(error.what()) + "[/]");
    }
    return std::nullopt;
}

// After a run: the hint of a run the stop rule ended, or the offer to ask
// the failed questions of a completed run again (as often as the user
// wants and failures remain).
void after_run(Io& io, std::optional<run::RunEnd> ended, run::RunRequest request,
               const config::Config& config) {
    while (ended) {
        if (ended->outcome == run::RunOutcome::Stopped) {
            io.console.print("Choose the same model again from this menu to continue the run.");
            return;
        }
        if (ended->outcome != run::RunOutcome::Completed) {
            return;
        }
        std::size_t failed = 0;
        std::optional<store::TestRun> ended_run;
        try {
            store::ResultsDB db;
            failed = db.get_failed_question_ids(ended->run_id).size();
            ended_run = db.get_run(ended->run_id);
        } catch (const std::exception& error) {
            io.console.print("[red]Error running test: " + escape(error.what()) + "[/]");
            return;
        }
        if (failed == 0 || !ended_run) {
            return;
        }
        io.console.print();
        if (!io.prompt.confirm(fmt::format("Ask the {} failed question{} again now?", failed,
                                           failed == 1 ? "" : "s"),
                               false)) {
            return;
        }
        // That run by its number, whichever run of the model is unfinished.
        request.benchmark_version = ended_run->benchmark_version;
        request.is_draft = ended_run->is_draft_test;
        request.resume = true;
        request.retry_errors = true;
        request.run_id = ended_run->id;
        io.console.print();
        ended = run(io, request, config);
    }
}

}  // namespace

FetchedVersions fetch_versions_sync(const config::Config& config, bool include_drafts,
                                    std::optional<net::Timeouts> timeouts) {
    if (!is_set(config.platform.api_key)) {
        return {{}, "Platform API key not configured"};
    }
    auto client = platform::PlatformAPIClient::from_config(config, timeouts);
    try {
        const auto document = client.list_versions(include_drafts);
        client.close();
        return {platform::read_versions(document), std::nullopt};
    } catch (const platform::PlatformAPIError& error) {
        client.close();
        return {{}, error.what()};
    } catch (const std::exception& error) {
        client.close();
        return {{}, std::string("Unexpected error: ") + error.what()};
    }
}

MenuAction run_test_menu(Io& io) {
    clear_screen(io);
    print_header(io);
    config::Config config = config::Config::load();
    present::print_config_warnings(io.console, config);
    if (!ensure_platform_key(io, config)) {
        return MenuAction::BACK;
    }
    const std::string backend = config.defaults.backend;
    if (!ensure_backend_key(io, config, backend)) {
        return MenuAction::BACK;
    }

    clear_screen(io);
    print_header(io);
    io.console.print("[bold cyan]🧪 Run Benchmark Test[/]");
    io.console.print();
    show_status_panel(io, config);
    io.console.print("[bold]Test Configuration:[/]");
    io.console.print();

    const std::string model = io.prompt.ask("Model to test", default_model(backend));
    const ChosenVersion chosen = choose_version(io, config);

    std::string judge = config.defaults.judge_model;
    if (is_set(config.defaults.judge_backend)) {
        judge += " (via " + *config.defaults.judge_backend + ")";
    }
    io.console.print();
    io.console.print("[bold]Test Summary:[/]");
    io.console.print("  Model: [cyan]" + escape(model) + "[/]");
    io.console.print("  Backend: [cyan]" + escape(backend) + "[/]");
    io.console.print("  Version: [cyan]" + escape(chosen.version.value_or("current")) + "[/]");
    io.console.print("  Judge: [cyan]" + escape(judge) + "[/]");
    for (const present::RunSettingRow& row : present::run_setting_rows(config.defaults)) {
        if (!row.is_default()) {
            io.console.print(fmt::format("  {}: [cyan]{}[/]", row.label, row.value));
        }
    }
    io.console.print();

    run::RunRequest request;
    request.model = model;
    request.backend = backend;
    request.benchmark_version = chosen.version;
    request.judge_model = config.defaults.judge_model;
    request.judge_backend = config.defaults.judge_backend;
    request.is_draft = chosen.is_draft;
    if (const auto unfinished = unfinished_run(model, chosen.version)) {
        if (continue_unfinished(io, *unfinished)) {
            request.benchmark_version = unfinished->run.benchmark_version;
            request.is_draft = unfinished->run.is_draft_test;
            request.resume = true;
            request.run_id = unfinished->run.id;
        }
    }
    if (!io.prompt.confirm("Start the benchmark?", true)) {
        return MenuAction::BACK;
    }

    io.console.print();
    io.console.print("[dim]Running command:[/]");
    io.console.print("[cyan]" + escape(command_line(request)) + "[/]");
    io.console.print();

    after_run(io, run(io, request, config), request, config);

    io.console.print();
    pause(io, "Press Enter to return to main menu");
    return MenuAction::BACK;
}

}  // namespace olb::menu
