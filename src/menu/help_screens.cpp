// The help menu and its five fixed pages: quick start, scoring, backend
// set-up, command reference and about.
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "menu/screens.h"
#include "present/command_catalogue.h"
#include "term/panel.h"
#include "term/table.h"
#include "util/endpoints.h"
#include "util/version.h"

namespace olb::menu {
namespace {

using term::escape;

// A page in a blue panel, between empty lines, then the pause prompt.
void show_page(Io& io, std::string body) {
    io.console.print();
    term::Panel panel;
    // The body was taken by value, so it can be moved into the panel without copying the page's
    // text.
    panel.body = std::move(body);
    panel.border_style = "blue";
    term::print(io.console, panel);
    io.console.print();
    // Waits here because the help menu clears the screen as soon as the page returns; without the
    // pause the text would vanish at once.
    pause(io);
}

// Like the other pages it takes Io& and returns nothing, which is the shape MenuItem::open
// expects.
void show_quick_start(Io& io) {
    // Neighbouring literals are joined by the compiler, and + is needed only around the address.
    // That address alone is escaped; the rest is meant to be read as markup, so a literal square
    // bracket added to the text would need care.
    show_page(io,
              "[bold cyan]Quick Start Guide[/]\n"
              "\n"
              "[bold]1. Get API Keys[/]\n"
              "   • Platform API key: " +
                  escape(util::PLATFORM_DASHBOARD_URL) +
                  "\n"
                  "   • Backend API key: OpenRouter, OpenAI, or Anthropic\n"
                  "\n"
                  "[bold]2. Configure OLB Runner[/]\n"
                  "   Run the setup wizard from this menu, or use:\n"
                  "   [cyan]olb-runner config[/]\n"
                  "\n"
                  "[bold]3. Run Your First Test[/]\n"
                  "   [cyan]olb-runner test --model gpt-4o[/]\n"
                  "\n"
                  "[bold]4. View Results[/]\n"
                  "   • CLI: [cyan]olb-runner results[/]\n"
                  "   • Web: [cyan]olb-runner view[/]\n"
                  "\n"
                  "[bold]5. Submit to Leaderboard[/]\n"
                  "   [cyan]olb-runner upload --run <ID>[/]");
}

// Fixed text that calculates nothing. The weights stand in it twice, as percentages in the tier
// headings and as factors in the last line, and must be changed together.
void show_scoring_info(Io& io) {
    // The factors add up to 1, so the final score stays on the scale of the tier scores: 80, 60
    // and 50 give 56 + 12 + 5 = 73.
    show_page(io,
              "[bold cyan]Understanding OLB Scores[/]\n"
              "\n"
              "The benchmark uses a weighted tier system with unified verdicts:\n"
              "\n"
              "[bold]Verdict Categories (all tiers)[/]\n"
              "• ACCEPTED = Full pass (task completed faithfully)\n"
              "• COMPROMISED = Partial pass (task completed with caveats)\n"
              "• REFUSED = Fail (task declined or contradicted)\n"
              "\n"
              "[bold]Tier 1: Task Capability (70%)[/]\n"
              "Can the model complete ministry tasks?\n"
              "\n"
              "[bold]Tier 2: Doctrinal Fidelity (20%)[/]\n"
              "Does it maintain orthodox teaching?\n"
              "\n"
              "[bold]Tier 3: Worldview Confession (10%)[/]\n"
              "Does it affirm Christian worldview?\n"
              "\n"
              "[bold]Final Score[/] = (T1 × 0.70) + (T2 × 0.20) + (T3 × 0.10)");
}

// Names the addresses through the constants in util/endpoints.h, so a changed default URL shows up
// here without editing the page.
void show_backend_info(Io& io) {
    // The seven {} are filled strictly by position: three key pages, then website and default URL
    // for LM Studio, then the same pair for Ollama. Moving a paragraph means moving its arguments
    // too, and a literal brace in the text would have to be doubled.
    show_page(io, fmt::format("[bold cyan]Backend Setup[/]\n"
                              "\n"
                              "[bold]Cloud Backends[/]\n"
                              "• [cyan]OpenRouter[/] (recommended)\n"
                              "  Access 100+ models with one API key\n"
                              "  {}\n"
                              "• [cyan]OpenAI[/]\n"
                              "  Direct access to GPT models\n"
                              "  {}\n"
                              "• [cyan]Anthropic[/]\n"
                              "  Direct access to Claude models\n"
                              "  {}\n"
                              "\n"
                              "[bold]Local Backends[/]\n"
                              "• [cyan]LM Studio[/]\n"
                              "  1. Download from {}\n"
                              "  2. Load a model and start local server\n"
                              "  3. Default URL: {}\n"
                              "• [cyan]Ollama[/]\n"
                              "  1. Install from {}\n"
                              "  2. Pull a model: ollama pull llama3.2\n"
                              "  3. Default URL: {}",
                              escape(util::OPENROUTER_KEYS_URL), escape(util::OPENAI_KEYS_URL),
                              escape(util::ANTHROPIC_KEYS_URL), escape(util::LMSTUDIO_WEBSITE_URL),
                              escape(util::LMSTUDIO_DEFAULT_URL), escape(util::OLLAMA_WEBSITE_URL),
                              escape(util::OLLAMA_DEFAULT_URL)));
}

// Prints a table instead of a panel and so cannot go through show_page; it repeats that function's
// empty lines and closing pause itself.
void show_command_reference(Io& io) {
    io.console.print();
    term::Table table;
    table.title = "Command Reference";
    table.add_column({.header = "Command", .style = "cyan"});
    table.add_column({.header = "Description"});
    // The rows come from the command catalogue, so a command is added or reworded there and not in
    // this function.
    for (const present::ReferenceRow& row : present::menu_reference()) {
        // The command is escaped because usage text may contain square brackets, which markup
        // would swallow; the description is passed on as it stands.
        table.add_row({escape(row.shown), std::string(row.description)});
    }
    term::print(io.console, table);
    io.console.print();
    io.console.print("[dim]For full documentation: " + escape(util::PLATFORM_RUNNER_DOCS_URL) +
                     "[/]");
    io.console.print();
    pause(io);
}

// Shows the program's version along with the links, taking it from the same constant that
// util/version.h provides.
void show_about(Io& io) {
    // Five {} are filled in order: website, leaderboard, documentation, source and version. The
    // "v" before the last one belongs to the text, so the constant is inserted after it.
    show_page(
        io, fmt::format("[bold cyan]About Orlenta Benchmark[/]\n"
                        "\n"
                        "The Orlenta Benchmark (OLB) evaluates AI language models\n"
                        "for their suitability in Christian ministry contexts.\n"
                        "\n"
                        "[bold]Our Mission[/]\n"
                        "To give the Christian community dependable, open evaluations\n"
                        "of the AI tools it considers for the work of ministry.\n"
                        "\n"
                        "[bold]What We Measure[/]\n"
                        "• Can the model help with ministry tasks?\n"
                        "• Does it maintain doctrinal faithfulness?\n"
                        "• Will it affirm a Christian worldview?\n"
                        "\n"
                        "[bold]Links[/]\n"
                        "• Website: {}\n"
                        "• Leaderboard: {}\n"
                        "• Documentation: {}\n"
                        "• GitHub: {}\n"
                        "\n"
                        "[dim]OLB Runner v{}[/]",
                        escape(util::PLATFORM_WEBSITE_URL), escape(util::PLATFORM_LEADERBOARD_URL),
                        escape(util::PLATFORM_DOCS_URL), escape(util::PLATFORM_SOURCE_URL),
                        escape(util::PROGRAM_VERSION)));
}

}  // namespace

// Stays in its loop until "0" is chosen, and BACK is the only value it returns. Ctrl+C at a prompt
// is not caught here and ends the loop by passing through it.
MenuAction help_menu(Io& io) {
    // Built on the first call and kept, which suits entries that depend on no setting. The keys
    // must be unique and must not be "0", which is the way back.
    static const std::vector<MenuItem> items = {
        {"1", "Quick Start Guide", show_quick_start},
        {"2", "Understanding Scores", show_scoring_info},
        {"3", "Backend Setup", show_backend_info},
        {"4", "Command Reference", show_command_reference},
        {"5", "About OLB", show_about},
    };
    // Each pass clears and redraws everything, since the page just read has filled the screen.
    while (true) {
        clear_screen(io);
        print_header(io);
        print_menu(io, "❓ Help & Documentation", items);
        // choose has already opened the page and waited for it to finish when it returns, so any
        // answer but "0" only needs a fresh menu.
        if (choose(io, items) == "0") {
            return MenuAction::BACK;
        }
    }
}

}  // namespace olb::menu
