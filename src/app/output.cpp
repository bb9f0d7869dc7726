#include <fmt/format.h>

#include "app/commands.h"
#include "term/console.h"
#include "term/panel.h"
#include "util/version.h"

namespace olb::app {

void print_header(term::Console& console) {
    term::Panel panel;
    panel.body = fmt::format("[bold blue]Orlenta Benchmark - Runner[/]\n[dim]Version {}[/]",
                             util::PROGRAM_VERSION);
    panel.border_style = "blue";
    term::print(console, panel);
}

void print_error(std::string_view message, term::Console& console) {
    console.print("[red]" + term::escape(message) + "[/]");
}

int not_available(std::string_view command) {
    print_error(fmt::format("The '{}' command is not available yet.", command));
    return 1;
}

}  // namespace olb::app
