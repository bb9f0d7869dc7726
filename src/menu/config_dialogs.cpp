#include "menu/screens.h"

namespace olb::menu {
namespace {

void not_built(Io& io) {
    io.console.print("[yellow]Not built yet.[/]");
    pause(io);
}

}  // namespace

void configure_platform_key(Io& io) {
    not_built(io);
}
void configure_backend(Io& io) {
    not_built(io);
}
void configure_judge(Io& io) {
    not_built(io);
}
void view_config(Io& io) {
    not_built(io);
}
void reset_config(Io& io) {
    not_built(io);
}
void reset_database(Io& io) {
    not_built(io);
}

}  // namespace olb::menu
