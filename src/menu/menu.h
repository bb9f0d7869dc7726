#pragma once
// The interactive menu, started when no command (or `menu`) is given.

namespace olb::menu {

// Runs the main menu until the user leaves it. Ctrl+C or the end of the
// input at any prompt outside the run and the dashboard prints "Goodbye!".
// Returns the exit status: 0.
int run_menu();

}  // namespace olb::menu
