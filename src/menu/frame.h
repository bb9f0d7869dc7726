#pragma once
// The frame every menu screen shares: the console and prompt it talks
// through, screen clearing, the header panel, the numbered menu table, the
// choice prompt, the pause prompt and the configuration status panel, and
// the backend facts the screens show.
//
// Prompts throw util::Interrupted on Ctrl+C or when the input ends; only
// run_menu, the run dialogue and the dashboard catch it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/backend_catalogue.h"
#include "config/config.h"
#include "term/console.h"
#include "term/prompt.h"

namespace olb::menu {

enum class MenuAction { CONTINUE, BACK, EXIT };

// The string value of an action: "continue", "back", "exit".
std::string_view to_string(MenuAction action);

// Where the menu prints and reads. Tests pass their own streams.
struct Io {
    term::Console& console;
    term::Prompt& prompt;

    // The process-wide console on stdout and prompt on stdin.
    static Io standard();
};

// One entry of a menu: the key typed ("1" … "11"), its label (markup) and
// the screen it opens.
struct MenuItem {
    std::string key;
    std::string label;
    std::function<void(Io&)> open;
};

void clear_screen(Io& io);
// The header panel and one empty line.
void print_header(Io& io);
// The numbered menu table under `title`, then one empty line.
void print_menu(Io& io, std::string_view title, const std::vector<MenuItem>& items,
                bool show_back = true);
// Asks until the trimmed, lower-cased answer is one of `valid`; returns it.
std::string get_choice(Io& io, const std::vector<std::string>& valid,
                       std::string_view prompt_text = "Select an option");
// Asks (get_choice) until the answer is "0", an item's key or one of
// `other_words`, offered in that order; opens the chosen item's screen, then
// returns the answer.
std::string choose(Io& io, const std::vector<MenuItem>& items,
                   const std::vector<std::string>& other_words = {});
// "Press Enter to continue" (dim) or another text; the answer is ignored.
void pause(Io& io, std::string_view text = "Press Enter to continue");
// The end of a screen: one empty line, then the pause prompt.
void end_screen(Io& io);
// The "Current Configuration" panel and one empty line. Never shows a key.
void show_status_panel(Io& io, const config::Config& config);

// The backend facts the screens show, from the backend catalogue: whether
// a backend is reached at a server address (lmstudio, ollama), and its
// entry's base_url, else a local backend's default address ("" for others).
using config::backend_url;
using config::is_local_backend;
// A configuration text counts as set when present and not empty.
bool is_set(const std::optional<std::string>& value);
// The backend key with its first letter in upper case: "Openrouter".
std::string capitalized(std::string_view backend);

}  // namespace olb::menu
