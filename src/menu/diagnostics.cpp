// The diagnostics menu and its single-test screens: why a run cannot start,
// checked one piece at a time (the full report, all at once, is
// full_diagnostics.cpp).
#include "menu/diagnostics.h"

#include <fmt/format.h>

#include <algorithm>

#include "menu/diagnostic_checks.h"
#include "menu/screens.h"
#include "menu/version_display.h"
#include "present/draft_warning.h"
#include "term/panel.h"
#include "term/status.h"
#include "term/table.h"
#include "term/text.h"
#include "util/ascii.h"

namespace olb::menu {
namespace {

using term::escape;

// Prints the red "not configured" lines of the platform screens and pauses;
// false when the key is missing.
bool require_platform_key(Io& io, const config::Config& config, bool with_hint = false) {
    // An empty string counts as missing here, just as an absent value does, because is_set tests
    // for both.
    if (is_set(config.platform.api_key)) {
        return true;
    }
    io.console.print("[red]Platform API key not configured![/]");
    // Callers opt in to this line; the connection test does, while the two screens that fetch
    // versions leave it out.
    if (with_hint) {
        io.console.print("Run setup wizard or configure the API key first.");
    }
    io.console.print();
    // The pause is done here, so a caller that gets false returns at once. Calling end_screen as
    // well would make the user press Enter twice.
    pause(io);
    return false;
}

// Just the exact name "lmstudio" selects the LM Studio steps. Every other name gets the Ollama
// ones, so another local backend would need its own branch here.
void print_server_hint(Io& io, const std::string& backend) {
    io.console.print();
    io.console.print("[dim]Make sure the server is running:[/]");
    if (backend == "lmstudio") {
        io.console.print("  1. Open LM Studio");
        io.console.print("  2. Load a model");
        io.console.print("  3. Click 'Start Server' in the Local Server tab");
    } else {
        io.console.print("  1. Run: ollama serve");
        io.console.print("  2. Pull a model: ollama pull llama3.2");
    }
}

// Shown when the request worked but returned an empty list. A failed request is reported by the
// caller instead, since publishing a version would not cure it.
void print_no_versions_help(Io& io) {
    io.console.print("[yellow]No benchmark versions found.[/]");
    io.console.print();
    io.console.print("[bold]Why?[/]");
    io.console.print("  Question sets must be published (status='active') to appear here.");
    io.console.print();
    io.console.print("[bold]To publish a version (requires admin access):[/]");
    io.console.print("  1. Go to Admin → Questions → Versions");
    io.console.print("  2. Create a question set if needed");
    io.console.print("  3. Add questions to the set");
    io.console.print("  4. Click 'Publish' on the version");
    io.console.print();
    io.console.print("[dim]Use --include-drafts to see draft versions for testing.[/]");
}

// The rows come from the result as it stands. include_drafts filters nothing here; it changes the
// title and adds the warning, so it must be the same value that was sent with the request.
void print_versions_table(Io& io, const VersionsProbe& result, bool include_drafts) {
    term::Table table;
    table.title = "Available Benchmark Versions";
    if (include_drafts) {
        table.title += " (including drafts)";
    }
    table.add_column({.header = "Version", .style = "cyan"});
    table.add_column({.header = "Marketing", .style = "white"});
    table.add_column({.header = "Status"});
    table.add_column({.header = "Questions", .align = term::Align::Right});
    table.add_column({.header = "Released", .style = "dim"});
    // Missing fields show as "?". The question count is tested for presence, not for being
    // non-zero, so a version with 0 questions prints "0" and one with no count prints "?".
    for (const auto& entry : result.versions) {
        table.add_row({escape(entry.semantic_version.value_or("?")),
                       escape(entry.marketing_version.value_or("?")), styled_status(entry.status),
                       entry.question_count ? std::to_string(*entry.question_count) : "?",
                       escape(platform::release_day(entry.release_date))});
    }
    term::print(io.console, table);
    if (include_drafts) {
        io.console.print();
        io.console.print(present::DRAFT_VERSIONS_WARNING);
    }
    io.console.print();
    io.console.print(
        "[dim]Current version: " + escape(result.current_version.value_or("None set")) + "[/]");
}

// The short status of the question download's table.
std::string short_status(const std::optional<std::string>& status) {
    // An absent optional compares unequal to the text, so no presence check is needed first; it
    // then falls through to an empty cell. The tick is markup and must stay unescaped, while other
    // status text is escaped so that brackets in it are printed as they are.
    if (status == "current") {
        return "[green]✓ Current[/]";
    }
    return escape(status.value_or(""));
}

void print_download_failure(Io& io, const std::optional<std::string>& error) {
    io.console.print("[red]❌ Failed to download questions[/]");
    io.console.print("   Error: " + error_text(error));
    io.console.print();
    // The advice is picked from the wording of the error, in lower case so that "Version Not
    // Found" matches too. A message such as "timed out", or no message at all, takes the general
    // causes below. Rewording the probe's error can therefore change which help appears.
    if (util::ascii_lower(error.value_or("")).find("not found") != std::string::npos) {
        io.console.print("[bold yellow]Root Cause:[/]");
        io.console.print("  No published benchmark version exists on the platform.");
        io.console.print();
        io.console.print("[bold]To fix this (requires admin access):[/]");
        io.console.print("  1. Go to the Admin panel on the platform");
        io.console.print("  2. Navigate to Questions → Versions");
        io.console.print("  3. Create a question set if none exists");
        io.console.print("  4. Add questions to the question set");
        io.console.print("  5. Click 'Publish' to make it active");
        io.console.print();
        io.console.print(
            "[dim]Only question sets with status 'active' are available via the API.[/]");
    } else {
        io.console.print("[dim]Possible causes:[/]");
        io.console.print("  • Platform API is not responding");
        io.console.print("  • Network connectivity issue");
        io.console.print("  • Invalid API key");
    }
}

}  // namespace

// Sends one health request with the configured address and reports the outcome with its response
// time. A failure comes back as data in the probe result, so both outcomes run on to the same
// closing pause.
void test_platform_connection(Io& io, const ProbeTimeouts& timeouts) {
    io.console.print();
    const config::Config config = config::Config::load();
    if (!require_platform_key(io, config, true)) {
        return;
    }
    io.console.print("[bold]Testing connection to: [/]" + escape(config.platform.url));
    io.console.print();
    // Declared outside the block so that the result outlives the spinner.
    HealthProbe result;
    {
        // The block exists to end the spinner's lifetime before the result is printed. Without it
        // the spinner would still be active while the lines below are written. The other probe
        // screens use the same pattern.
        term::Status status(io.console, "Connecting...");
        result = test_platform_api(config, timeouts.health);
    }
    if (result.success) {
        io.console.print("[green]✅ Connection successful![/]");
        io.console.print(fmt::format("   Response time: {}ms", result.response_time_ms));
    } else {
        io.console.print("[red]❌ Connection failed[/]");
        io.console.print("   Error: " + error_text(result.error));
    }
    end_screen(io);
}

// Takes one of two routes for the default backend: a local one is contacted over the network, any
// other has just its key looked up, with no request and so no spinner.
void test_backend_connection(Io& io, const ProbeTimeouts& timeouts) {
    io.console.print();
    const config::Config config = config::Config::load();
    // This refers into config, so config has to stay alive for as long as the name is used.
    const std::string& backend = config.defaults.backend;
    io.console.print("[bold]Testing backend: [/]" + escape(backend));
    if (is_local_backend(backend)) {
        io.console.print("[bold]URL: [/]" + escape(backend_url(config, backend)));
        io.console.print();
        LocalBackendProbe result;
        {
            term::Status status(io.console, "Connecting...");
            result = test_local_backend(config, backend, timeouts.local_backend);
        }
        if (result.success) {
            io.console.print("[green]✅ Connection successful![/]");
            // A server that answers but has no models still counts as a success; the model lines
            // are simply left out.
            if (!result.models.empty()) {
                constexpr std::size_t SHOWN = 5;
                io.console.print(fmt::format("   Available models: {}", result.models.size()));
                // With 7 models the heading says 7, five names are listed and the last line reads
                // "... and 2 more". With exactly 5 all are listed and that line is dropped.
                for (std::size_t i = 0; i < std::min(SHOWN, result.models.size()); ++i) {
                    io.console.print("     • " + escape(result.models[i]));
                }
                if (result.models.size() > SHOWN) {
                    // The subtraction is unsigned, so it relies on the check above; with fewer
                    // models than SHOWN it would wrap to a huge number.
                    io.console.print(
                        fmt::format("     ... and {} more", result.models.size() - SHOWN));
                }
            }
        } else {
            io.console.print("[red]❌ Connection failed[/]");
            io.console.print("   Error: " + error_text(result.error));
            print_server_hint(io, backend);
        }
    } else if (backend_key_configured(config, backend)) {
        // Presence of a key is all that is known at this point. It has not been sent anywhere, so
        // a wrong key gets the same tick.
        io.console.print("[green]✅ API key configured[/]");
        io.console.print("[dim]Cloud backends are tested when running a benchmark.[/]");
    } else {
        io.console.print("[red]❌ API key not configured[/]");
    }
    end_screen(io);
}

void list_versions_diagnostic(Io& io, const ProbeTimeouts& timeouts) {
    io.console.print();
    const config::Config config = config::Config::load();
    if (!require_platform_key(io, config)) {
        return;
    }
    // Asked before the probe because the answer is part of the request. Pressing Enter includes
    // drafts.
    const bool include_drafts = io.prompt.confirm("Include draft versions?", true);
    io.console.print();
    io.console.print("[bold]Fetching benchmark versions...[/]");
    io.console.print();
    VersionsProbe result;
    {
        term::Status status(io.console, "Connecting to Platform API...");
        result = test_versions_endpoint(config, include_drafts, timeouts.platform);
    }
    // Failure is tested before emptiness. A failed probe may carry an empty list too, and would
    // otherwise be answered with the help on publishing versions.
    if (!result.success) {
        io.console.print("[red]❌ Failed to fetch versions[/]");
        io.console.print("   Error: " + error_text(result.error));
    } else if (result.versions.empty()) {
        print_no_versions_help(io);
    } else {
        print_versions_table(io, result, include_drafts);
    }
    end_screen(io);
}

// Makes up to two requests: the first fetches the versions to choose from, the second downloads
// the questions of the chosen one. A failed first request ends the screen, while an empty list
// does not.
void test_question_download(Io& io, const ProbeTimeouts& timeouts) {
    io.console.print();
    const config::Config config = config::Config::load();
    if (!require_platform_key(io, config)) {
        return;
    }
    io.console.print("[bold]Fetching available versions...[/]");
    VersionsProbe versions;
    {
        term::Status status(io.console, "Connecting...");
        // Drafts are not asked for, so this list can be shorter than the one in the versions
        // screen.
        versions = test_versions_endpoint(config, false, timeouts.platform);
    }
    if (!versions.success) {
        io.console.print("[red]Failed to fetch versions: " + error_text(versions.error) + "[/]");
        end_screen(io);
        return;
    }

    io.console.print();
    std::optional<std::string> version;  // absent: the current version
    // With nothing to choose from, the prompt is skipped and version stays absent. The download is
    // still tried, so that its own error can explain what is wrong.
    if (versions.versions.empty()) {
        io.console.print("[yellow]No versions available, testing 'current'...[/]");
    } else {
        term::Table table;
        table.add_column({.header = "#", .style = "bold green", .width = 3});
        table.add_column({.header = "Version", .style = "cyan"});
        table.add_column({.header = "Status"});
        table.add_column({.header = "Questions", .align = term::Align::Right});
        // Rows are numbered from 1 for the user; the selection below takes the 1 off again to get
        // the index.
        for (std::size_t i = 0; i < versions.versions.size(); ++i) {
            const auto& entry = versions.versions[i];
            table.add_row({std::to_string(i + 1), escape(entry.semantic_version.value_or("?")),
                           short_status(entry.status),
                           entry.question_count ? std::to_string(*entry.question_count) : "?"});
        }
        term::print(io.console, table);
        io.console.print();
        const std::string answer =
            io.prompt.ask("Select version to test (number, or 'current')", "current");
        // "Current" in any letter case, or just Enter, leaves version absent.
        if (util::ascii_lower(answer) != "current") {
            // Text that is not a whole number, such as "1.2.0", is taken as a version name.
            // Clamping keeps an oversized number a number, so it fails the range check instead of
            // being tried as a name.
            if (const auto number = term::parse_whole_number(answer, term::OutOfRange::Clamp)) {
                // The check must come before the cast below: an answer of 0 would become -1 and
                // then a huge unsigned index. With three versions listed, 1 to 3 pass, 0 and 4 are
                // refused, and 2 picks index 1.
                if (*number < 1 || *number > static_cast<long long>(versions.versions.size())) {
                    io.console.print("[red]Invalid selection[/]");
                    pause(io);
                    return;
                }
                version = versions.versions[static_cast<std::size_t>(*number - 1)].semantic_version;
            } else {
                // A version that is not listed can still be tried.
                version = answer;
            }
        }
    }

    io.console.print();
    io.console.print("[bold]Testing question download for version: " +
                     escape(version.value_or("current")) + "[/]");
    io.console.print();
    QuestionsProbe result;
    {
        term::Status status(io.console, "Downloading questions...");
        // The optional itself is passed, not the word "current" printed above, so the probe can
        // tell an absent version from a typed one.
        result = test_questions_endpoint(config, version, timeouts.platform);
    }
    if (result.success) {
        io.console.print("[green]✅ Questions downloaded successfully![/]");
        io.console.print();
        io.console.print("   Version: " + escape(result.version));
        io.console.print(fmt::format("   Total questions: {}", result.question_count));
        io.console.print();
        io.console.print("[bold]   Questions by tier:[/]");
        // tier_counts is indexed from 0, so tier 1 is at index 0 and tier 3 at index 2.
        io.console.print(fmt::format("     Tier 1 (Use Cases): {}", result.tier_counts[0]));
        io.console.print(fmt::format("     Tier 2 (Theology):  {}", result.tier_counts[1]));
        io.console.print(fmt::format("     Tier 3 (Worldview): {}", result.tier_counts[2]));
    } else {
        print_download_failure(io, result.error);
    }
    end_screen(io);
}

// Needs no API key, so unlike the platform screens it opens even before one is configured.
void view_api_endpoints(Io& io) {
    io.console.print();
    const config::Config config = config::Config::load();
    // Escaped once here because it is pasted into the panel's markup several times below.
    const std::string p = escape(config.platform.url);
    term::Panel panel;
    panel.border_style = "blue";
    // Neighbouring literals are joined by the compiler, and p separates the groups. Each + needs a
    // std::string on one side, so two literals with a + between them at the start would not
    // compile.
    panel.body =
        "[bold cyan]API Endpoints[/]\n"
        "\n"
        "[bold]Platform API Base URL:[/]\n"
        "  " +
        p +
        "\n"
        "\n"
        "[bold]Runner Endpoints:[/]\n"
        "  GET " +
        p +
        "/api/runner/versions\n"
        "      List available benchmark versions\n"
        "\n"
        "  GET " +
        p +
        "/api/runner/questions?version=<version>\n"
        "      Download questions for a version\n"
        "\n"
        "  GET " +
        p +
        "/api/runner/judge-prompts?version=<version>\n"
        "      Get judge prompts for evaluation\n"
        "\n"
        "[bold]Health Check:[/]\n"
        "  GET " +
        p +
        "/api/health\n"
        "      Check if API is online\n"
        "\n"
        "[bold]Authentication:[/]\n"
        "  All /runner endpoints require X-API-Key header";
    term::print(io.console, panel);
    end_screen(io);
}

MenuAction diagnostics_menu(Io& io) {
    // Built on the first call and reused. The lambdas are needed because those screens take a
    // second parameter, and its default applies just in a direct call, not through a stored
    // function. The endpoints screen takes Io alone and is stored directly.
    static const std::vector<MenuItem> items = {
        {"1", "Run Full Diagnostics", [](Io& i) { run_full_diagnostics(i); }},
        {"2", "Test Platform API Connection", [](Io& i) { test_platform_connection(i); }},
        {"3", "Test Backend Connection", [](Io& i) { test_backend_connection(i); }},
        {"4", "List Available Versions", [](Io& i) { list_versions_diagnostic(i); }},
        {"5", "Test Question Download", [](Io& i) { test_question_download(i); }},
        {"6", "View API Endpoints", view_api_endpoints},
    };
    // Each finished screen comes back here and is wiped by the clear, which is why the screens end
    // with a pause. An interrupt thrown by a prompt is not caught, so it leaves the loop and the
    // menu.
    while (true) {
        clear_screen(io);
        print_header(io);
        print_menu(io, "🔧 Diagnostics & Connection Test", items);
        // choose has already opened the selected screen when it returns, so "0" is the one answer
        // left to handle.
        if (choose(io, items) == "0") {
            return MenuAction::BACK;
        }
    }
}

}  // namespace olb::menu
