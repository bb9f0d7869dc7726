// Elevated access and question texts against a fake platform: the user-info
// cache, the key it was fetched with, refreshes, failures, and the lookup of
// question texts through the map, the local cache and the platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "platform/question_cache.h"
#include "viewer/question_texts.h"
#include "viewer/user_access.h"
#include "viewer/viewer_handler.h"
#include "viewer/viewer_state.h"
#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

using fakes::FAKE_PLATFORM_KEY;
using fakes::FakePlatform;
using fakes::FakePlatformOptions;
using fakes::Reply;
using testing::ResponseSeed;
using testing::RunSeed;

// Runs the viewer's handler and lookup functions against a FakePlatform that records the requests
// it gets. Each test sets the role, question sets or canned replies on the platform, sends
// requests through the handler, and then checks both the answer and how often the platform was
// asked. What is remembered between requests lives outside the handler, in state shared by the
// process, so the order of calls within a test matters. The questions are wrapped in the shape in
// which the platform serves a set, with its version beside them.
nlohmann::ordered_json question_set(const nlohmann::ordered_json& questions) {
    return {{"version", {{"semantic_version", "1.0.0"}}}, {"questions", questions}};
}

class AccessTest : public testing::ViewerTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first; the configuration written below then points the viewer
        // at this test's platform.
        ViewerTest::SetUp();
        FakePlatformOptions options;
        options.questions = question_set(nlohmann::ordered_json::array());
        platform_ = std::make_unique<FakePlatform>(options);
        // The added slash checks that a base URL ending in one still yields the plain request
        // paths which requests_to compares exactly.
        write_config(FAKE_PLATFORM_KEY, platform_->base_url() + "/");
    }

    HttpReply get(std::string_view target) const {
        // A new handler serves each request, so an answer that is reused cannot have been kept in
        // the handler.
        return ViewerHandler(db_path()).handle("GET", target);
    }
    nlohmann::json get_json(std::string_view target) const {
        return nlohmann::json::parse(get(target).body);
    }

    // Counts requests by their path alone; query parameters are held apart from it, so a question
    // request counts whatever version it names.
    std::size_t requests_to(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : platform_->requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<FakePlatform> platform_;
};

TEST_F(AccessTest, UserInfoIsFetchedOnceAndPassedOnAsReceived) {
    EXPECT_EQ(get("/api/user-info").body,
              R"({"role": "user", "is_admin": false, "is_benchmark_developer": false, )"
              R"("is_moderator": false})");
    get("/api/user-info");
    get("/api/user-info?refresh=TRUE");
    get("/api/user-info?refresh=1");
    // Four requests so far and one fetch: neither "TRUE" nor "1" counts as a refresh, just the
    // lower-case "true" used below.
    EXPECT_EQ(requests_to("/api/runner/user-info"), 1u);
    const auto request = platform_->requests().front();
    EXPECT_EQ(request.header("X-API-Key"), FAKE_PLATFORM_KEY);

    get("/api/user-info?refresh=true");
    EXPECT_EQ(requests_to("/api/runner/user-info"), 2u);
}

TEST_F(AccessTest, ChangedKeyFetchesAgain) {
    get("/api/user-info");
    // The platform has to accept the new key before the viewer is configured with it, or the
    // second fetch would be refused.
    platform_->routes().set_api_key("another-key");
    write_config("another-key", platform_->base_url());
    get("/api/user-info");
    // The kept answer belongs to the key it was fetched with, so a new key asks again without a
    // refresh; the repeat below is then served from memory.
    EXPECT_EQ(requests_to("/api/runner/user-info"), 2u);
    get("/api/user-info");
    EXPECT_EQ(requests_to("/api/runner/user-info"), 2u);
}

// Each failed answer gives the default and is remembered for its key: the
// platform is asked again once that time has passed (the clock is the
// test's).
TEST_F(AccessTest, FailedFetchGivesTheDefaultUntilItsMemoryEnds) {
    // Shared with the clock function, which is stored in the viewer state and so must not refer to
    // a local of this test. It starts at the clock's epoch and moves when the test moves it.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    {
        ViewerState& state = viewer_state();
        // Held just for the exchange of the clock and let go at the end of the block, before the
        // requests that use the state.
        const std::lock_guard lock(state.mutex);
        state.now = [now] { return *now; };
    }
    // An error status, an empty object, JSON of the wrong type, text that is no JSON and a dropped
    // connection: a 200 status alone does not make an answer usable.
    const Reply failures[] = {
        Reply::json(500, R"({"detail": "boom"})"),
        Reply::json(200, "{}"),
        Reply::json(200, "[1, 2]"),
        Reply::text(200, "not json"),
        Reply::close_without_answer(),
    };
    std::size_t expected = 0;
    for (const auto& failure : failures) {
        platform_->routes().set_override("/api/runner/user-info", failure);
        // The default is dumped and parsed again to turn the ordered JSON into the type get_json
        // returns.
        EXPECT_EQ(get_json("/api/user-info"), nlohmann::json::parse(default_user_info().dump()));
        EXPECT_EQ(requests_to("/api/runner/user-info"), ++expected);
        // A responses request needs the same user info and shares the remembered failure, so the
        // count below stays as it was.
        EXPECT_FALSE(get_json("/api/responses?run_id=1")["has_elevated_access"]);
        EXPECT_EQ(requests_to("/api/runner/user-info"), expected) << "remembered";
        *now += FAILED_LOOKUP_MEMORY;
    }
    platform_->routes().clear_overrides();
    // The last step of the loop moved the clock past the fifth failure's memory, so this load asks
    // for the sixth time and succeeds.
    EXPECT_EQ(get_json("/api/user-info")["role"], "user");
    EXPECT_EQ(requests_to("/api/runner/user-info"), ++expected);
}

TEST_F(AccessTest, NoKeyAsksNothing) {
    // An absent key and an empty one are treated alike, and even a forced refresh sends no
    // request.
    for (const std::optional<std::string>& key :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        write_config(key, platform_->base_url());
        EXPECT_EQ(get("/api/user-info?refresh=true").body,
                  R"({"role": null, "is_admin": false, "is_benchmark_developer": false, )"
                  R"("is_moderator": false})");
    }
    EXPECT_TRUE(platform_->requests().empty());
}

TEST_F(AccessTest, ElevatedAccessRule) {
    struct Case {
        const char* json;
        bool elevated;
    };
    // Just the JSON value true in is_admin or is_benchmark_developer elevates. The role's name,
    // the moderator flag, the text "true" and the number 1 do not.
    const Case cases[] = {
        {R"({"is_admin": true})", true},
        {R"({"is_benchmark_developer": true})", true},
        {R"({"role": "admin", "is_moderator": true})", false},
        {R"({"is_admin": "true"})", false},
        {R"({"is_admin": 1})", false},
        {R"({})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_elevated_access(nlohmann::ordered_json::parse(c.json)), c.elevated) << c.json;
    }
}

TEST_F(AccessTest, ElevatedUserSeesFullTextsAndQuestions) {
    platform_->routes().set_role("developer");
    platform_->routes().add_question_set(
        "1.0.0", question_set({{{"id", 12}, {"tier", 1}, {"content", "Numeric question?"}},
                               {{"id", "t2-a"}, {"tier", 2}, {"content", ""}}}));
    // The first run in a new database gets id 1, which the request targets below rely on.
    const auto run = add_run(RunSeed{});
    ResponseSeed response;
    response.run_id = run;
    // The platform gives this id as the number 12 while the database holds text; the two must
    // still match.
    response.question_id = "12";
    // Longer than the 500 characters that a user without elevated access gets to see.
    response.response_text = std::string(600, 'x');
    add_response(response);
    response.question_id = "t2-a";
    add_response(response);

    auto page = get_json("/api/responses?run_id=1");
    EXPECT_TRUE(page["has_elevated_access"]);
    EXPECT_EQ(page["responses"][0]["response_text"], std::string(600, 'x'));
    EXPECT_EQ(page["responses"][0]["question_text"], "Numeric question?");
    EXPECT_FALSE(page["responses"][1].contains("question_text"));  // empty content

    // Taken before the next request, while the question fetch is still the last thing the platform
    // has received. The version asked for is that of the run.
    const auto fetch = platform_->requests().back();
    EXPECT_EQ(fetch.path, "/api/runner/questions");
    EXPECT_EQ(fetch.param("version"), "1.0.0");
    EXPECT_EQ(fetch.header("User-Agent"), "olb-runner/0.1.1");
    EXPECT_EQ(fetch.header("X-API-Key"), FAKE_PLATFORM_KEY);

    // Every responses request of such a user asks the platform again.
    const std::size_t before = requests_to("/api/runner/questions");
    get("/api/responses?run_id=1&verdict=ACCEPTED");
    EXPECT_GT(requests_to("/api/runner/questions"), before);
}

TEST_F(AccessTest, OnePlatformFetchServesEveryItemOfAPage) {
    platform_->routes().set_role("admin");
    platform_->routes().add_question_set(
        "1.0.0", question_set({{{"id", "known"}, {"tier", 1}, {"content", "Known question?"}}}));
    const auto run = add_run(RunSeed{});
    ResponseSeed response;
    response.run_id = run;
    // One id the platform knows and five it lacks: a lookup made anew for each missing text would
    // show up as extra requests.
    for (const std::string id : {"known", "gone-1", "gone-2", "gone-3", "gone-4", "gone-5"}) {
        response.question_id = id;
        add_response(response);
    }

    auto page = get_json("/api/responses?run_id=1");
    ASSERT_EQ(page["responses"].size(), 6u);
    EXPECT_EQ(page["responses"][0]["question_text"], "Known question?");
    for (std::size_t i = 1; i < 6; ++i) {
        EXPECT_FALSE(page["responses"][i].contains("question_text")) << i;
    }
    // The misses are settled by the one fetch made for the page. The smaller page below is a new
    // request and costs one more, hence 2.
    EXPECT_EQ(requests_to("/api/runner/questions"), 1u);

    get("/api/responses?run_id=1&page=1&per_page=3");
    EXPECT_EQ(requests_to("/api/runner/questions"), 2u);
}

TEST_F(AccessTest, ModeratorIsNotElevated) {
    platform_->routes().set_role("moderator");
    const auto run = add_run(RunSeed{});
    ResponseSeed response;
    response.run_id = run;
    // One character over the limit, so the cut shows: 500 characters and then three dots.
    response.response_text = std::string(501, 'y');
    add_response(response);
    auto page = get_json("/api/responses?run_id=1");
    EXPECT_FALSE(page["has_elevated_access"]);
    EXPECT_EQ(page["responses"][0]["response_text"], std::string(500, 'y') + "...");
    // Without elevated access the question texts are not even looked up.
    EXPECT_EQ(requests_to("/api/runner/questions"), 0u);
}

TEST_F(AccessTest, QuestionTextsComeFromTheLocalCacheWhenThePlatformLacksThem) {
    platform_->routes().set_role("admin");  // version 1.0.0 is unknown to the platform: 404
    platform::QuestionCache cache;
    // The viewer has no hold on this cache object, so the text reaches it through the storage that
    // the cache writes to.
    cache.store("1.0.0", question_set({{{"id", "c1"}, {"tier", 1}, {"content", "Cached text"}}}));
    const auto run = add_run(RunSeed{});
    ResponseSeed response;
    response.run_id = run;
    response.question_id = "c1";
    add_response(response);

    auto page = get_json("/api/responses?run_id=1");
    EXPECT_EQ(page["responses"][0]["question_text"], "Cached text");
}

TEST_F(AccessTest, LookupOrderMapThenCacheThenPlatform) {
    platform_->routes().add_question_set(
        "2.0.0", question_set({{{"id", "p1"}, {"content", "From platform"}},
                               {{"id", "shared"}, {"content", "Platform wins on merge"}}}));
    merge_question_texts({{"m1", "From map"}});
    // A text in the map is found before the platform is considered, although the last argument
    // permits asking it.
    EXPECT_EQ(get_question_text("m1", "2.0.0", true), "From map");
    EXPECT_TRUE(platform_->requests().empty());

    // Asking the platform takes both a version and the permission in the last argument; with
    // either one absent the result is empty and no request goes out.
    EXPECT_EQ(get_question_text("p1", std::nullopt, true), std::nullopt);
    EXPECT_EQ(get_question_text("p1", "2.0.0", false), std::nullopt);
    EXPECT_TRUE(platform_->requests().empty());

    EXPECT_EQ(get_question_text("p1", "2.0.0", true), "From platform");
    // The fetch for "p1" put the whole set into the map, so this text is found there without
    // permission to ask and the count stays at 1.
    EXPECT_EQ(get_question_text("shared", "2.0.0", false), "Platform wins on merge");
    EXPECT_EQ(requests_to("/api/runner/questions"), 1u);
}

TEST_F(AccessTest, QuestionIdsInTextForm) {
    // A numeric id becomes its decimal text. Entries without an id or content, or with a null or
    // empty id, are left out, so two of the six remain.
    auto texts = question_texts_of(question_set({
        {{"id", 12}, {"content", "int"}},
        {{"id", "12b"}, {"content", "text"}},
        {{"content", "no id"}},
        {{"id", "no-content"}},
        {{"id", nullptr}, {"content", "null id"}},
        {{"id", ""}, {"content", "empty id"}},
    }));
    EXPECT_EQ(texts, (QuestionTexts{{"12", "int"}, {"12b", "text"}}));
    // A document of the wrong shape, here a bare array and then a "questions" member that is text,
    // gives an empty map and no exception.
    EXPECT_TRUE(question_texts_of(nlohmann::ordered_json::array()).empty());
    EXPECT_TRUE(question_texts_of({{"questions", "nope"}}).empty());
}

}  // namespace
}  // namespace olb::viewer
