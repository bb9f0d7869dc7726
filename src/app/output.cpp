/*
 * Prints the program's framing text: the header panel, red error lines on standard error, and
 * finished documents on standard output.
 */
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

// With a document on standard output, the header moves to standard error, so a program reading the
// output gets the document alone.
void print_header_block(bool document_on_stdout) {
    auto& console = document_on_stdout ? term::Console::err() : term::Console::out();
    print_header(console);
    console.print();
}

void print_error(std::string_view message) {
    term::Console::err().print("[red]" + term::escape(message) + "[/]");
}

void print_document(std::string_view text) {
    auto& out = term::Console::out().stream();
    // Written to the underlying stream, so brackets in JSON are not taken for markup.
    out << text << '\n';
    out.flush();
}

int not_available(std::string_view command) {
    print_error(fmt::format("The '{}' command is not available yet.", command));
    return 1;
}

}  // namespace olb::app
