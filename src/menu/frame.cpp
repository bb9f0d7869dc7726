/*
 * Draws the parts that menu screens share and turns a typed answer into an opened screen. A menu
 * clears the screen, prints the header and its table of items, then calls choose, which collects
 * the accepted words, lets get_choice ask until one matches and runs the matching item. All input
 * and output goes through the Io that the caller passes in, and no state is kept here between
 * calls. Screens finish with a pause so that their text can be read before the next clear.
 */
#include "menu/frame.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "term/panel.h"
#include "term/screen.h"
#include "term/table.h"
#include "util/ascii.h"
#include "util/version.h"

namespace olb::menu {

std::string_view to_string(MenuAction action) {
    switch (action) {
        case MenuAction::CONTINUE:
            return "continue";
        case MenuAction::BACK:
            return "back";
        case MenuAction::EXIT:
            return "exit";
    }
    // Reached just for a value outside the enumerators above. Leaving out a default case lets
    // compilers warn when a new action has no name.
    return "";
}

Io Io::standard() {
    return {term::Console::out(), term::Prompt::standard()};
}

void clear_screen(Io& io) {
    term::clear_screen(io.console);
}

void print_header(Io& io) {
    term::Panel panel;
    panel.body = fmt::format(
        "[bold yellow]✝ [/][bold blue]Orlenta Benchmark[/][bold cyan] - Runner[/]\n"
        "   [dim]Version {}[/]",
        util::PROGRAM_VERSION);
    panel.box = term::BoxStyle::Double;
    panel.border_style = "blue";
    term::print(io.console, panel);
    io.console.print();
}

// The title and labels go in as markup, unescaped, so callers can style them but must escape text
// that comes from outside.
void print_menu(Io& io, std::string_view title, const std::vector<MenuItem>& items,
                bool show_back) {
    term::Table table;
    table.title = "[bold cyan]" + std::string(title) + "[/]";
    table.show_header = false;
    table.padding = 2;
    table.add_column({.style = "bold green", .width = 4});
    table.add_column({.style = "white"});
    for (const MenuItem& item : items) {
        table.add_row({"[" + item.key + "]", item.label});
    }
    // This affects the drawing alone; choose accepts "0" whether or not the row is shown.
    if (show_back) {
        table.add_row({"", ""});
        table.add_row({"[0]", "[dim]Back / Exit[/]"});
    }
    term::print(io.console, table);
    io.console.print();
}

// Asks again without limit until the answer matches. The answer is lower-cased but the valid words
// are not, so they must be given in lower case: "Q" matches "q", but nothing typed can match a
// listed "Q".
std::string get_choice(Io& io, const std::vector<std::string>& valid,
                       std::string_view prompt_text) {
    while (true) {
        const std::string answer =
            util::ascii_lower(io.prompt.ask("[bold]" + term::escape(prompt_text) + "[/]"));
        if (std::find(valid.begin(), valid.end(), answer) != valid.end()) {
            return answer;
        }
        io.console.print("[red]Invalid choice. Please enter one of: " +
                         term::escape(fmt::format("{}", fmt::join(valid, ", "))) + "[/]");
    }
}

// Opens the matching item before returning its key. "0" and other_words match no item, so they
// come back unopened for the caller to act on.
std::string choose(Io& io, const std::vector<MenuItem>& items,
                   const std::vector<std::string>& other_words) {
    std::vector<std::string> valid = {"0"};
    for (const MenuItem& item : items) {
        valid.push_back(item.key);
    }
    valid.insert(valid.end(), other_words.begin(), other_words.end());
    const std::string choice = get_choice(io, valid);
    // The loop does not stop at a match, so keys must be unique or several screens would open in
    // turn.
    for (const MenuItem& item : items) {
        if (item.key == choice) {
            item.open(io);
        }
    }
    return choice;
}

void pause(Io& io, std::string_view text) {
    // The empty default lets a bare Enter through, and whatever is typed is dropped.
    io.prompt.ask("[dim]" + term::escape(text) + "[/]", "");
}

void end_screen(Io& io) {
    io.console.print();
    pause(io);
}

void show_status_panel(Io& io, const config::Config& config) {
    const auto from_environment = [&config](std::string_view backend) {
        return config.key_variable(backend) ? std::string(" (from environment)") : std::string();
    };
    std::string platform = is_set(config.platform.api_key)
                               ? "✅ Platform API: [green]Configured[/]" + from_environment("")
                               : "❌ Platform API: [red]Not configured[/]";
    const std::string& backend = config.defaults.backend;
    const std::string name = term::escape(backend);
    std::string backend_line;
    // Tested before the key, because a local backend is described by its address and should not be
    // reported as lacking a key.
    if (is_local_backend(backend)) {
        backend_line =
            "🔧 Backend: [cyan]" + name + "[/] (" + term::escape(backend_url(config, backend)) + ")";
    } else if (config::key_configured(config.get_backend_config(backend).api_key)) {
        backend_line =
            "✅ Backend: [green]" + name + "[/] (API key set)" + from_environment(backend);
    } else {
        backend_line = "⚠️  Backend: [yellow]" + name + "[/] (no API key)";
    }
    std::string judge = term::escape(config.defaults.judge_model);
    // An empty judge backend is treated like an absent one, so no empty "(via )" appears.
    if (is_set(config.defaults.judge_backend)) {
        judge += " (via " + term::escape(*config.defaults.judge_backend) + ")";
    }
    term::Panel panel;
    panel.title = "[bold]Current Configuration[/]";
    panel.border_style = "dim";
    panel.body = platform + "\n" + backend_line + "\n⚖️  Judge: [cyan]" + judge + "[/]";
    term::print(io.console, panel);
    io.console.print();
}

bool is_set(const std::optional<std::string>& value) {
    // Presence is tested first; reading an absent optional would be undefined.
    return value && !value->empty();
}

std::string capitalized(std::string_view backend) {
    std::string name(backend);
    if (!name.empty()) {
        // toupper is undefined for negative values other than EOF, and plain char may be signed,
        // hence the cast. Just the first byte changes: "ollama" becomes "Ollama".
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    return name;
}

}  // namespace olb::menu
