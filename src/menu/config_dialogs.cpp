// The dialogues of the Utilities menu that change or show one setting at a
// time: the Platform API key, a backend, the judge, the whole configuration,
// the run settings, and the two resets (settings, results database). Each loads the
// configuration afresh and saves it itself when it changes something.
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "config/backend_catalogue.h"
#include "config/config.h"
#include "config/paths.h"
#include "config/run_setting_text.h"
#include "menu/screens.h"
#include "present/judge_model_question.h"
#include "present/reset_warning.h"
#include "present/run_setting_rows.h"
#include "store/database_files.h"
#include "store/run_lock.h"
#include "term/panel.h"
#include "term/table.h"
#include "term/text.h"
#include "util/endpoints.h"

namespace olb::menu {
namespace {

using term::escape;

// How a configured key is shown: always twenty asterisks, whatever its length.
constexpr std::string_view MASKED_KEY = "********************";

// One choice of the judge menu: `key` is compared with the configuration and stored in it, `shown`
// is the text of the row.
struct JudgeBackendRow {
    std::string_view key;
    std::string_view shown;
};

// The order gives the numbers the user types. choose_judge_backend takes the first row as clearing
// the setting, so auto-detect has to stay in front.
constexpr std::array<JudgeBackendRow, 6> JUDGE_BACKENDS = {{
    {"auto-detect", "auto-detect (use same as test backend, or openrouter if test is local)"},
    {"lmstudio", "lmstudio (local)"},
    {"ollama", "ollama (local)"},
    {"openrouter", "openrouter"},
    {"openai", "openai"},
    {"anthropic", "anthropic"},
}};

// The zero-based row for a typed row number from 1 to `count`; nothing otherwise.
std::optional<std::size_t> row_index(const std::optional<long long>& number, std::size_t count) {
    // Both bounds are tested before the conversion to an unsigned index, where a typed 0 would
    // become the largest size_t. With `count` 6, 1 gives row 0, 6 gives row 5 and 7 gives nothing.
    if (number && *number >= 1 && *number <= static_cast<long long>(count)) {
        return static_cast<std::size_t>(*number - 1);
    }
    return std::nullopt;
}

// A table without a header row: the "#" column and one more in cyan.
term::Table numbered_table(std::string_view second_column) {
    term::Table table;
    table.show_header = false;
    table.add_column({.header = "#", .style = "bold green", .width = 3});
    table.add_column({.header = std::string(second_column), .style = "cyan"});
    return table;
}

// The empty line and the pause prompt every dialogue ends with.
void finish(Io& io) {
    io.console.print();
    pause(io);
}

// Builds the status cell of one row in configure_backend: the address for a local backend, whether
// a key is set for a cloud one. The result is markup, so the stored address is escaped.
std::string backend_status(const config::Config& config, std::string_view backend) {
    // A backend without an entry gives an empty one, so it needs no case of its own and ends as
    // "default URL" or "not configured".
    const config::BackendConfig entry = config.get_backend_config(std::string(backend));
    if (is_local_backend(backend)) {
        return "[dim]" + (is_set(entry.base_url) ? escape(*entry.base_url) : "default URL") + "[/]";
    }
    return config::key_configured(entry.api_key) ? "[green]API key set[/]"
                                                 : "[dim]not configured[/]";
}

// Step 1 of configure_judge: other numbers keep the judge model, an answer
// that is no number changes nothing and says so.
constexpr present::JudgeModelQuestion JUDGE_MODEL_QUESTION = {
    .heading = "Judge Model Configuration",
    .mark_current = true,
};

// Step 2 of configure_judge; changes the judge backend in `config`.
void choose_judge_backend(Io& io, config::Config& config) {
    io.console.print();
    io.console.print("[bold]Judge Backend Configuration[/]");
    io.console.print(
        "[dim]You can run the judge locally (lmstudio/ollama) to save tokens, while testing "
        "models on Open Router.[/]");
    io.console.print();

    // Without a stored judge backend this equals the key of the first row, which then gets the
    // mark. A stored name that is not in the table marks no row.
    const std::string current =
        is_set(config.defaults.judge_backend) ? *config.defaults.judge_backend : "auto-detect";
    term::Table table = numbered_table("Backend");
    for (std::size_t i = 0; i < JUDGE_BACKENDS.size(); ++i) {
        std::string shown(JUDGE_BACKENDS[i].shown);
        if (JUDGE_BACKENDS[i].key == current) {
            shown += " ← current";
        }
        table.add_row({std::to_string(i + 1), shown});
    }
    term::print(io.console, table);
    io.console.print();

    const std::optional<std::size_t> row =
        row_index(term::parse_whole_number(io.prompt.ask("Select judge backend (number)", "1")),
                  JUDGE_BACKENDS.size());
    // The question is not repeated: the judge backend stays as it was, and configure_judge goes on
    // to save.
    if (!row) {
        io.console.print("[yellow]No changes made to judge backend[/]");
        return;
    }
    const std::string key(JUDGE_BACKENDS[*row].key);
    // Auto-detect is kept as an absent value, not as a name, which is what the lookup of `current`
    // above relies on.
    if (*row == 0) {
        config.defaults.judge_backend.reset();
    } else {
        config.defaults.judge_backend = key;
    }
    io.console.print("[green]✓ Judge backend set to: " + key + "[/]");
}

// Asks for one run setting, with its value in force as the default, until
// the answer is a whole number in its bounds (each refusal in one red line,
// as the command line words it).
int ask_run_setting(Io& io, const std::string& question, const config::RunSettingRange& range,
                    int current) {
    while (true) {
        const std::string answer = io.prompt.ask(question, std::to_string(current));
        // Blanks around the number are no part of it.
        const std::size_t first = answer.find_first_not_of(" \t");
        // An answer of blanks alone becomes the empty text, which read_run_setting refuses.
        // Otherwise the view runs from the first to the last non-blank: " 12 " gives first 1, last
        // 2 and a length of 2. It points into `answer`, which lives until this pass of the loop
        // ends.
        const std::string_view typed = first == std::string::npos
                                           ? std::string_view()
                                           : std::string_view(answer).substr(
                                                 first, answer.find_last_not_of(" \t") - first + 1);
        try {
            return config::read_run_setting(range, typed);
        } catch (const std::invalid_argument& error) {
            // The message quotes what was typed, so it is escaped to keep brackets in it from
            // being read as markup. Other exceptions are not caught and leave the dialogue.
            io.console.print("[red]" + escape(error.what()) + "[/]");
        }
    }
}

}  // namespace

void configure_platform_key(Io& io) {
    io.console.print();
    config::Config config = config::Config::load();
    io.console.print("[dim]Get your API key from: " + escape(util::PLATFORM_DASHBOARD_URL) + "[/]");
    io.console.print();
    // Enter (an empty answer) keeps a stored key.
    const std::string key = io.prompt.ask_secret("Platform API key");
    if (key.empty()) {
        io.console.print("[yellow]No changes made[/]");
    } else {
        config.platform.api_key = key;
        config.save();
        io.console.print("[green]✓ Platform API key saved[/]");
    }
    finish(io);
}

// Works in two steps that save separately: set_backend_config writes the file as soon as an
// address or key is given, and the default backend is written after its own question. Declining
// the second step keeps the first.
void configure_backend(Io& io) {
    io.console.print();
    config::Config config = config::Config::load();

    term::Table table;
    table.show_header = false;
    table.add_column({.header = "#", .style = "bold green", .width = 3});
    table.add_column({.header = "Backend", .style = "cyan"});
    table.add_column({.header = "Status"});
    // The numbers shown are positions in this table, and the answer indexes the same table below,
    // so both have to use it in the same order.
    const auto& backends = config::BACKENDS;
    for (std::size_t i = 0; i < backends.size(); ++i) {
        std::string name(backends[i].name);
        if (backends[i].name == config.defaults.backend) {
            name += " ← default";
        }
        table.add_row({std::to_string(i + 1), name, backend_status(config, backends[i].name)});
    }
    term::print(io.console, table);
    io.console.print();

    const std::optional<std::size_t> row =
        row_index(term::parse_whole_number(io.prompt.ask("Select backend to configure", "1")),
                  backends.size());
    if (!row) {
        return;
    }
    const std::string backend(backends[*row].name);
    const std::string name = capitalized(backend);
    io.console.print();
    if (is_local_backend(backend)) {
        const std::string url = io.prompt.ask(name + " server URL", backend_url(config, backend));
        // The entry is replaced as a whole, so a local backend ends up with an address and no key,
        // and a cloud backend below with a key and no address.
        config.set_backend_config(backend, config::BackendConfig{std::nullopt, url});
        io.console.print("[green]✓ " + name + " URL saved[/]");
    } else {
        // Enter (an empty answer) keeps a stored key.
        const std::string key = io.prompt.ask_secret(name + " API key");
        if (!key.empty()) {
            config.set_backend_config(backend, config::BackendConfig{key, std::nullopt});
            io.console.print("[green]✓ " + name + " API key saved[/]");
        }
    }

    // Asked also when the key was left as it is, so the dialogue can serve just to change the
    // default.
    if (io.prompt.confirm("Set " + backend + " as default backend?", true)) {
        config.defaults.backend = backend;
        config.save();
        io.console.print("[green]✓ Default backend set to " + backend + "[/]");
    }
    finish(io);
}

// Both questions get the same Config, and the one save after them writes it even when no answer
// changed anything.
void configure_judge(Io& io) {
    io.console.print();
    config::Config config = config::Config::load();
    present::ask_judge_model(io.console, io.prompt, config, JUDGE_MODEL_QUESTION);
    choose_judge_backend(io, config);
    config.save();
    finish(io);
}

// Collects the whole panel as one markup string before printing it. Text taken from the
// configuration goes through `escape`, as a bracket in an address or a name could otherwise be
// read as a tag.
void view_config(Io& io) {
    io.console.print();
    const config::Config config = config::Config::load();
    // The warnings come before the panel because a setting that was ignored appears there with its
    // default, or is left out as one.
    present::print_config_warnings(io.console, config);

    std::string body =
        "[bold]Configuration File:[/] " + escape(config::get_config_path().string()) + "\n";
    body += "\n[bold]Platform[/]\n";
    body += "  API URL: " + escape(config.platform.url) + "\n";
    body += "  API Key: " +
            (is_set(config.platform.api_key) ? std::string(MASKED_KEY) : "[dim]not set[/]") + "\n";
    body += "\n[bold]Defaults[/]\n";
    body += "  Backend: " + escape(config.defaults.backend) + "\n";
    body += "  Judge Model: " + escape(config.defaults.judge_model) + "\n";
    body += "  Judge Backend: " +
            (is_set(config.defaults.judge_backend) ? escape(*config.defaults.judge_backend)
                                                   : "auto-detect") +
            "\n";
    for (const present::RunSettingRow& row : present::run_setting_rows(config.defaults)) {
        if (!row.is_default()) {
            body += "  " + std::string(row.label) + ": " + std::to_string(row.value) + "\n";
        }
    }
    // From here each line starts with its line break instead of ending in one, so the panel gets
    // no empty last line.
    body += "\n[bold]Configured Backends[/]";
    if (config.backends.empty()) {
        body += "\n[dim]  None configured[/]";
    }
    for (const auto& [name, entry] : config.backends) {
        std::string state = "configured";
        // A key goes before an address: an entry with both shows "API key set", and one with
        // neither stays "configured". A key of white space alone does not count, so the address is
        // shown if there is one.
        if (config::key_configured(entry.api_key)) {
            state = "API key set";
        } else if (is_set(entry.base_url)) {
            state = escape(*entry.base_url);
        }
        body += "\n  " + escape(name) + ": " + state;
    }

    term::Panel panel;
    panel.body = body;
    panel.border_style = "blue";
    term::print(io.console, panel);
    finish(io);
}

// Asks all three questions before saving, so an exception on the way leaves the file as it was.
void configure_run_settings(Io& io) {
    io.console.print();
    config::Config config = config::Config::load();
    present::print_config_warnings(io.console, config);
    io.console.print("[bold]Run Settings[/]");
    io.console.print(
        "[dim]Every run uses these unless its command gives its own (--concurrency, --retries, "
        "--max-consecutive-errors).[/]");
    io.console.print();
    config::DefaultsConfig& defaults = config.defaults;
    // This has to be a copy: `defaults` refers into `config` and is overwritten by the answers,
    // which are compared with the old values at the end.
    const config::DefaultsConfig before = defaults;
    // The questions spell out the bounds that the ranges hold, so a change to a range needs its
    // text changed too.
    defaults.concurrency = ask_run_setting(io, "Questions in flight at once, 1 to 64",
                                           config::CONCURRENCY_RANGE, defaults.concurrency);
    defaults.retries =
        ask_run_setting(io, "Retries of a call that failed for a passing reason, 0 to 10",
                        config::RETRIES_RANGE, defaults.retries);
    defaults.max_consecutive_errors =
        ask_run_setting(io, "Failed questions in a row that stop a run, 0 to 1000 (0: never)",
                        config::MAX_CONSECUTIVE_ERRORS_RANGE, defaults.max_consecutive_errors);
    if (defaults.concurrency == before.concurrency && defaults.retries == before.retries &&
        defaults.max_consecutive_errors == before.max_consecutive_errors) {
        io.console.print("[yellow]No changes made[/]");
    } else {
        config.save();
        io.console.print("[green]✓ Run settings saved to " +
                         escape(config::get_config_path().string()) + "[/]");
    }
    finish(io);
}

// Deletes the file instead of writing defaults into it, since a missing file loads as the
// defaults. Environment variables that supply keys are not touched.
void reset_config(Io& io) {
    io.console.print();
    if (!io.prompt.confirm("[red]Are you sure you want to reset all settings?[/]", false)) {
        io.console.print("[yellow]Reset cancelled[/]");
        finish(io);
        return;
    }
    std::error_code error;
    // With an error_code, a failed removal is reported there instead of thrown. A file that does
    // not exist is no error, so a second reset also reports success.
    std::filesystem::remove(config::get_config_path(), error);
    if (error) {
        io.console.print("[red]Error resetting configuration: " + escape(error.message()) + "[/]");
    } else {
        io.console.print("[green]✓ Configuration reset to defaults[/]");
    }
    finish(io);
}

namespace {

// Refuses, in one red line, to reset the database while another process
// writes a run into it.
bool refused_while_a_run_writes(Io& io, const std::filesystem::path& path) {
    try {
        // This is a probe: the object is gone when the function returns, so the answer holds for
        // that moment, and reset_database makes its own before it deletes anything.
        const store::DatabaseLocks locks(path);
        return false;
    } catch (const std::runtime_error& busy) {
        io.console.print("[red]" + escape(busy.what()) + "[/]");
        // The pause happens here, so the caller just returns on true.
        finish(io);
        return true;
    }
}

}  // namespace

// Makes the locks twice. The first attempt turns the user away before the question when a run is
// writing; the second comes after the answer, because a run may have started while the question
// was open. Both refusals leave the files alone.
void reset_database(Io& io) {
    io.console.print();
    const std::filesystem::path path = config::get_data_dir() / "results.db";
    if (!std::filesystem::exists(path)) {
        io.console.print("[yellow]No results database found. Nothing to reset.[/]");
        finish(io);
        return;
    }
    if (refused_while_a_run_writes(io, path)) {
        return;
    }

    present::print_reset_warning(io.console, path);

    if (!io.prompt.confirm("[red]Are you sure you want to delete all test data?[/]", false)) {
        io.console.print("[yellow]Reset cancelled.[/]");
        finish(io);
        return;
    }
    // Declared outside the try block so that the locks outlive it and are still held during
    // remove_database. The optional lets their construction wait until the block that catches its
    // failure.
    std::optional<store::DatabaseLocks> locks;
    try {
        // Held while the files are removed, so no run starts writing meanwhile.
        locks.emplace(path);
    } catch (const std::runtime_error& busy) {
        io.console.print("[red]" + escape(busy.what()) + "[/]");
        finish(io);
        return;
    }
    // The write-ahead files go with the database, so that nothing of it is
    // replayed into the next one.
    if (std::error_code error = store::remove_database(path)) {
        // An error_code converts to true when it holds an error, so this first branch is the
        // failure.
        io.console.print("[red]Error deleting database: " + escape(error.message()) + "[/]");
    } else {
        io.console.print("[green]✓ Database deleted successfully.[/]");
        io.console.print();
        io.console.print(
            "[dim]A new database will be created automatically when you run your next test.[/]");
    }
    finish(io);
}

}  // namespace olb::menu
