#pragma once
// The screens the menus open. Each prints below the menu that opened it (or
// clears the screen itself), ends with the pause prompt and returns. Prompts
// throw util::Interrupted on Ctrl+C or closed input, which ends the menu.
#include <optional>

#include "menu/frame.h"
#include "update/manifest.h"

namespace olb::menu {

// main_menu.cpp
// `update_notice`: a newer release, shown under the header of the first screen.
MenuAction main_menu(Io& io, const std::optional<update::UpdateInfo>& update_notice = std::nullopt);
MenuAction utilities_menu(Io& io);

// setup_wizard.cpp
MenuAction setup_wizard(Io& io);

// config_dialogs.cpp
void configure_platform_key(Io& io);
void configure_backend(Io& io);
void configure_judge(Io& io);
void view_config(Io& io);
void reset_config(Io& io);
void reset_database(Io& io);
void configure_run_settings(Io& io);

// run_dialog.cpp
MenuAction run_test_menu(Io& io);

// results_dialogs.cpp
void view_recent_runs(Io& io);
void view_run_details(Io& io);
void launch_dashboard(Io& io);
void generate_report(Io& io);
void export_results(Io& io);

// diagnostics.cpp
MenuAction diagnostics_menu(Io& io);

// help_screens.cpp
MenuAction help_menu(Io& io);

}  // namespace olb::menu
