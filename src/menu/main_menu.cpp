#include "menu/menu.h"

#include <optional>
#include <utility>

#include "menu/screens.h"
#include "term/panel.h"
#include "update/notice.h"
#include "util/interrupt.h"

namespace olb::menu {
namespace {

const std::vector<MenuEntry> MAIN_ENTRIES = {
    {"1", "🧪 Run Benchmark Test"}, {"2", "🌐 Launch Web Results Dashboard"},
    {"3", "💾 Export Results (JSON)"}, {"4", "🔧 Utilities"},
    {"5", "❓ Help & Documentation"},
};
const std::vector<std::string> MAIN_CHOICES = {"0", "1", "2", "3", "4", "5", "q", "quit", "exit"};
const std::vector<std::string> UTILITIES_CHOICES = {"0", "1", "2", "3", "4",  "5",
                                                    "6", "7", "8", "9", "10", "11"};

std::vector<MenuEntry> utilities_entries(const config::Config& config) {
    std::string wizard = "🚀 Setup Wizard";
    if (!is_set(config.platform.api_key)) {
        wizard += "[yellow] (recommended)[/]";
    }
    return {
        {"1", wizard},
        {"2", "🔑 Set Platform API Key"},
        {"3", "⚙️  Configure Backend"},
        {"4", "⚖️  Set Judge Model"},
        {"5", "📋 View Current Config"},
        {"6", "📊 View Recent Runs"},
        {"7", "🔍 View Run Details"},
        {"8", "📄 Generate HTML Report"},
        {"9", "🔧 Diagnostics & Connection Test"},
        {"10", "🔄 Reset All Settings"},
        {"11", "🗑️  Reset Results Database"},
    };
}

// Opens a screen. A failure the screen does not report itself is shown as
// one red line; the menu then goes on.
template <typename Screen>
void open(Io& io, Screen screen) {
    try {
        screen(io);
    } catch (const std::exception& error) {
        io.console.print("[red]Error: " + term::escape(error.what()) + "[/]");
        io.console.print();
        pause(io);
    }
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
    show_status_panel(io, config);
}

}  // namespace

MenuAction main_menu(Io& io, const std::optional<update::UpdateInfo>& update_notice) {
    // The notice stands on the first screen only.
    std::optional<update::UpdateInfo> notice = update_notice;
    while (true) {
        const config::Config config = config::Config::load();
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
        print_menu(io, "✝ Main Menu", MAIN_ENTRIES);
        const std::string choice = get_choice(io, MAIN_CHOICES);
        if (choice == "0" || choice == "q" || choice == "quit" || choice == "exit") {
            clear_screen(io);
            io.console.print("[dim]Thanks for using OLB Runner. God bless![/]");
            io.console.print();
            return MenuAction::EXIT;
        }
        if (choice == "1") {
            open(io, run_test_menu);
        } else if (choice == "2") {
            open(io, launch_dashboard);
        } else if (choice == "3") {
            open(io, export_results);
        } else if (choice == "4") {
            utilities_menu(io);
        } else if (choice == "5") {
            open(io, help_menu);
        }
    }
}

MenuAction utilities_menu(Io& io) {
    using Screen = void (*)(Io&);
    static const std::vector<std::pair<std::string, Screen>> SCREENS = {
        {"1", [](Io& i) { setup_wizard(i); }},
        {"2", configure_platform_key},
        {"3", configure_backend},
        {"4", configure_judge},
        {"5", view_config},
        {"6", view_recent_runs},
        {"7", view_run_details},
        {"8", generate_report},
        {"9", [](Io& i) { diagnostics_menu(i); }},
        {"10", reset_config},
        {"11", reset_database},
    };
    while (true) {
        const config::Config config = config::Config::load();
        draw_top(io, config);
        print_menu(io, "🔧 Utilities", utilities_entries(config));
        const std::string choice = get_choice(io, UTILITIES_CHOICES);
        if (choice == "0") {
            return MenuAction::BACK;
        }
        for (const auto& [key, screen] : SCREENS) {
            if (key == choice) {
                open(io, screen);
            }
        }
    }
}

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
