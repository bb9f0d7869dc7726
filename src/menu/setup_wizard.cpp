// The setup wizard: the Platform API key, the default backend, that
// backend's key or server address and the judge model, one screen each.
//
// The answers collect in one configuration loaded after the welcome screen.
// It is written at two points only: when step 3 stores a backend key or a
// server address (which writes steps 1 and 2 as well), and at the end of
// step 4. Leaving the wizard before the first of them leaves the file as it
// was.
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "config/backend_catalogue.h"
#include "config/config.h"
#include "config/paths.h"
#include "menu/screens.h"
#include "present/judge_model_question.h"
#include "term/panel.h"
#include "term/table.h"
#include "term/text.h"
#include "util/endpoints.h"

namespace olb::menu {
namespace {

using term::escape;

// Step 4: an answer it does not list stands for the fallback judge.
constexpr present::JudgeModelQuestion JUDGE_MODEL_QUESTION = {
    .other_number = present::JudgeAnswer::Fallback,
    .not_a_number = present::JudgeAnswer::Fallback,
};

// The row number (from 1) of a backend key, or nothing for any other name.
std::optional<int> backend_row(std::string_view key) {
    // The row is the position in the catalogue plus one, the same numbering backend_step prints,
    // so the third entry gives 3. Reordering the catalogue moves the table and the offered default
    // together.
    for (std::size_t i = 0; i < config::BACKENDS.size(); ++i) {
        if (config::BACKENDS[i].name == key) {
            return static_cast<int>(i) + 1;
        }
    }
    return std::nullopt;
}

// The page where a cloud service's users create API keys ("" when unknown).
std::string_view keys_page(std::string_view backend) {
    const config::BackendInfo* info = config::find_backend_info(backend);
    // An unknown backend and one without a page look the same to the caller: cloud_key_step tests
    // for an empty result and then leaves the link out of its panel.
    return info != nullptr ? info->key_page : std::string_view();
}

// Every screen of the wizard starts on a clear screen under the header.
void begin_screen(Io& io, std::string_view title = {}) {
    clear_screen(io);
    print_header(io);
    // The welcome and final screens pass no title and go straight to their panel; the four steps
    // name themselves here.
    if (!title.empty()) {
        io.console.print("[bold cyan]" + escape(title) + "[/]");
        io.console.print();
    }
}

void print_panel(Io& io, std::string body, std::string border, term::BoxStyle box) {
    term::Panel panel;
    panel.body = std::move(body);
    panel.border_style = std::move(border);
    panel.box = box;
    term::print(io.console, panel);
    io.console.print();
}

// Welcome screen; true when the user wants to go on.
bool welcome(Io& io) {
    begin_screen(io);
    print_panel(io,
                "[bold]Welcome to the OLB Runner Setup Wizard![/]\n"
                "\n"
                "This wizard will help you configure everything needed to run\n"
                "the Orlenta Benchmark against AI models.\n"
                "\n"
                "[dim]You can always change these settings later from the main menu.[/]",
                "green", term::BoxStyle::Double);
    // Enter means yes. On a no, setup_wizard returns before the configuration is even loaded, so
    // nothing can have changed.
    return io.prompt.confirm("Ready to begin setup?", true);
}

// Changes the configuration in memory only. Nothing here writes the file, so leaving during this
// step or the next loses the answer.
void platform_key_step(Io& io, config::Config& config) {
    begin_screen(io, "Step 1 of 4: Platform API Key");
    print_panel(io,
                "The Platform API key connects you to the OLB benchmark question bank\n"
                "and enables result submission.\n"
                "\n"
                "[bold]Get your API key from:[/]\n" +
                    escape(util::PLATFORM_DASHBOARD_URL),
                "blue", term::BoxStyle::Rounded);
    const std::string answer = io.prompt.ask_secret("Enter your Platform API key");
    // An empty answer keeps the key that was loaded from the file; this step cannot remove one.
    if (!answer.empty()) {
        config.platform.api_key = answer;
    }
    // Tests the configuration and not the answer, so pressing Enter over a stored key counts as
    // configured, and the skipped message appears only when there is no key from either source.
    if (is_set(config.platform.api_key)) {
        io.console.print("[green]✓ Platform API key saved[/]");
    } else {
        io.console.print("[yellow]⚠ Skipped - you can add this later[/]");
    }
    io.console.print();
    pause(io);
}

void backend_step(Io& io, config::Config& config) {
    begin_screen(io, "Step 2 of 4: Select AI Backend");
    // Empty when the configured name is not in the catalogue. Then no row is marked as current and
    // the question below has no default.
    const std::optional<int> current = backend_row(config.defaults.backend);

    term::Table table;
    table.add_column({.header = "#", .style = "bold green", .width = 3});
    table.add_column({.header = "Backend", .style = "cyan"});
    table.add_column({.header = "Description"});
    const auto& backends = config::BACKENDS;
    for (std::size_t i = 0; i < backends.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        std::string description(backends[i].description);
        // Comparing an empty optional with a number is false, so no separate test is needed for a
        // missing current row. The marker is markup, which is why the description is passed to the
        // table unescaped.
        if (current == row) {
            description += " [dim]← current[/]";
        }
        table.add_row({std::to_string(row), std::string(backends[i].display_name), description});
    }
    term::print(io.console, table);
    io.console.print();

    // A hand-edited default that is none of the five has no row to offer:
    // then Enter, like any answer outside 1-5, keeps it.
    std::optional<std::string> default_answer;
    if (current) {
        default_answer = std::to_string(*current);
    }
    const std::optional<long long> number =
        term::parse_whole_number(io.prompt.ask("Select backend", default_answer));
    // The range is checked on the signed number before it becomes an index: 0 would otherwise wrap
    // to a huge position. An answer of 2 picks backends[1]. What is stored is the catalogue key,
    // not the display name, because later steps look the backend up by that key.
    if (number && *number >= 1 && *number <= static_cast<long long>(backends.size())) {
        config.defaults.backend = backends[static_cast<std::size_t>(*number - 1)].name;
    }
    io.console.print("[green]✓ Selected " + escape(config.defaults.backend) + "[/]");
    io.console.print();
    pause(io);
}

// Settles on a key in this order: the one typed, then the one already stored, then none. Only the
// last case leaves without storing anything.
void cloud_key_step(Io& io, config::Config& config, const std::string& backend) {
    const std::string name = escape(capitalized(backend));
    std::string body = "[bold]" + name + " requires an API key.[/]";
    if (std::string_view page = keys_page(backend); !page.empty()) {
        body += "\n\nGet your API key from:\n" + escape(page);
    }
    print_panel(io, body, "blue", term::BoxStyle::Rounded);

    std::string key = io.prompt.ask_secret("Enter your " + name + " API key");
    if (key.empty()) {
        // Enter keeps a stored key.
        const std::optional<std::string> stored = config.get_backend_config(backend).api_key;
        // The value is read only after key_configured accepts it, so a backend with no stored key
        // never reaches the dereference.
        if (config::key_configured(stored)) {
            key = *stored;
        }
    }
    // Still empty means nothing was typed and nothing was stored. Returning here also skips the
    // write to the file, so the answers of steps 1 and 2 stay in memory until judge_step saves
    // them.
    if (key.empty()) {
        io.console.print("[yellow]⚠ Skipped - you'll need to add this before running tests[/]");
        return;
    }
    // The two fields are the key and the server address; a cloud service is given only the key.
    // This call writes the file even when the key is the old one kept with Enter.
    config.set_backend_config(backend, config::BackendConfig{key, std::nullopt});
    io.console.print("[green]✓ " + name + " API key saved[/]");
}

void local_server_step(Io& io, config::Config& config, const std::string& backend) {
    // Everything other than lmstudio gets the Ollama instructions, so a further local backend
    // would need a branch of its own here.
    const bool lmstudio = backend == "lmstudio";
    if (lmstudio) {
        print_panel(io,
                    "[bold]LM Studio Setup[/]\n"
                    "\n"
                    "1. Download LM Studio from " +
                        escape(util::LMSTUDIO_WEBSITE_URL) +
                        "\n"
                        "2. Load a model in LM Studio\n"
                        "3. Start the local server (default port: 1234)\n"
                        "\n"
                        "[dim]Make sure LM Studio server is running before tests.[/]",
                    "blue", term::BoxStyle::Rounded);
    } else {
        print_panel(io,
                    "[bold]Ollama Setup[/]\n"
                    "\n"
                    "1. Install Ollama from " +
                        escape(util::OLLAMA_WEBSITE_URL) +
                        "\n"
                        "2. Pull a model: ollama pull llama3.2\n"
                        "3. Ollama runs automatically on port 11434\n"
                        "\n"
                        "[dim]Make sure Ollama is running before tests.[/]",
                    "blue", term::BoxStyle::Rounded);
    }
    // The lookup result is used without a null test, so every name is_local_backend accepts must
    // have a catalogue entry.
    const std::string label(config::find_backend_info(backend)->display_name);
    // The address in use is offered as the default, so Enter keeps it. The answer is stored as
    // given; this step does not try to connect to it.
    const std::string url = io.prompt.ask(label + " server URL", backend_url(config, backend));
    // The reverse of the cloud case: an address and no key. This also writes the answers of steps
    // 1 and 2 to the file.
    config.set_backend_config(backend, config::BackendConfig{std::nullopt, url});
    io.console.print("[green]✓ " + label + " URL saved: " + escape(url) + "[/]");
}

void backend_setup_step(Io& io, config::Config& config) {
    begin_screen(io, "Step 3 of 4: Configure Backend");
    // A copy, so the name handed to the helpers stays the same whatever they change in the
    // configuration. It is the choice made in step 2, which must therefore run first.
    const std::string backend = config.defaults.backend;
    if (is_local_backend(backend)) {
        local_server_step(io, config, backend);
    } else {
        cloud_key_step(io, config, backend);
    }
    io.console.print();
    pause(io);
}

void judge_step(Io& io, config::Config& config) {
    begin_screen(io, "Step 4 of 4: Select Judge Model");
    print_panel(io,
                "The judge model evaluates AI responses for accuracy and faithfulness.\n"
                "\n"
                "[bold]Standard Judge:[/] openai/gpt-oss-20b ensures consistent scoring across "
                "all tests.\n"
                "\n"
                "[dim]The judge will use your configured backend (local or cloud).[/]",
                "blue", term::BoxStyle::Rounded);
    present::ask_judge_model(io.console, io.prompt, config, JUDGE_MODEL_QUESTION);
    // The one write that does not depend on the earlier answers. After a skipped backend key in
    // step 3, it is what puts the platform key and the chosen backend on disk.
    config.save();
    io.console.print();
}

// Only reads the configuration. It must follow judge_step, because the panel tells the user that
// the settings have been saved.
void final_screen(Io& io, const config::Config& config) {
    begin_screen(io);
    // The backend, the judge model and the path are escaped before they are inserted, since the
    // finished text is read as markup and a bracket in one of them would upset the panel.
    print_panel(io,
                fmt::format("[bold green]✓ Setup Complete![/]\n"
                            "\n"
                            "Platform API: {}\n"
                            "Backend: {}\n"
                            "Judge Model: {}\n"
                            "\n"
                            "Configuration saved to:\n"
                            "{}",
                            is_set(config.platform.api_key) ? "✅ Configured" : "❌ Not set",
                            escape(config.defaults.backend), escape(config.defaults.judge_model),
                            escape(config::get_config_path().string())),
                "green", term::BoxStyle::Double);
    io.console.print("[bold]Next steps:[/]");
    io.console.print("  • Run a benchmark: [cyan]olb-runner test --model gpt-4o[/]");
    io.console.print("  • View results:    [cyan]olb-runner results[/]");
    io.console.print("  • Launch dashboard: [cyan]olb-runner view[/]");
    io.console.print();
    pause(io, "Press Enter to return to main menu");
}

}  // namespace

// One configuration object passes through all the steps by reference, so each sees the answers
// before it. An exception from a prompt, such as Ctrl+C, leaves at once: later steps do not run,
// and what step 3 has already written stays in the file. A finished and a declined wizard both
// return to the menu in the same way.
MenuAction setup_wizard(Io& io) {
    if (!welcome(io)) {
        return MenuAction::BACK;
    }
    config::Config config = config::Config::load();
    platform_key_step(io, config);
    backend_step(io, config);
    backend_setup_step(io, config);
    judge_step(io, config);
    final_screen(io, config);
    return MenuAction::BACK;
}

}  // namespace olb::menu
