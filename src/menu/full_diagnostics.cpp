// The full diagnostics report: the configuration, the platform's health,
// versions and questions endpoints and the default backend, checked one
// after the other and counted as passed, failed or skipped.
#include "menu/diagnostics.h"

#include <fmt/format.h>

#include "menu/diagnostic_checks.h"
#include "term/status.h"

namespace olb::menu {
namespace {

using term::escape;

// Shared by checks 2, 3 and 4, which all need the platform key; check 1 has by then counted the
// missing key as a failure, so these add only to the skipped count.
constexpr const char* NO_KEY_SKIP = "   ⚠️  Skipped (no API key)";

// The line of 50 "═" under the full diagnostics.
std::string separator() {
    std::string line;
    for (int i = 0; i < 50; ++i) {
        // The character takes three bytes in UTF-8, so it is appended as a string; the fill
        // constructor of std::string repeats a single char only. The finished line is 150 bytes
        // long but 50 characters wide.
        line += "═";
    }
    return line;
}

// Tallies the outcomes of the full diagnostics.
struct Outcomes {
    // A run that reaches the summary has six outcomes in the three counts together: two from check
    // 1 and one from each of the other four checks.
    int passed = 0;
    int failed = 0;
    int skipped = 0;

    // The conditional yields the chosen member itself, not a copy, because both sides are int
    // members; the parentheses make ++ act on that member.
    void count(bool ok) { ++(ok ? passed : failed); }
};

// Judges the stored settings alone and makes no request. It counts twice, once for the platform
// key and once for the default backend, so a single run of it can add both a pass and a failure.
void check_configuration(Io& io, const config::Config& config, Outcomes& outcomes) {
    io.console.print("[bold]1. Configuration Check[/]");
    if (is_set(config.platform.api_key)) {
        io.console.print("   ✅ Platform API key: Configured");
        outcomes.count(true);
    } else {
        io.console.print("   ❌ Platform API key: [red]Not configured[/]");
        outcomes.count(false);
    }
    // A reference into config, which outlives this call. The raw key goes to the lookups, while
    // the escaped copy is for printing, where brackets would be read as markup.
    const std::string& backend = config.defaults.backend;
    const std::string name = escape(backend);
    // Local backends are tested first because they are judged by address and need no key here; the
    // key test below is for the others. backend_url falls back to the default address, so a local
    // backend passes even when no address was configured.
    if (is_local_backend(backend)) {
        io.console.print("   ✅ Backend (" + name + "): " + escape(backend_url(config, backend)));
        outcomes.count(true);
    } else if (backend_key_configured(config, backend)) {
        io.console.print("   ✅ Backend (" + name + "): API key configured");
        outcomes.count(true);
    } else {
        io.console.print("   ❌ Backend (" + name + "): [red]API key not configured[/]");
        outcomes.count(false);
    }
    io.console.print();
}

// Times one health request. A missing key skips it, although the URL is still printed so that the
// user can see which platform is meant.
void check_platform(Io& io, const config::Config& config, const ProbeTimeouts& timeouts,
                    Outcomes& outcomes) {
    io.console.print("[bold]2. Platform API Connection[/]");
    io.console.print("   URL: " + escape(config.platform.url));
    if (!is_set(config.platform.api_key)) {
        io.console.print(NO_KEY_SKIP);
        ++outcomes.skipped;
    } else {
        // Declared outside the inner block so that it outlives the status, which is destroyed at
        // the closing brace, before any result line is printed. The later checks follow the same
        // pattern.
        HealthProbe result;
        {
            term::Status status(io.console, "   Testing connection...");
            result = test_platform_api(config, timeouts.health);
        }
        if (result.success) {
            io.console.print("   ✅ Connection: [green]Success[/]");
            io.console.print(fmt::format("   ✅ Response time: {}ms", result.response_time_ms));
        } else {
            io.console.print("   ❌ Connection: [red]Failed[/]");
            io.console.print("   ❌ Error: " + error_text(result.error));
        }
        outcomes.count(result.success);
    }
    io.console.print();
}

// Tells three answers apart: a failed request, a successful one with an empty list, and one with
// versions. Only the first counts as failed; an empty list prints its warnings and still counts as
// passed, since the endpoint did answer.
void check_versions(Io& io, const config::Config& config, const ProbeTimeouts& timeouts,
                    Outcomes& outcomes) {
    io.console.print("[bold]3. Versions Endpoint[/]");
    if (!is_set(config.platform.api_key)) {
        io.console.print(NO_KEY_SKIP);
        ++outcomes.skipped;
    } else {
        VersionsProbe result;
        {
            term::Status status(io.console, "   Fetching versions...");
            // The false leaves drafts out of the request, which is why the note below speaks of
            // published versions. An absent platform time-out leaves the client's own in force.
            result = test_versions_endpoint(config, false, timeouts.platform);
        }
        if (!result.success) {
            io.console.print("   ❌ Failed: " + error_text(result.error));
        } else if (result.versions.empty()) {
            io.console.print("   ⚠️  Versions found: 0");
            io.console.print("   ⚠️  [yellow]No published versions available[/]");
            io.console.print("   [dim]Note: Question sets must be published (status='active')[/]");
            io.console.print("   [dim]via Admin → Versions → Publish to be visible here.[/]");
        } else {
            io.console.print(fmt::format("   ✅ Versions found: {}", result.versions.size()));
            // The answer may name no current version even when its list has entries; the line then
            // ends in "None".
            io.console.print("   ✅ Current version: " +
                             escape(result.current_version.value_or("None")));
        }
        outcomes.count(result.success);
    }
    io.console.print();
}

// Fetches a whole question set and shows its totals. The probe does the counting, so this function
// only prints and tallies.
void check_questions(Io& io, const config::Config& config, const ProbeTimeouts& timeouts,
                     Outcomes& outcomes) {
    io.console.print("[bold]4. Questions Endpoint[/]");
    if (!is_set(config.platform.api_key)) {
        io.console.print(NO_KEY_SKIP);
        ++outcomes.skipped;
    } else {
        QuestionsProbe result;
        {
            term::Status status(io.console, "   Testing questions endpoint...");
            // Passing no version makes the probe ask for "current".
            result = test_questions_endpoint(config, std::nullopt, timeouts.platform);
        }
        if (result.success) {
            io.console.print(fmt::format("   ✅ Questions available: {}", result.question_count));
            io.console.print("   ✅ Version: " + escape(result.version));
            // Index 0 holds tier 1. The three numbers can add up to less than the total above,
            // because a question of another tier is counted in the total only.
            io.console.print(fmt::format("   ✅ Tier 1: {}, Tier 2: {}, Tier 3: {}",
                                         result.tier_counts[0], result.tier_counts[1],
                                         result.tier_counts[2]));
        } else {
            io.console.print("   ❌ Failed: " + error_text(result.error));
        }
        outcomes.count(result.success);
    }
    io.console.print();
}

// Contacts a local server, but makes no request for a cloud backend: that branch prints the name
// and counts a pass whether or not a key is set, the key having been judged in check 1.
void check_backend(Io& io, const config::Config& config, const ProbeTimeouts& timeouts,
                   Outcomes& outcomes) {
    io.console.print("[bold]5. Backend Connection[/]");
    const std::string& backend = config.defaults.backend;
    if (is_local_backend(backend)) {
        LocalBackendProbe result;
        {
            term::Status status(io.console, "   Testing " + escape(backend) + " connection...");
            result = test_local_backend(config, backend, timeouts.local_backend);
        }
        const std::string name = escape(capitalized(backend));
        if (result.success) {
            io.console.print("   ✅ " + name + ": [green]Connected[/]");
            // A server that answers without model names is still connected; only the line with the
            // number is left out.
            if (!result.models.empty()) {
                io.console.print(fmt::format("   ✅ Available models: {}", result.models.size()));
            }
        } else {
            io.console.print("   ❌ " + name + ": [red]Not reachable[/]");
            io.console.print("   ❌ Error: " + error_text(result.error));
        }
        outcomes.count(result.success);
    } else {
        io.console.print("   ℹ️  Using cloud backend (" + escape(backend) + ")");
        outcomes.count(true);
    }
    io.console.print();
}

}  // namespace

// Runs the checks in the order of their printed numbers, sharing one tally. Ctrl+C during a probe
// leaves through util::Interrupted, so no summary is printed then.
void run_full_diagnostics(Io& io, const ProbeTimeouts& timeouts) {
    clear_screen(io);
    print_header(io);
    io.console.print("[bold cyan]🔧 Running Full Diagnostics[/]");
    io.console.print();
    // Loaded once, so that all five checks judge the same settings even if the file changes
    // meanwhile.
    const config::Config config = config::Config::load();
    Outcomes outcomes;
    check_configuration(io, config, outcomes);
    check_platform(io, config, timeouts, outcomes);
    check_versions(io, config, timeouts, outcomes);
    check_questions(io, config, timeouts, outcomes);
    check_backend(io, config, timeouts, outcomes);

    io.console.print();
    io.console.print(separator());
    io.console.print();
    // Skips do not turn the result yellow by themselves, but they arise only without a platform
    // key, which is itself a failure. With no key and a reachable local backend the tally is 2
    // passed, 1 failed, 3 skipped, and the yellow line is shown.
    if (outcomes.failed == 0) {
        io.console.print(fmt::format("[bold green]✅ All checks passed! ({} passed, {} skipped)[/]",
                                     outcomes.passed, outcomes.skipped));
    } else {
        io.console.print(fmt::format(
            "[bold yellow]⚠️  Some checks failed: {} passed, {} failed, {} skipped[/]",
            outcomes.passed, outcomes.failed, outcomes.skipped));
    }
    end_screen(io);
}

}  // namespace olb::menu
