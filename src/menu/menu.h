#pragma once
// The interactive menu, started when no command is given.

namespace olb::menu {

// Runs the menu until the user leaves it; returns the exit status.
int run_menu();

}  // namespace olb::menu
