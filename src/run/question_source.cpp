/*
 * Gets a run's questions from a usable cached copy first and from the platform second.
 * obtain_question_set picks the route, fetch_and_cache downloads and parses a set before it
 * touches the cache, and readable_cached_set turns an unreadable entry into a plain miss. A stale
 * cached set is kept in hand during the fetch as the fallback. What the fetch throws lands in one
 * catch block, which sorts out interrupts, then missing versions, then other failures.
 */
#include "run/question_source.h"

#include <algorithm>
#include <exception>

#include "util/interrupt.h"
#include "util/utf8.h"

namespace olb::run {
using nlohmann::ordered_json;

namespace {

// Fetched by passing no version at all, and not looked up in the cache by obtain_question_set.
constexpr const char* CURRENT = "current";

// Folds ASCII letters only, so the result does not depend on the locale and the bytes of
// multi-byte characters pass through unchanged. "Version Not Found" matches.
bool contains_not_found(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text.find("not found") != std::string::npos;
}

void print_not_found_block(term::Console& console) {
    console.print("[red]Error: No benchmark questions available.[/]");
    console.print();
    console.print("[dim]This could mean:[/]");
    console.print("  • No benchmark version has been published yet");
    console.print("  • The requested version doesn't exist");
    console.print();
    console.print("[dim]Run 'olb-runner menu' → Utilities → Diagnostics to troubleshoot.[/]");
    console.print("[dim]Run 'olb-runner versions' to see the versions you can use.[/]");
}

// A request that got no answer from the platform at all (no connection, a
// time-out), as opposed to an answer with an error status.
bool unreachable(const std::exception& error) {
    // The pointer form of the cast gives null for other exception types, so a fetched set that
    // cannot be parsed does not count as unreachable.
    const auto* platform_error = dynamic_cast<const platform::PlatformAPIError*>(&error);
    return platform_error != nullptr && platform_error->no_answer();
}

void print_unreachable(term::Console& console, const std::string& url) {
    console.print("[red]Error: Could not reach the Platform API at " + term::escape(url) + "[/]");
    console.print(
        "[dim]Check your network, or the address in the platform.url setting of config.json "
        "(olb-runner menu → Utilities → Diagnostics tests it).[/]");
}

// A cached set that can be read; one that cannot counts as not cached.
std::optional<QuestionSet> readable_cached_set(platform::QuestionCache& cache,
                                               const std::string& version) {
    auto cached = cache.get(version);
    if (!cached) {
        return std::nullopt;
    }
    try {
        return read_question_set(*cached, version);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

QuestionSet fetch_and_cache(const QuestionSource& source, const std::string& version) {
    ordered_json fetched = version == CURRENT ? source.platform.get_questions(std::nullopt)
                                              : source.platform.get_questions(version);
    // A set that cannot be read is a failed fetch: it must not replace a
    // good cached set, and the stale one may still serve.
    QuestionSet set = read_question_set(fetched, version);
    // The mark comes from the fetched document, so a version that was cached as published and is
    // now a draft loses its entry.
    if (set.is_draft) {
        source.cache.clear(version);
    } else {
        source.cache.store(version, fetched);
    }
    return set;
}

}  // namespace

QuestionSet obtain_question_set(term::Console& console, term::Console& err,
                                const QuestionSource& source, const std::string& version,
                                bool is_draft) {
    console.print("Fetching questions from Platform API...");
    console.print("[dim]API URL: " + term::escape(source.platform_url) + "[/]");

    bool bypass_cache = is_draft;
    std::optional<QuestionSet> cached;
    if (!is_draft && version != CURRENT) {
        cached = readable_cached_set(source.cache, version);
        // Dropping the cached draft also removes the fallback: if the fetch below fails, the error
        // goes to the caller.
        if (cached && cached->is_draft) {
            console.print("[dim]Skipping cache for draft version (content may have changed)[/]");
            cached.reset();
            bypass_cache = true;
        }
    }
    if (bypass_cache) {
        console.print("[dim]Fetching fresh questions for draft version[/]");
    }
    if (cached && !source.cache.is_stale(version)) {
        console.print("[green]✓ Using cached questions[/]");
        return std::move(*cached);
    }

    try {
        QuestionSet fetched = fetch_and_cache(source, version);
        console.print("[green]✓ Connected to Platform API[/]");
        return fetched;
    } catch (const std::exception& error) {
        // Must come first, or Ctrl+C during the fetch could be taken for a failed fetch and
        // answered with the stale set.
        util::throw_if_interrupted();
        const std::string message = util::repair_utf8(error.what());
        // Checked before the fallback, so a version reported as missing ends in an error even when
        // a stale copy is at hand.
        if (contains_not_found(message)) {
            print_not_found_block(err);
            throw;
        }
        if (!cached) {
            if (unreachable(error)) {
                print_unreachable(err, source.platform_url);
            }
            throw;
        }
        err.print("[yellow]Warning: Could not fetch fresh questions (" + term::escape(message) +
                  "), using cache[/]");
        return std::move(*cached);
    }
}

}  // namespace olb::run
