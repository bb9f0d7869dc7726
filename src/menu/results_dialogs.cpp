#include "menu/screens.h"

namespace olb::menu {
namespace {

void not_built(Io& io) {
    io.console.print("[yellow]Not built yet.[/]");
    pause(io);
}

}  // namespace

void view_recent_runs(Io& io) {
    not_built(io);
}
void view_run_details(Io& io) {
    not_built(io);
}
void launch_dashboard(Io& io) {
    not_built(io);
}
void generate_report(Io& io) {
    not_built(io);
}
void export_results(Io& io) {
    not_built(io);
}

}  // namespace olb::menu
