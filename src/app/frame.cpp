/*
 * Turns the command line into one command's run and an exit status. A single table drives it: each
 * row pairs a name with a function that declares options and one that runs the command, and the
 * parser set-up, the usage errors and the final dispatch walk that table. The option callbacks
 * write into one Parsed object, which main then passes to the chosen row, so that object has to
 * outlive parsing and stay where it is. Values are checked while parsing, through errors the
 * parser understands; failures while a command runs arrive as exceptions and become messages and
 * statuses in main.
 */
#include "app/frame.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <optional>
#include <utility>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/usage_error.h"
#include "config/run_setting_text.h"
#include "menu/menu.h"
#include "present/command_catalogue.h"
#include "term/console.h"
#include "term/panel.h"
#include "term/table.h"
#include "util/interrupt.h"
#include "util/standard_output.h"
#include "util/version.h"

namespace olb::app {
namespace {

constexpr int USAGE_ERROR = 2;

// Holds the options of all the commands at once, because every sub-command is declared before it
// is known which one was asked for. The parts that belong to other commands keep their initial
// values. Option callbacks hold references to these members, so a copy made after declaring would
// not receive the parsed values.
struct Parsed {
    bool no_update_check = false;
    TestOptions test;
    ConfigOptions config;
    bool include_drafts = false;
    bool versions_json = false;
    ResultsOptions results;
    ExportOptions export_options;
    std::optional<long long> upload_run;
    ViewOptions view;
    bool reset_force = false;
    ReportOptions report;
    UpdateOptions update;
    CompareOptions compare;
    run::RejudgeRequest rejudge;
    ContinueOptions continue_options;
};

// One command of the program: its name on the command line (its row in
// present/command_catalogue.h), how it declares its options and what runs
// it. The bare program (no sub-command) has an empty name.
struct Command {
    std::string_view name;
    // May be null only in the bare program's row: main skips empty names before it calls this and
    // makes no null test.
    void (*declare)(CLI::App& command, Parsed& parsed) = nullptr;
    int (*run)(Parsed& parsed) = nullptr;
    // The update notice comes before the command parses its options (the
    // menu shows it itself, on its first screen).
    bool update_notice = true;
    // A failed write to standard output ends the command with status 1; the
    // menu keeps its own statuses.
    bool checks_output = true;
};

// Fills the `declare` slot of commands without options, since that slot is called untested for
// each named row.
void no_options(CLI::App&, Parsed&) {}

// An integer option: decimal only, and the empty text is no number; with
// `bounds`, a number outside them is refused too.
template <typename Target>
CLI::Option* add_whole_number(
    CLI::App& c, const std::string& names, Target& target, const std::string& help,
    std::optional<std::pair<long long, long long>> bounds = std::nullopt) {
    // Error messages name the long form, cut out of the list: in "-n,--limit" the first "--" is at
    // index 3, which leaves "--limit". The long name must be present and come last; without one,
    // find gives npos and substr throws std::out_of_range.
    const std::string option = names.substr(names.find("--"));
    return c.add_option_function<std::string>(
        names,
        [&target, option, bounds](const std::string& value) {
            try {
                target = static_cast<Target>(
                    bounds ? read_whole_number(option, value, bounds->first, bounds->second)
                           : read_whole_number(option, value));
            } catch (const std::invalid_argument& error) {
                // The parse in main catches only CLI11's error types, so the reader's exception is
                // rethrown as one of them; otherwise it would leave main uncaught instead of
                // giving a usage error.
                throw CLI::ValidationError(error.what());
            }
        },
        help);
}

// A run number option, read as the viewer reads one (store/run_id.h).
template <typename Target>
CLI::Option* add_run_id(CLI::App& c, const std::string& names, Target& target,
                        const std::string& help) {
    // Same cut as in add_whole_number: "-r,--run" gives "--run". The callback captures it by
    // value, as this local is gone by the time it runs.
    const std::string option = names.substr(names.find("--"));
    return c.add_option_function<std::string>(
        names,
        [&target, option](const std::string& value) {
            try {
                target = static_cast<Target>(read_run_id(option, value));
            } catch (const std::invalid_argument& error) {
                throw CLI::ValidationError(error.what());
            }
        },
        help);
}

// A run setting's option: a whole number within the setting's bounds, absent
// unless given (the configuration's value applies then), shown with the
// setting's default.
CLI::Option* add_bounded_number(CLI::App& c, const std::string& names, std::optional<int>& target,
                                const std::string& help, const config::RunSettingRange& range) {
    // The callback takes a string, so CLI11 would list the option as text; the type name and
    // default set at the end of the chain change only the help. The fallback shown there is not
    // written to `target`, so a command can still tell "not given" from a typed value equal to the
    // default.
    return c
        .add_option_function<std::string>(
            names,
            [&target, range](const std::string& value) {
                try {
                    target = config::read_run_setting(range, value);
                } catch (const std::invalid_argument& error) {
                    throw CLI::ValidationError(error.what());
                }
            },
            help)
        ->type_name("INT")
        ->default_str(std::to_string(range.fallback));
}

// Chosen when a number is given as fifth argument, since an int does not convert to the optional
// pair of bounds. The inner call passes four arguments and so reaches the other overload, not
// itself.
template <typename Target>
CLI::Option* add_whole_number(CLI::App& c, const std::string& names, Target& target,
                              const std::string& help, long long default_value) {
    // default_str only sets what the help shows. The value used when the option is absent is the
    // target's own initial value, so the two must be kept equal by hand.
    return add_whole_number(c, names, target, help)->default_str(std::to_string(default_value));
}

// The limits spelled out in these help texts are plain words, separate from the ranges passed
// beside them; a changed range needs its text changed here and in the test, rejudge and continue
// options as well.
void config_options(CLI::App& c, Parsed& p) {
    add_bounded_number(c, "--concurrency", p.config.concurrency,
                       "Save the questions in flight at once for every run (1 to 64)",
                       config::CONCURRENCY_RANGE);
    add_bounded_number(c, "--retries", p.config.retries,
                       "Save how often a call that failed for a passing reason is tried again "
                       "(0 to 10)",
                       config::RETRIES_RANGE);
    add_bounded_number(c, "--max-consecutive-errors", p.config.max_consecutive_errors,
                       "Save after how many failed questions in a row a run stops (0 to 1000; 0 "
                       "never stops)",
                       config::MAX_CONSECUTIVE_ERRORS_RANGE);
}

void versions_options(CLI::App& c, Parsed& p) {
    c.add_flag("-d,--include-drafts", p.include_drafts, "Include draft versions for testing");
    c.add_flag("--json", p.versions_json, "Print the versions document as JSON");
}

void test_options(CLI::App& c, Parsed& p) {
    c.add_option("-m,--model", p.test.request.model, "Model identifier (e.g., gpt-4o)")->required();
    c.add_option("-b,--backend", p.test.request.backend,
                 "Backend: openrouter, lmstudio, ollama, openai, anthropic");
    c.add_option("--benchmark-version", p.test.request.benchmark_version,
                 "Benchmark version to run");
    c.add_option("--judge-model", p.test.request.judge_model, "Model for judging responses");
    c.add_option("-j,--judge-backend", p.test.request.judge_backend,
                 "Backend for judge (e.g., lmstudio, openrouter). If not set, uses config "
                 "default or auto-detects.");
    c.add_option("-o,--output", p.test.request.output_path, "Save results to JSON file");
    CLI::Option* resume =
        c.add_flag("--resume", p.test.request.resume, "Resume interrupted test run");
    c.add_flag("--dry-run", p.test.dry_run, "Validate configuration without running tests");
    run::RunRequest& request = p.test.request;
    add_bounded_number(c, "--max-consecutive-errors", request.max_consecutive_errors,
                       "Stop the run after this many failed questions in a row (0 to 1000; 0 "
                       "never stops)",
                       config::MAX_CONSECUTIVE_ERRORS_RANGE);
    add_bounded_number(c, "--concurrency", request.concurrency,
                       "Questions in flight at once (1 to 64). Speeds up cloud services; local "
                       "servers usually answer one request at a time, so leave it at 1 for them",
                       config::CONCURRENCY_RANGE);
    add_bounded_number(c, "--retries", request.retries,
                       "Try a call that failed for a passing reason (rate limit, overloaded "
                       "service, time-out, dropped connection) again up to this many times (0 to "
                       "10), waiting longer each time",
                       config::RETRIES_RANGE);
    // `needs` makes --retry-errors without --resume a parse error. The continue command has the
    // same flag without that tie, as it works on an existing run by definition.
    c.add_flag("--retry-errors", request.retry_errors,
               "With --resume: also ask again the questions whose answer or judgement failed, "
               "replacing those answers")
        ->needs(resume);
}

void results_options(CLI::App& c, Parsed& p) {
    add_run_id(c, "-r,--run", p.results.run, "View specific run ID");
    // No bounds are given here, so the check for a negative limit is left to results_command,
    // which ends with 1 and not with the usage status.
    add_whole_number(c, "-n,--limit", p.results.limit, "Number of results to show", 10);
    c.add_flag("--json", p.results.json, "Print the runs (or the run) as JSON");
}

void export_options(CLI::App& c, Parsed& p) {
    add_run_id(c, "-r,--run", p.export_options.run, "Test run ID to export");
    c.add_option("-o,--output", p.export_options.output,
                 "Output path (defaults to ./<model>.json in current directory; - for standard "
                 "output)");
}

void upload_options(CLI::App& c, Parsed& p) {
    add_run_id(c, "-r,--run", p.upload_run, "Test run ID to upload");
}

void view_options(CLI::App& c, Parsed& p) {
    add_run_id(c, "-r,--run", p.view.run, "Open directly to a specific test run");
    add_whole_number(c, "-p,--port", p.view.port, "Server port", 8642);
    c.add_flag("--no-browser", p.view.no_browser, "Don't open browser automatically");
}

void reset_db_options(CLI::App& c, Parsed& p) {
    c.add_flag("-f,--force", p.reset_force, "Skip confirmation prompt");
}

void report_options(CLI::App& c, Parsed& p) {
    add_run_id(c, "-r,--run", p.report.run, "Test run ID");
    c.add_option("-o,--output", p.report.output, "Output filename");
    c.add_flag("--no-browser", p.report.no_browser, "Don't open browser automatically");
    add_run_id(c, "-c,--compare", p.report.compare, "Compare with another run");
}

void compare_options(CLI::App& c, Parsed& p) {
    // A name without dashes makes this a positional argument. `expected(2)` has CLI11 gather both
    // words before the callback runs, so the two `at` calls find their elements.
    c.add_option_function<std::vector<std::string>>(
         "runs",
         [&p](const std::vector<std::string>& ids) {
             try {
                 p.compare.run_a = read_run_id("RUN_A", ids.at(0));
                 p.compare.run_b = read_run_id("RUN_B", ids.at(1));
             } catch (const std::invalid_argument& error) {
                 throw CLI::ValidationError(error.what());
             }
             // Compares the numbers read, not the typed words. `compare 12 12` is refused with
             // "run #12 was given twice", and as this happens in the callback it counts as a usage
             // error.
             if (p.compare.run_a == p.compare.run_b) {
                 throw CLI::ValidationError(fmt::format(
                     "Give two different run IDs: run #{} was given twice.", p.compare.run_a));
             }
         },
         "The two test run IDs: A, then B (differences are B - A)")
        ->type_name("RUN_ID")
        ->expected(2)
        ->required();
    c.add_flag("--json", p.compare.json, "Print the comparison as JSON");
    c.add_flag("--all", p.compare.all, "List every changed question, not only the first 20");
}

void rejudge_options(CLI::App& c, Parsed& p) {
    run::RejudgeRequest& request = p.rejudge;
    add_run_id(c, "-r,--run", request.source_run_id, "Test run whose answers are graded again")
        ->required();
    c.add_option("--judge-model", request.judge_model, "Model for judging responses");
    c.add_option("-j,--judge-backend", request.judge_backend,
                 "Backend for judge (e.g., lmstudio, openrouter). If not set, uses config "
                 "default or auto-detects.");
    add_bounded_number(c, "--concurrency", request.concurrency,
                       "Answers being judged at once (1 to 64)", config::CONCURRENCY_RANGE);
    add_bounded_number(c, "--retries", request.retries,
                       "Try a judge call that failed for a passing reason (rate limit, overloaded "
                       "service, time-out, dropped connection) again up to this many times (0 to "
                       "10), waiting longer each time",
                       config::RETRIES_RANGE);
    add_bounded_number(c, "--max-consecutive-errors", request.max_consecutive_errors,
                       "Stop after this many failed judgements in a row (0 to 1000; 0 never "
                       "stops)",
                       config::MAX_CONSECUTIVE_ERRORS_RANGE);
    c.add_flag("--resume", request.resume,
               "Continue the latest unfinished re-judging of the run by the same judge");
}

void continue_options(CLI::App& c, Parsed& p) {
    ContinueOptions& options = p.continue_options;
    c.add_option_function<std::string>(
         "run",
         [&options](const std::string& id) {
             try {
                 options.run = read_run_id("RUN_ID", id);
             } catch (const std::invalid_argument& error) {
                 throw CLI::ValidationError(error.what());
             }
         },
         "The test run (or re-judging) to continue, by its number")
        ->type_name("RUN_ID")
        ->required();
    add_bounded_number(c, "--concurrency", options.concurrency,
                       "Questions in flight at once (1 to 64)", config::CONCURRENCY_RANGE);
    add_bounded_number(c, "--retries", options.retries,
                       "Try a call that failed for a passing reason (rate limit, overloaded "
                       "service, time-out, dropped connection) again up to this many times (0 to "
                       "10), waiting longer each time",
                       config::RETRIES_RANGE);
    add_bounded_number(c, "--max-consecutive-errors", options.max_consecutive_errors,
                       "Stop after this many failed questions in a row (0 to 1000; 0 never "
                       "stops)",
                       config::MAX_CONSECUTIVE_ERRORS_RANGE);
    c.add_flag("--retry-errors", options.retry_errors,
               "Also ask again the run's questions whose answer or judgement failed, replacing "
               "those answers (a re-judging's failed judgements, without calling the model)");
}

void update_options(CLI::App& c, Parsed& p) {
    // Short names belong to their own sub-command, so -c can mean --check here and --compare in
    // report without a clash.
    c.add_flag("-c,--check", p.update.check, "Only check for updates, don't install");
    c.add_flag("-f,--force", p.update.force, "Force update even if already on latest version");
    c.add_flag("-y,--yes", p.update.yes, "Install without asking (for scripts)");
}

// Declared ahead because the table refers to it while its definition stands below the table.
int show_help();

// Shared by the bare program and `menu`. Both rows turn off the notice that main would give, so
// the check is made here and its result handed to the menu.
int menu_after_notice(Parsed& p) {
    if (p.no_update_check) {
        return menu::run_menu();
    }
    return menu::run_menu(check_for_updates_before_menu());
}

// Every command, in the order the parser declares them (its own help lists
// them so), which is the order of the command catalogue.
const Command COMMANDS[] = {
    {"", nullptr, menu_after_notice, false, false},
    {"config", config_options, [](Parsed& p) { return config_command(p.config); }, true},
    {"versions", versions_options,
     [](Parsed& p) { return versions_command(p.include_drafts, p.versions_json); }, true},
    {"test", test_options, [](Parsed& p) { return test_command(p.test); }, true},
    {"results", results_options, [](Parsed& p) { return results_command(p.results); }, true},
    {"export", export_options, [](Parsed& p) { return export_command(p.export_options); }, true},
    {"upload", upload_options, [](Parsed& p) { return upload_command(p.upload_run); }, true},
    {"view", view_options, [](Parsed& p) { return view_command(p.view); }, true},
    {"reset-db", reset_db_options, [](Parsed& p) { return reset_db_command(p.reset_force); }, true},
    {"report", report_options, [](Parsed& p) { return report_command(p.report); }, true},
    {"compare", compare_options, [](Parsed& p) { return compare_command(p.compare); }, true},
    {"rejudge", rejudge_options, [](Parsed& p) { return rejudge_command(p.rejudge); }, true},
    {"continue", continue_options, [](Parsed& p) { return continue_command(p.continue_options); },
     true},
    {"update", update_options, [](Parsed& p) { return update_command(p.update); }, false},
    {"help", no_options, [](Parsed&) { return show_help(); }, true},
    {"menu", no_options, menu_after_notice, false, false},
};

// Builds its list from the command catalogue and not from the table above, so a command appears
// here through its catalogue row. Border and heading are off, which leaves two plain columns.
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
    for (const present::CommandInfo* command : present::help_listing()) {
        std::string name(util::PROGRAM_NAME);
        // The bare program's entry has no name and shows as the program name alone; an entry named
        // `test` shows as the program name, a space and `test`.
        if (!command->name.empty()) {
            name += " " + std::string(command->name);
        }
        table.add_row({name, std::string(command->description)});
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
    // Starts at 1 to pass over the program name and stops at the first word that is neither a
    // version flag nor --no-update-check. `--no-update-check -v` gives true; `test -v` gives false
    // at `test`, which leaves the -v to the parser.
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

// Turns a CLI11 app into plain lists of words for unknown_word_message. CLI11 keeps names without
// their dashes, so these are put back to match what the user types. A positional such as compare's
// `runs` has neither kind of name and yields an entry with an empty name list.
CommandWords words_of(const CLI::App& app, std::string name) {
    CommandWords words;
    words.name = std::move(name);
    for (const CLI::Option* option : app.get_options()) {
        OptionWords each;
        for (const std::string& long_name : option->get_lnames()) {
            each.names.push_back("--" + long_name);
        }
        for (const std::string& short_name : option->get_snames()) {
            each.names.push_back("-" + short_name);
        }
        // A flag such as --json takes no items, so its maximum is 0 and this is false; --limit
        // takes one and gives true.
        each.takes_value = option->get_items_expected_max() > 0;
        words.options.push_back(std::move(each));
    }
    return words;
}

// A usage error in one red line on standard error: the unknown word with
// the closest known one, a value that is no whole number, or the parser's
// own message.
void print_usage_error(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    std::vector<CommandWords> commands;
    for (const Command& command : COMMANDS) {
        if (!command.name.empty()) {
            // get_subcommand throws for a name it does not know, so main must have registered
            // every named row before this runs.
            commands.push_back(words_of(*app.get_subcommand(std::string(command.name)),
                                        std::string(command.name)));
        }
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string message = error.what();
    if (auto unknown = unknown_word_message(args, words_of(app, ""), commands)) {
        message = *unknown;
    } else if (error.get_name() != "ValidationError") {
        // ValidationError messages, which the option callbacks throw, already say what is wrong
        // with the value; the other parser messages get a pointer to the help appended.
        message += ". Run 'olb-runner --help' for the commands and their options.";
    }
    // Escaped because the message can repeat the user's words, and a square bracket in them could
    // otherwise be read as markup.
    term::Console::err().print("[red]" + term::escape(message) + "[/]");
}

// A write to standard output that failed: one red line, unless the reader
// went away (a closed pipe, as with `| head`: no one is left to tell).
int output_failed(const util::StandardOutputError& error) {
    if (!error.closed_pipe()) {
        term::Console::err().print("[red]Error: " + term::escape(error.what()) + "[/]");
    }
    return 1;
}

// The status once everything is written: 1 when standard output failed.
int checked_output(int status) {
    // Used on the paths that return before main's handlers for a running command apply, the
    // version text and the help, so both exceptions have to be dealt with here.
    try {
        util::check_standard_output();
        return status;
    } catch (const util::StandardOutputError& error) {
        return output_failed(error);
    } catch (const util::Interrupted&) {
        return 1;
    }
}

// The command the arguments named, or the bare program's.
const Command& chosen_command(const CLI::App& app) {
    for (const Command& command : COMMANDS) {
        if (!command.name.empty() && app.got_subcommand(std::string(command.name))) {
            return command;
        }
    }
    // The bare program's row must therefore stay first in the table.
    return COMMANDS[0];
}

}  // namespace

// The empty name of the bare program is included. The views point at string literals in the table
// and stay valid for the whole run of the program.
std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const Command& command : COMMANDS) {
        names.push_back(command.name);
    }
    return names;
}

int main(int argc, char** argv) {
    if (wants_version(argc, argv)) {
        std::cout << util::PROGRAM_NAME << ' ' << util::PROGRAM_VERSION << '\n';
        return checked_output(0);
    }
    util::install_interrupt_handler();

    CLI::App app{"Run Orlenta Benchmark tests against AI models.", std::string(util::PROGRAM_NAME)};
    app.require_subcommand(0, 1);
    // Must outlive `app.parse`: the callbacks registered below hold references into it.
    Parsed p;
    bool version = false;  // handled before parsing; declared for the help listing
    app.add_flag("-v,--version", version, "Show version");
    // Stored as soon as it is read: the notice runs before parsing ends.
    app.add_flag("--no-update-check", p.no_update_check, "Skip automatic update check")
        ->group("")
        ->trigger_on_parse();

    for (const Command& command : COMMANDS) {
        if (command.name.empty()) {
            continue;
        }
        CLI::App* sub = app.add_subcommand(std::string(command.name));
        command.declare(*sub, p);
        // The update notice comes before a sub-command reads its own
        // options, so even a usage error of the sub-command follows it.
        if (command.update_notice) {
            // Runs when the parser enters the sub-command; the count of remaining words it
            // receives is not needed. Even `results --help` therefore makes the update check
            // before the help appears.
            sub->preparse_callback([&p](std::size_t) {
                // Read at call time, not when the lambda is made: during registration the flag is
                // not yet parsed, and it is set as the parser passes --no-update-check before the
                // command name.
                if (!p.no_update_check) {
                    check_for_updates_notification();
                }
            });
        }
    }

    try {
        // Help requests leave the parse as exceptions too, and in CLI11 they derive from
        // ParseError, so their clauses must come before the general one or `--help` would be
        // reported as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // `exit` prints the help and returns 0 for these; checked_output turns that into 1 if the
        // text could not be written.
        return checked_output(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return checked_output(app.exit(e));
    } catch (const CLI::ParseError& e) {
        print_usage_error(app, e, argc, argv);
        return USAGE_ERROR;
    }
    const Command& command = chosen_command(app);
    try {
        const int status = command.run(p);
        // Inside the try, so a failed write replaces the command's status, even a 0, with the one
        // from output_failed.
        if (command.checks_output) {
            util::check_standard_output();
        }
        return status;
    } catch (const util::Interrupted&) {
        auto& err = term::Console::err();
        err.print();
        err.print("[yellow]Aborted.[/]");
        return 1;
    } catch (const util::StandardOutputError& error) {
        return output_failed(error);
    } catch (const std::exception& e) {
        // Last, so that an interruption or a failed write keeps its own treatment above. Errors
        // such as reset-db's refusal while a run is being written end here.
        term::Console::err().print("[red]Error: " + term::escape(e.what()) + "[/]");
        return 1;
    }
}

}  // namespace olb::app
