// The set-up commands: `config` (interactive set-up of keys, the default
// backend and the judge) and `versions` (the platform's benchmark versions).
#include <array>
#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/commands.h"
#include "config/backend_catalogue.h"
#include "config/config.h"
#include "config/paths.h"
#include "platform/documents.h"
#include "platform/platform_client.h"
#include "present/draft_warning.h"
#include "present/judge_model_question.h"
#include "present/run_setting_rows.h"
#include "run/backend_keys.h"
#include "scoring/tiers.h"
#include "term/console.h"
#include "term/prompt.h"
#include "term/status.h"
#include "term/table.h"
#include "term/text.h"
#include "util/endpoints.h"
#include "util/json_write.h"

namespace olb::app {
namespace {

// Loads the configuration, then either edits and saves it or uses it to query the platform.
// config_command has two paths: run settings given as options are merged in and saved at once,
// otherwise a dialogue asks in turn for the platform key, a backend with its key or address, the
// judge model and the judge backend. The dialogue's helpers work on one shared Config object, so
// later steps build on earlier answers. versions_command only reads the configuration: it needs a
// stored platform key, fetches the version list and prints it as JSON or as a table.
struct JudgeBackendChoice {
    const char* shown;
    // The value saved as the judge backend; nullopt leaves it unset, which means auto-detect.
    std::optional<std::string> stored;
};

// The menu shows position + 1 and the answer is turned back into a position, so the order here
// decides what each number means. The first and last entries both store nullopt and so have the
// same effect. The list is built once, on the first call, and the returned reference stays valid
// afterwards.
const std::array<JudgeBackendChoice, 7>& judge_backend_choices() {
    static const std::array<JudgeBackendChoice, 7> choices = {{
        {"auto-detect (use same as test backend, or openrouter if test is local)", std::nullopt},
        {"lmstudio (local)", "lmstudio"},
        {"ollama (local)", "ollama"},
        {"openrouter", "openrouter"},
        {"openai", "openai"},
        {"anthropic", "anthropic"},
        {"none (use auto-detect always)", std::nullopt},
    }};
    return choices;
}

// Returns the name of the chosen catalogue entry: "3" gives backends[2]. Text that is no number,
// or a number outside the list, falls back to the first entry instead of asking again.
std::string choose_backend(term::Console& console, term::Prompt& prompt) {
    const auto& backends = config::BACKENDS;
    console.print();
    console.print("[bold]Configure which backend?[/]");
    for (std::size_t i = 0; i < backends.size(); ++i) {
        console.print(fmt::format("  {}. {}", i + 1, backends[i].name));
    }
    std::optional<long long> number =
        term::parse_whole_number(prompt.ask("Select backend (number)", "1"));
    // The range is checked while the number is still signed; 0 or a negative number cast to size_t
    // first would become a huge index.
    if (number && *number >= 1 && *number <= static_cast<long long>(backends.size())) {
        return std::string(backends[static_cast<std::size_t>(*number - 1)].name);
    }
    return std::string(backends[0].name);
}

// Asks for the backend's key or address and stores it (which saves the file).
void configure_backend(config::Config& config, term::Prompt& prompt, const std::string& backend) {
    config::BackendConfig stored = config.get_backend_config(backend);
    const config::BackendInfo* info = config::find_backend_info(backend);
    // A name the catalogue doesn't know has no info and takes the key path below, as a cloud
    // backend does.
    if (info != nullptr && info->local) {
        std::string url = prompt.ask(std::string(info->display_name) + " base URL",
                                     config::backend_url(config, backend));
        // The whole entry is replaced: a local backend keeps an address and no key, a cloud
        // backend a key and no address.
        config.set_backend_config(backend, config::BackendConfig{std::nullopt, url});
        return;
    }
    std::string key = prompt.ask_secret(run::capitalized_backend_name(backend) + " API key");
    // An empty answer keeps the key already stored. If there is none either, nothing is written
    // and the entry stays as it was.
    if (key.empty() && stored.api_key) {
        key = *stored.api_key;
    }
    if (!key.empty()) {
        config.set_backend_config(backend, config::BackendConfig{key, std::nullopt});
    }
}

// Any number but 1 asks for a model name; an answer that is no number is 1.
constexpr present::JudgeModelQuestion JUDGE_MODEL_QUESTION = {
    .heading = "Which model should judge responses?",
    .as_table = false,
    .custom_choice = "custom",
    .question = "Select judge model (number)",
    .other_number = present::JudgeAnswer::Custom,
    .not_a_number = present::JudgeAnswer::Standard,
    .confirm = false,
};

void choose_judge_backend(config::Config& config, term::Console& console, term::Prompt& prompt) {
    console.print();
    console.print("[bold]Which backend should the judge use?[/]");
    console.print(
        "[dim]You can run the judge locally (lmstudio/ollama) to save tokens, while testing "
        "models on Open Router.[/]");
    console.print();
    const auto& choices = judge_backend_choices();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        console.print(fmt::format("  {}. {}", i + 1, choices[i].shown));
    }
    std::optional<long long> number =
        term::parse_whole_number(prompt.ask("Select judge backend (number)", "1"));
    // Cleared first, so an answer that is no number or is out of range means auto-detect rather
    // than the previous setting. For example, "4" stores "openrouter", while "1", "7" and "9" all
    // leave the field unset.
    config.defaults.judge_backend = std::nullopt;
    if (number && *number >= 1 && *number <= static_cast<long long>(choices.size())) {
        config.defaults.judge_backend = choices[static_cast<std::size_t>(*number - 1)].stored;
    }
}

// "70/20/10": the tiers' weights in whole percent.
std::string tier_split() {
    std::string split;
    for (const scoring::Tier& tier : scoring::TIERS) {
        // The separator goes before each weight except the first, so the text grows as "70",
        // "70/20", "70/20/10" with no slash at the end.
        split += (split.empty() ? "" : "/") + std::to_string(scoring::percent(tier));
    }
    return split;
}

// The marketing version followed by the semantic one in brackets. A missing part becomes empty
// text, so an entry with only semantic version 1.2.0 reads " (1.2.0)".
std::string version_cell(const platform::VersionEntry& entry) {
    return entry.marketing_version.value_or("") + " (" + entry.semantic_version.value_or("") + ")";
}

}  // namespace

int config_command(const ConfigOptions& options) {
    auto& console = term::Console::out();
    auto& prompt = term::Prompt::standard();
    print_header();
    console.print();

    config::Config config = config::Config::load();
    present::print_config_warnings(term::Console::err(), config);

    // Run settings given as options: saved without the dialogue, every
    // other field kept.
    if (options.any()) {
        // An option that wasn't given falls back to the loaded value, so giving only the retries
        // leaves the other two settings unchanged.
        config.defaults.concurrency = options.concurrency.value_or(config.defaults.concurrency);
        config.defaults.retries = options.retries.value_or(config.defaults.retries);
        config.defaults.max_consecutive_errors =
            options.max_consecutive_errors.value_or(config.defaults.max_consecutive_errors);
        config.save();
        // The path is escaped because the console reads square brackets as markup, and a directory
        // name may contain them.
        console.print("[green]✓ Run settings saved to " +
                      term::escape(config::get_config_path().string()) + "[/]");
        return 0;
    }

    console.print("[bold]Configure Platform API access:[/]");
    console.print("[dim]Get your API key from " + term::escape(util::PLATFORM_DASHBOARD_URL) +
                  "[/]");
    std::string platform_key = prompt.ask_secret("Platform API key");
    // An empty answer keeps the stored platform key, so the set-up can be repeated without typing
    // it again.
    if (!platform_key.empty()) {
        config.platform.api_key = platform_key;
    }

    std::string backend = choose_backend(console, prompt);
    configure_backend(config, prompt, backend);
    // The backend becomes the default even when no key was entered for it.
    config.defaults.backend = backend;

    console.print();
    present::ask_judge_model(console, prompt, config, JUDGE_MODEL_QUESTION);
    choose_judge_backend(config, console, prompt);

    // Needed even if configure_backend has stored something: the default backend and the judge
    // backend are set after it.
    config.save();
    console.print();
    console.print("[green]✓ Configuration saved to " +
                  term::escape(config::get_config_path().string()) + "[/]");
    return 0;
}

int versions_command(bool include_drafts, bool json) {
    auto& console = term::Console::out();
    print_header_block(json);

    config::Config config = config::Config::load();
    if (!config.platform.api_key || config.platform.api_key->empty()) {
        print_error("Error: Platform API key not configured.");
        term::Console::err().print("Run 'olb-runner config' to set up your API key.");
        return 1;
    }

    // Declared outside the try block because the output code below uses it. The ordered type keeps
    // the keys in the order they were inserted, which the JSON output then shows.
    nlohmann::ordered_json list;
    try {
        auto client = platform::PlatformAPIClient::from_config(config);
        // The status lives only inside the try block, so it is destroyed before the results are
        // printed, and on an exception before a handler prints its error. It goes to standard
        // error, which keeps it out of the JSON on standard output.
        term::Status status(term::Console::err(), "Fetching versions from Platform API...");
        list = client.list_versions(include_drafts);
    } catch (const platform::PlatformAPIError& error) {
        // Handlers are tried in order, so this one stands before the general one; only this type
        // offers no_answer().
        print_error(std::string("Error connecting to Platform API: ") + error.what());
        // No answer at all (no connection, a time-out): say where it was sent.
        if (error.no_answer()) {
            print_error("Could not reach the Platform API at " + config.platform.url +
                        ": check your network, or the platform.url setting in config.json.");
        }
        return 1;
    } catch (const std::exception& error) {
        print_error(std::string("Error connecting to Platform API: ") + error.what());
        return 1;
    }
    if (json) {
        // Printed from the fetched list itself, not from the entries read for the table, so the
        // output isn't limited to the table's columns.
        print_document(util::to_display_json(list));
        return 0;
    }

    console.print("[green]✓ Connected to Platform API[/]");
    console.print();

    term::Table table;
    table.title = include_drafts ? "Available Benchmark Versions (including drafts)"
                                 : "Available Benchmark Versions";
    table.add_column({.header = "Version", .style = "cyan"});
    table.add_column({.header = "Status", .style = "green"});
    table.add_column({.header = "Questions", .align = term::Align::Right});
    table.add_column({.header = "Released", .style = "dim"});
    for (const platform::VersionEntry& entry : platform::read_versions(list)) {
        // Text from the platform is escaped so that brackets in it aren't taken as markup. Missing
        // fields still give a row: an absent question count shows as 0.
        table.add_row({term::escape(version_cell(entry)),
                       term::escape(platform::status_label(entry.status.value_or(""))),
                       std::to_string(entry.question_count.value_or(0)),
                       term::escape(platform::release_day(entry.release_date))});
    }
    term::print(console, table);

    console.print();
    if (include_drafts) {
        console.print(present::DRAFT_VERSIONS_WARNING);
        console.print();
    }
    console.print("[dim]Question distribution follows " + tier_split() + " tier weighting:[/]");
    for (const scoring::Tier& tier : scoring::TIERS) {
        console.print(fmt::format("  • Tier {} ({}): {} of questions", tier.number, tier.focus,
                                  scoring::weight_percent(tier)));
    }
    console.print();
    console.print("[dim]Use --benchmark-version to select a specific version.[/]");
    // Left out when drafts are already listed, as the hint would then be pointless.
    if (!include_drafts) {
        console.print("[dim]Use --include-drafts to see draft versions for testing.[/]");
    }
    return 0;
}

}  // namespace olb::app
