/*
 * Prints that the interactive menu is not available yet and returns exit status 1.
 */
#include "menu/menu.h"

#include "term/console.h"

namespace olb::menu {

int run_menu() {
    auto& console = term::Console::out();
    console.print("[red]The interactive menu is not available yet.[/]");
    console.print("Run 'olb-runner help' for the commands.");
    return 1;
}

}  // namespace olb::menu
