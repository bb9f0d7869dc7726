#pragma once
// The interactive menu, started when no command (or `menu`) is given.
#include <optional>

#include "update/manifest.h"

namespace olb::menu {

// Runs the main menu until the user leaves it. Ctrl+C or the end of the
// input at any prompt outside the run and the dashboard prints "Goodbye!".
// A newer release (`update_notice`) is shown under the header of the first
// screen. Returns the exit status: 0.
int run_menu(const std::optional<update::UpdateInfo>& update_notice = std::nullopt);

}  // namespace olb::menu
