/*
 * Drives the interactive menu: two nested loops, main and utilities, load the configuration, draw
 * the screen top and the numbered table, and let choose open the chosen screen. Control comes back
 * to the loop when that screen returns, and the next pass reads the configuration afresh, so a
 * change made in a screen shows at once. Most entries are wrapped so that an ordinary error
 * becomes a red line instead of ending the menu, while Ctrl+C travels up to run_menu.
 */
#include "menu/menu.h"

#include <functional>
#include <optional>
#include <utility>

#include "menu/screens.h"
#include "present/run_setting_rows.h"
#include "term/panel.h"
#include "update/notice.h"
#include "util/interrupt.h"

namespace olb::menu {
namespace {

// A screen whose failures, when it does not report them itself, are shown as
// one red line; the menu then goes on.
template <typename Screen>
std::function<void(Io&)> guarded(Screen screen) {
    // The screen is copied into the closure, which therefore stays valid for as long as the menu
    // item does. A value the screen returns, such as help_menu's MenuAction, is dropped.
    return [screen](Io& io) {
        // util::Interrupted must stay outside the std::exception family; otherwise this handler
        // would take Ctrl+C for an error and the menu would go on.
        try {
            screen(io);
        } catch (const std::exception& error) {
            io.console.print("[red]Error: " + term::escape(error.what()) + "[/]");
            io.console.print();
            pause(io);
        }
    };
}

// One list for the life of the process, since its labels do not depend on the configuration.
const std::vector<MenuItem>& main_items() {
    static const std::vector<MenuItem> items = {
        {"1", "🧪 Run Benchmark Test", guarded(run_test_menu)},
        {"2", "🌐 Launch Web Results Dashboard", guarded(launch_dashboard)},
        {"3", "💾 Export Results (JSON)", guarded(export_results)},
        {"4", "🔧 Utilities", [](Io& io) { utilities_menu(io); }},
        {"5", "❓ Help & Documentation", guarded(help_menu)},
    };
    return items;
}

// Built anew for each pass, unlike the main items, because the wizard's label changes once a
// platform key is set.
std::vector<MenuItem> utilities_items(const config::Config& config) {
    std::string wizard = "🚀 Setup Wizard";
    if (!is_set(config.platform.api_key)) {
        wizard += "[yellow] (recommended)[/]";
    }
    return {
        {"1", wizard, guarded([](Io& io) { setup_wizard(io); })},
        {"2", "🔑 Set Platform API Key", guarded(configure_platform_key)},
        {"3", "⚙️  Configure Backend", guarded(configure_backend)},
        {"4", "⚖️  Set Judge Model", guarded(configure_judge)},
        {"5", "📋 View Current Config", guarded(view_config)},
        {"6", "📊 View Recent Runs", guarded(view_recent_runs)},
        {"7", "🔍 View Run Details", guarded(view_run_details)},
        {"8", "📄 Generate HTML Report", guarded(generate_report)},
        {"9", "🔧 Diagnostics & Connection Test", guarded([](Io& io) { diagnostics_menu(io); })},
        {"10", "🔄 Reset All Settings", guarded(reset_config)},
        {"11", "🗑️  Reset Results Database", guarded(reset_database)},
        {"12", "⚡ Run Settings", guarded(configure_run_settings)},
    };
}

// The top of a menu screen: the header, the notice of a newer release when
// there is one, and the status panel.
void draw_top(Io& io, const config::Config& config,
              const std::optional<update::UpdateInfo>& update_notice = std::nullopt) {
    clear_screen(io);
    print_header(io);
    if (update_notice) {
        update::print_update_notice(io.console, *update_notice);
        io.console.print();
    }
    // A config.json that could not be loaded (or a setting of it ignored):
    // said on every menu screen until it is mended.
    if (!config.ignored.empty()) {
        present::print_config_warnings(io.console, config);
        io.console.print();
    }
    show_status_panel(io, config);
}

}  // namespace

MenuAction main_menu(Io& io, const std::optional<update::UpdateInfo>& update_notice) {
    // The notice stands on the first screen only.
    std::optional<update::UpdateInfo> notice = update_notice;
    while (true) {
        const config::Config config = config::Config::load();
        // std::exchange hands the notice over and leaves nullopt behind, so from the second pass
        // on draw_top gets nothing to show.
        draw_top(io, config, std::exchange(notice, std::nullopt));
        if (!is_set(config.platform.api_key)) {
            term::Panel panel;
            panel.border_style = "yellow";
            panel.body =
                "[yellow]⚠️  Setup incomplete![/]\n"
                "Run the Setup Wizard from Utilities to configure OLB Runner.";
            term::print(io.console, panel);
            io.console.print();
        }
        print_menu(io, "✝ Main Menu", main_items());
        // choose accepts "0" by itself; the three words are extra. Answers are lower-cased first,
        // so "Q" quits too.
        const std::string choice = choose(io, main_items(), {"q", "quit", "exit"});
        if (choice == "0" || choice == "q" || choice == "quit" || choice == "exit") {
            clear_screen(io);
            io.console.print("[dim]Thanks for using OLB Runner. God bless![/]");
            io.console.print();
            return MenuAction::EXIT;
        }
    }
}

MenuAction utilities_menu(Io& io) {
    while (true) {
        const config::Config config = config::Config::load();
        draw_top(io, config);
        // Kept in a local that lasts through choose, which calls the chosen entry's function out
        // of this list.
        const std::vector<MenuItem> items = utilities_items(config);
        print_menu(io, "🔧 Utilities", items);
        if (choose(io, items) == "0") {
            return MenuAction::BACK;
        }
    }
}

// Leaving by choice and leaving by Ctrl+C both return 0; an exception of another type is not
// caught here.
int run_menu(const std::optional<update::UpdateInfo>& update_notice) {
    Io io = Io::standard();
    try {
        main_menu(io, update_notice);
    } catch (const util::Interrupted&) {
        io.console.print();
        io.console.print("[dim]Goodbye![/]");
    }
    return 0;
}

}  // namespace olb::menu
