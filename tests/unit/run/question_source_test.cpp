// Where the questions come from: cache, platform, stale fallback, drafts,
// and a version the platform does not have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/paths.h"
#include "platform/platform_client.h"
#include "platform/question_cache.h"
#include "run_env.h"
#include "util/files.h"
#include "util/time_format.h"

namespace olb::run::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks which copy of the questions a run uses and what it leaves in the cache. A test ages a
// cached set, sets the platform's reply, runs, and then reads the content of the first call: the
// sets differ in that text, so it tells which source won. The fixture's cache objects are made
// afresh on each use, so what they share with the run is the cache directory on disk.
class QuestionSourceTest : public RunEnv {
  protected:
    platform::QuestionCache cache() { return platform::QuestionCache(config::get_cache_dir()); }

    // Stores `document` under `version`, `age_days` old.
    void cache_set(const std::string& version, const ordered_json& document, int age_days) {
        auto c = cache();
        // The store must come first, since it writes the metadata file that is then read back and
        // given an older cached_at.
        c.store(version, document);
        auto metadata_path = c.version_dir(version) / "metadata.json";
        auto metadata = ordered_json::parse(*util::read_file(metadata_path));
        // The 64-bit type matters: 8 days are 691,200,000,000 microseconds, far beyond a 32-bit
        // int.
        const auto old = util::from_epoch_micros(util::to_epoch_micros(util::now_local()) -
                                                 std::int64_t{age_days} * 86400 * 1000000);
        metadata["cached_at"] = util::format_iso(old);
        util::write_file(metadata_path, metadata.dump());
    }

    std::size_t question_requests() {
        std::size_t n = 0;
        for (const auto& r : platform_.requests()) {
            // The comparison adds 1 for a match and 0 otherwise, so requests to other paths are
            // not counted.
            n += r.path == "/api/runner/questions";
        }
        return n;
    }

    static ordered_json set_of(const std::string& content, const std::string& version = "1.0.0") {
        return question_set(ordered_json::array({question(1, 1, content)}), version);
    }

    std::string asked_content() { return calls().at(0).content; }
};

TEST_F(QuestionSourceTest, CurrentIsFetchedWithoutQueryAndCachedUnderCurrent) {
    // Even at age 0 this copy must lose: "current" can point to another version at any time, so
    // the platform is asked.
    cache_set("current", set_of("stale cached"), 0);  // never read for "current"
    set_document(set_of("fresh", "2.0.0"));
    const std::string out = run(options());
    ASSERT_EQ(question_requests(), 1u);
    EXPECT_EQ(platform_.last_request().query, "");
    EXPECT_EQ(platform_.last_request().header("X-API-Key"), "platform-key");
    EXPECT_EQ(asked_content(), "fresh");
    EXPECT_THAT(out, HasSubstr("✓ Connected to Platform API\n"));
    EXPECT_EQ(cache().get("current")->at("questions")[0]["content"], "fresh");
    // The run row records the version the document states, not the word "current" that was asked
    // for.
    EXPECT_EQ(db().list_runs()[0].benchmark_version, "2.0.0");
}

TEST_F(QuestionSourceTest, NamedVersionIsFetchedAndCached) {
    set_document(set_of("fresh", "1.2.0"));
    auto o = options();
    o.benchmark_version = "1.2.0";
    run(o);
    EXPECT_EQ(platform_.last_request().param("version"), "1.2.0");
    EXPECT_TRUE(cache().get("1.2.0").has_value());
    EXPECT_FALSE(cache().is_stale("1.2.0"));
}

TEST_F(QuestionSourceTest, FreshCacheIsUsedWithoutAnyRequest) {
    // Six days old is still fresh, while the tests below use 8 days for a stale copy, so the limit
    // lies between the two.
    cache_set("1.2.0", set_of("cached", "1.2.0"), 6);
    set_document(set_of("platform", "1.2.0"));
    auto o = options();
    o.benchmark_version = "1.2.0";
    const std::string out = run(o);
    EXPECT_EQ(question_requests(), 0u);
    EXPECT_EQ(asked_content(), "cached");
    // The cache line follows the URL line directly, which leaves no room for a "Connected" message
    // when nothing was fetched.
    EXPECT_THAT(out,
                HasSubstr("API URL: " + platform_.base_url() + "\n✓ Using cached questions\n"));
}

TEST_F(QuestionSourceTest, StaleCacheIsRenewedFromThePlatform) {
    cache_set("1.2.0", set_of("cached", "1.2.0"), 8);
    set_document(set_of("platform", "1.2.0"));
    auto o = options();
    o.benchmark_version = "1.2.0";
    run(o);
    EXPECT_EQ(asked_content(), "platform");
    EXPECT_FALSE(cache().is_stale("1.2.0"));
    EXPECT_EQ(cache().get("1.2.0")->at("questions")[0]["content"], "platform");
}

TEST_F(QuestionSourceTest, StaleCacheServesWhenThePlatformFails) {
    cache_set("1.2.0", set_of("cached", "1.2.0"), 8);
    // The reply's square brackets must reach the warning unchanged, not be taken for console
    // markup.
    platform_.set_handler([](const fakes::RecordedRequest&) {
        return fakes::Reply::text(500, "down [for maintenance]");
    });
    auto o = options();
    o.benchmark_version = "1.2.0";
    const std::string out = run(o);
    EXPECT_EQ(asked_content(), "cached");
    EXPECT_THAT(out, HasSubstr("Warning: Could not fetch fresh questions (API error: down [for "
                               "maintenance]), using cache\n"));
}

TEST_F(QuestionSourceTest, StaleCacheServesWhenThePlatformAnswersGarbage) {
    cache_set("1.2.0", set_of("cached", "1.2.0"), 8);
    platform_.set_handler([](const fakes::RecordedRequest&) {
        // The reply is valid JSON with status 200, but 17 is not a question object. The fallback
        // therefore has to cover a set that cannot be read as well as a failed request.
        return fakes::Reply::json(200, R"({"questions":[17]})");
    });
    auto o = options();
    o.benchmark_version = "1.2.0";
    const std::string out = run(o);
    EXPECT_EQ(asked_content(), "cached");
    EXPECT_THAT(out, HasSubstr("Warning: Could not fetch fresh questions (Invalid question set"));
    // The unreadable set did not replace the cached one.
    EXPECT_EQ(cache().get("1.2.0")->at("questions")[0]["content"], "cached");
}

TEST_F(QuestionSourceTest, NotFoundNeverFallsBackToTheCache) {
    // The same 8-day-old copy that rescues a run from a 500 is ignored here: a 404 says the
    // version does not exist, so serving the old copy would hide that.
    cache_set("9.9.9", set_of("cached", "9.9.9"), 8);
    platform_.set_handler([](const fakes::RecordedRequest&) {
        return fakes::Reply::json(404, R"({"detail":"nope"})");
    });
    auto o = options();
    o.benchmark_version = "9.9.9";
    try {
        run(o);
        FAIL() << "expected an error";
    } catch (const platform::PlatformAPIError& error) {
        EXPECT_EQ(std::string(error.what()), "Resource not found");
    }
    // The run ends by throwing and returns no output, so the text is taken from what was printed
    // up to then.
    EXPECT_THAT(printed(),
                HasSubstr("Error: No benchmark questions available.\n\nThis could mean:\n"
                          "  • No benchmark version has been published yet\n"
                          "  • The requested version doesn't exist\n\n"
                          "Run 'olb-runner menu' → Utilities → Diagnostics to troubleshoot.\n"));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(db().list_runs().empty());
}

TEST_F(QuestionSourceTest, UnreachablePlatformWithoutCacheFailsBeforeAnyRunRow) {
    fakes::RefusingPort refusing;
    config_.platform.url = refusing.base_url();
    EXPECT_THROW(run(options()), platform::PlatformAPIError);
    // The "no questions" help belongs to a 404; a platform that cannot be reached says nothing
    // about which versions exist.
    EXPECT_THAT(printed(), Not(HasSubstr("No benchmark questions")));
    EXPECT_TRUE(db().list_runs().empty());
}

TEST_F(QuestionSourceTest, CachedDraftSetIsSkippedAndRemoved) {
    // The draft mark sits in the cached document, and this test does not set the is_draft option,
    // unlike DraftArgumentBypassesAFreshCache.
    auto draft = set_of("cached draft", "2.0.0-draft");
    draft["is_draft"] = true;
    cache_set("2.0.0-draft", draft, 0);
    auto fetched = set_of("fetched draft", "2.0.0-draft");
    fetched["is_draft"] = true;
    set_document(fetched);
    auto o = options();
    o.benchmark_version = "2.0.0-draft";
    const std::string out = run(o);
    EXPECT_THAT(out, HasSubstr("API URL: " + platform_.base_url() +
                               "\nSkipping cache for draft version (content may have changed)\n"
                               "Fetching fresh questions for draft version\n"
                               "✓ Connected to Platform API\n"));
    EXPECT_EQ(asked_content(), "fetched draft");
    // The old copy is deleted and the fetched draft is not stored in its place, so the next run
    // has to fetch again.
    EXPECT_FALSE(std::filesystem::exists(cache().version_dir("2.0.0-draft")));
}

TEST_F(QuestionSourceTest, CachedDraftSetIsNoFallback) {
    auto draft = set_of("cached draft", "2.0.0");
    draft["is_draft"] = true;
    // A published set this old would serve as the fallback when the platform fails. The draft mark
    // rules that out, so the platform's error reaches the caller.
    cache_set("2.0.0", draft, 30);
    platform_.set_handler(
        [](const fakes::RecordedRequest&) { return fakes::Reply::text(502, "bad"); });
    auto o = options();
    o.benchmark_version = "2.0.0";
    EXPECT_THROW(run(o), platform::PlatformAPIError);
    EXPECT_TRUE(db().list_runs().empty());
}

TEST_F(QuestionSourceTest, DraftArgumentBypassesAFreshCache) {
    cache_set("1.2.0", set_of("cached", "1.2.0"), 0);
    set_document(set_of("platform", "1.2.0"));
    auto o = options();
    o.benchmark_version = "1.2.0";
    // The option alone skips the cache, although the cached set is fresh and not marked as a
    // draft. The "Skipping cache" line is absent from the expected output for that reason.
    o.is_draft = true;
    const std::string out = run(o);
    EXPECT_THAT(out, HasSubstr("API URL: " + platform_.base_url() +
                               "\nFetching fresh questions for draft version\n✓ Connected"));
    EXPECT_EQ(asked_content(), "platform");
}

TEST_F(QuestionSourceTest, ActualVersionComesFromTheDocument) {
    struct Case {
        ordered_json version;  // null: member absent
        std::string expected;
    };
    // The version may be a string or an object with a semantic_version. An object without one, a
    // missing member or a number falls back to the requested 7.7.7.
    const std::vector<Case> cases = {
        {"3.1.0", "3.1.0"},
        {{{"semantic_version", "3.2.0"}}, "3.2.0"},
        {{{"checksum", "x"}}, "7.7.7"},
        {nullptr, "7.7.7"},
        {42, "7.7.7"},
    };
    for (const auto& c : cases) {
        auto document = question_set(ordered_json::array({question(1, 1, "Q")}));
        if (c.version.is_null()) {
            document.erase("version");
        } else {
            document["version"] = c.version;
        }
        set_document(document);
        auto o = options();
        o.benchmark_version = "7.7.7";
        o.is_draft = true;  // no cache in the way
        run(o);
        // Each turn adds a run to the same database, so the one row requested must be the newest
        // for the comparison to fit its case.
        EXPECT_EQ(db().list_runs(1)[0].benchmark_version, c.expected) << c.version.dump();
    }
}

}  // namespace
}  // namespace olb::run::testing
