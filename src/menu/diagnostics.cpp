#include "menu/screens.h"

namespace olb::menu {

MenuAction diagnostics_menu(Io& io) {
    io.console.print("[yellow]Not built yet.[/]");
    pause(io);
    return MenuAction::BACK;
}

}  // namespace olb::menu
