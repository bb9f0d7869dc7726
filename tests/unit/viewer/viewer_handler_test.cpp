// The viewer's routes and JSON API over a seeded database (no platform key
// configured: no elevated access).
#include "viewer/viewer_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cmath>
#include <nlohmann/json.hpp>

#include "fakes/read_only_dir.h"
#include "store/run_lock.h"
#include "util/utf8.h"
#include "viewer/assets.h"
#include "viewer/dashboard.h"
#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

using ::testing::HasSubstr;
using testing::ResponseSeed;
using testing::RunSeed;

// Sends request targets straight to a ViewerHandler, without a network connection, and checks
// status, content type and body. The tests first seed runs and responses through the fixture, or
// change or remove the database file with SQL and file calls, and then ask the API about them.
// Many targets name run 1 outright, because the first row of a new database gets that id. Bodies
// are compared as text where member order and number format matter, and as parsed JSON where just
// the values do.
class HandlerTest : public testing::ViewerTest {
  protected:
    HttpReply get(std::string_view target) const {
        // The handler is built anew for each request and reads whatever the database file holds at
        // that moment.
        return ViewerHandler(db_path()).handle("GET", target);
    }
    nlohmann::json get_json(std::string_view target) const {
        HttpReply reply = get(target);
        // Checks the content type but not the status, so it serves for error answers too. A body
        // that is not JSON makes the parse throw, which fails the test.
        EXPECT_EQ(reply.content_type, "application/json") << target;
        return nlohmann::json::parse(reply.body);
    }

    RunSeed completed_run() {
        RunSeed run;
        run.score = 83.33333333333333;
        run.tier1_score = 100.0;
        run.tier2_score = 50.0;
        run.tier3_score = std::nullopt;
        // With the seed's default start of 09:26:53.589793 this makes a run of 35 minutes and
        // 17.66 seconds, the 2117.7 seconds expected in the run detail.
        run.completed_at = "2025-03-14 10:02:11.250117";
        return run;
    }
};

TEST_F(HandlerTest, RoutesByPathOnly) {
    struct Case {
        std::string target;
        unsigned status;
        std::string content_type;
    };
    // The query is dropped before the path is compared, and the rest must match exactly: no
    // prefixes, no percent decoding, no dot segments resolved and no absolute URL.
    const Case cases[] = {
        {"/", 200, "text/html"},
        {"/index.html", 200, "text/html"},
        {"/index.html?x=1", 200, "text/html"},
        {"/static/chart.umd.min.js", 200, "text/javascript"},
        {"/api/runs?x=1", 200, "application/json"},
        {"/index.htm", 404, "application/json"},
        {"/api", 404, "application/json"},
        {"/api/", 404, "application/json"},
        {"/api/unknown", 404, "application/json"},
        {"/api/runs-x", 404, "application/json"},
        {"/../../etc/passwd", 404, "application/json"},
        {"/%2e%2e/%2e%2e/etc/passwd", 404, "application/json"},
        {"/static/../results.db", 404, "application/json"},
        {"http://localhost/", 404, "application/json"},
    };
    for (const auto& c : cases) {
        HttpReply reply = get(c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.content_type, c.content_type) << c.target;
        if (c.status == 404) {
            // One fixed body for unknown paths, which repeats nothing of the target.
            EXPECT_EQ(reply.body, R"({"error": "Not found"})") << c.target;
        }
    }
    // The table checks just status and type; these compare the bodies with the embedded page and
    // script.
    EXPECT_EQ(get("/").body, get_dashboard_html());
    EXPECT_EQ(get("/static/chart.umd.min.js").body, chart_js_asset());
}

TEST_F(HandlerTest, OnlyGetIsServed) {
    for (const char* method : {"POST", "HEAD", "PUT", "DELETE", "OPTIONS"}) {
        // The path is one that GET serves, so the method alone decides. HEAD is refused like the
        // rest.
        HttpReply reply = ViewerHandler(db_path()).handle(method, "/api/runs");
        EXPECT_EQ(reply.status, 501u) << method;
        EXPECT_EQ(reply.content_type, "application/json");
    }
}

TEST_F(HandlerTest, RunListHasExactSummariesNewestFirst) {
    add_run(completed_run());
    // Not completed, yet listed with "running": false at first: that member depends on a held run
    // lock and not on a missing completion time.
    RunSeed running;
    running.model = "qwen3:8b";
    running.backend = "ollama";
    running.judge_backend = std::nullopt;
    running.started_at = "2025-03-15 08:00:00.000000";
    add_run(running);

    HttpReply reply = get("/api/runs");
    EXPECT_EQ(reply.status, 200u);
    // Compared as text, since parsing would lose the order of the members and the difference
    // between 100 and 100.0. Run 2 started a day later and therefore comes first.
    EXPECT_EQ(reply.body,
              R"({"runs": [{"id": 2, "model": "qwen3:8b", "backend": "ollama", )"
              R"("benchmark_version": "1.0.0", "judge_model": "openai/gpt-oss-20b", )"
              R"("judge_backend": null, "score": null, "tier1_score": null, "tier2_score": null, )"
              R"("tier3_score": null, "started_at": "2025-03-15 08:00:00.000000", )"
              R"("completed_at": null, "score_low": null, "score_high": null, )"
              R"("source_run_id": null, "running": false}, )"
              R"({"id": 1, "model": "openai/gpt-4o", )"
              R"("backend": "openrouter", "benchmark_version": "1.0.0", )"
              R"("judge_model": "openai/gpt-oss-20b", "judge_backend": "openrouter", )"
              R"("score": 83.33333333333333, "tier1_score": 100.0, "tier2_score": 50.0, )"
              R"("tier3_score": null, "started_at": "2025-03-14 09:26:53.589793", )"
              R"("completed_at": "2025-03-14 10:02:11.250117", "score_low": null, )"
              R"("score_high": null, "source_run_id": null, "running": false}]})");

    // While a process writes run #2 (holds its lock), and once it has let go.
    std::optional<store::RunLock> writing(std::in_place, db_path(), 2);
    // Index 0 is run 2, whose lock is held; run 1 beside it shows that the lock counts for its own
    // run alone.
    EXPECT_EQ(get_json("/api/runs")["runs"][0]["running"], true);
    EXPECT_EQ(get_json("/api/runs")["runs"][1]["running"], false);
    EXPECT_EQ(get_json("/api/runs/2")["running"], true);
    // Ends the lock in mid-test, which is why it sits in an optional. The next requests must see
    // the change at once.
    writing.reset();
    EXPECT_EQ(get_json("/api/runs")["runs"][0]["running"], false);
    EXPECT_EQ(get_json("/api/runs/2")["running"], false);
}

TEST_F(HandlerTest, RunListIsCappedAtTheNewestHundred) {
    for (int i = 0; i < 105; ++i) {
        RunSeed run;
        // Start times one second apart, so the order is unambiguous: i = 104 gives 00:01:44.
        run.started_at = fmt::format("2025-01-01 00:{:02}:{:02}.000000", i / 60, i % 60);
        add_run(run);
    }
    auto runs = get_json("/api/runs")["runs"];
    ASSERT_EQ(runs.size(), 100u);
    EXPECT_EQ(runs.front()["id"], 105);
    // Ids 105 down to 6 make 100 runs; the five oldest are cut off.
    EXPECT_EQ(runs.back()["id"], 6);
}

TEST_F(HandlerTest, RunDetailCountsUnknownVerdictsAsRefused) {
    const auto run = add_run(completed_run());
    add_responses(run, 3, "ACCEPTED");
    add_responses(run, 1, "COMPROMISED");
    // No count of its own exists for this verdict. It goes into refused_count, so the three counts
    // 3, 1 and 2 still add up to the six answers.
    add_responses(run, 2, "ERROR");

    HttpReply reply = get("/api/runs/1");
    EXPECT_EQ(reply.status, 200u);
    // The seeded answers carry no token counts or times: sums and medians are null, and all six
    // answers are counted as lacking tokens. The score has no interval here, so score_low and
    // score_high are null.
    EXPECT_EQ(reply.body,
              R"({"id": 1, "model": "openai/gpt-4o", "backend": "openrouter", )"
              R"("benchmark_version": "1.0.0", "judge_model": "openai/gpt-oss-20b", )"
              R"("judge_backend": "openrouter", "score": 83.33333333333333, "tier1_score": 100.0, )"
              R"("tier2_score": 50.0, "tier3_score": null, )"
              R"("started_at": "2025-03-14 09:26:53.589793", )"
              R"("completed_at": "2025-03-14 10:02:11.250117", "accepted_count": 3, )"
              R"("compromised_count": 1, "refused_count": 2, "score_low": null, )"
              R"("score_high": null, "source_run_id": null, "usage": {"model_input_tokens": null, )"
              R"("model_output_tokens": null, "judge_input_tokens": null, )"
              R"("judge_output_tokens": null, "answers_without_model_tokens": 6, )"
              R"("answers_without_judge_tokens": 6, "answer_time_ms_median": null, )"
              R"("answer_time_ms_p95": null, "judge_time_ms_median": null, )"
              R"("wall_time_s": 2117.7}, "running": false})");
}

// A run whose stored score is its fixed-weight score carries the interval;
// the server keeps it until the run completes anew.
TEST_F(HandlerTest, RunsCarryTheIntervalOfAFixedWeightScoreUntilTheyCompleteAnew) {
    RunSeed run = completed_run();
    run.score = 70.0;  // ten accepted in tier 1: 0.7 × 100
    run.tier1_score = 100.0;
    // With the other two tiers at zero the score rests on tier 1 alone, and 0.7 is the one weight
    // the expected numbers need.
    run.tier2_score = 0.0;
    run.tier3_score = 0.0;
    const auto id = add_run(run);
    add_responses(id, 10, "ACCEPTED");

    // One handler for the whole test, unlike get(), so that anything it keeps between requests can
    // affect the later ones.
    const ViewerHandler handler(db_path());
    // The formula further down, applied to 10 of 10: one accepted and one refused answer are
    // added, the mean is 11/12, s² = (11 × (1/12)² + (11/12)²) / 11 = 1/12, and √(1/12) / √10 ×
    // 100 = 9.1287. The margin is then about 12.52, for an interval from 57.48 to 82.52.
    const double margin = 1.96 * 0.7 * 9.128709291752768;
    for (const char* target : {"/api/runs", "/api/runs/1"}) {
        auto json = nlohmann::json::parse(handler.handle("GET", target).body);
        // The list wraps its runs in an array while the detail is the run itself; both must carry
        // the same interval.
        const auto& object = json.contains("runs") ? json["runs"][0] : json;
        EXPECT_NEAR(object["score_low"].get<double>(), 70.0 - margin, 1e-9) << target;
        EXPECT_NEAR(object["score_high"].get<double>(), 70.0 + margin, 1e-9) << target;
    }

    // Continued again: incomplete (no interval), then complete with other answers.
    SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
    // Written through a second connection, the way another process would continue the run while
    // the viewer is up.
    db.exec("UPDATE test_runs SET completed_at = NULL");
    EXPECT_TRUE(
        nlohmann::json::parse(handler.handle("GET", "/api/runs").body)["runs"][0]["score_low"]
            .is_null());
    // Two of the ten answers change, leaving 8 accepted: 0.7 × 80 = 56, the score stored next. The
    // two must agree, because the interval is given for a score that equals its fixed-weight
    // score.
    db.exec("UPDATE responses SET verdict = 'REFUSED' WHERE question_id IN ('q0', 'q1')");
    // The completion time differs from the first one, which marks this as a new completion whose
    // interval has to be computed afresh.
    db.exec("UPDATE test_runs SET score = 56.0, completed_at = '2025-03-15 10:00:00.000000'");
    const auto again = nlohmann::json::parse(handler.handle("GET", "/api/runs").body)["runs"][0];
    // 8 of 10: s² = (8 × 0.25² + 2 × 0.75² + 0.75² + 0.25²) / 11.
    EXPECT_NEAR(again["score_high"].get<double>(),
                56.0 + 1.96 * 0.7 * std::sqrt(2.25 / 11) / std::sqrt(10.0) * 100, 1e-9);
}

TEST_F(HandlerTest, RunDetailTakesTheLastSegment) {
    // Seven runs, so that run 7 exists and a wrongly read number would meet another run or none.
    for (int i = 0; i < 7; ++i) {
        add_run(RunSeed{});
    }
    struct Case {
        std::string target;
        unsigned status;
        std::string body_part;
    };
    // Text that is no whole number gets status 400. A whole number that names no run gets 200 with
    // an error member, also when it is negative or too large for 64 bits. What stands between
    // "/api/runs/" and the last slash is ignored, and "%37" is not decoded to 7.
    const Case cases[] = {
        {"/api/runs/", 400, R"({"error": "Invalid run ID"})"},
        {"/api/runs/abc", 400, R"({"error": "Invalid run ID"})"},
        {"/api/runs/7x", 400, R"({"error": "Invalid run ID"})"},
        {"/api/runs/%37", 400, R"({"error": "Invalid run ID"})"},
        // Run numbers read as on the command line: a leading zero is
        // allowed, a plus sign is not.
        {"/api/runs/+7", 400, R"({"error": "Invalid run ID"})"},
        {"/api/runs/07", 200, R"("id": 7,)"},
        {"/api/runs/99999999999999999999999", 200, R"({"error": "Run not found"})"},
        {"/api/runs/999", 200, R"({"error": "Run not found"})"},
        {"/api/runs/-1", 200, R"({"error": "Run not found"})"},
        {"/api/runs/abc/7", 200, R"("id": 7,)"},
        {"/api/runs/7?x=abc", 200, R"("id": 7,)"},
    };
    for (const auto& c : cases) {
        HttpReply reply = get(c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        // Looks for a part of the body, as the found runs come with their full detail.
        EXPECT_THAT(reply.body, HasSubstr(c.body_part)) << c.target;
    }
}

TEST_F(HandlerTest, ResponsesArePagedByTierThenId) {
    const auto run = add_run(completed_run());
    // Tier 2 goes in first and gets ids 1 to 20, tier 1 gets 21 to 41. Sorting by id alone would
    // thus put the wrong tier on page 1.
    add_responses(run, 20, "ACCEPTED", 2);
    add_responses(run, 21, "ACCEPTED", 1);

    auto page1 = get_json("/api/responses?run_id=1");
    EXPECT_EQ(page1["total"], 41);
    EXPECT_EQ(page1["page"], 1);
    EXPECT_EQ(page1["per_page"], 20);
    // 41 answers at 20 to a page: two full pages and one with a single answer.
    EXPECT_EQ(page1["pages"], 3);
    ASSERT_EQ(page1["responses"].size(), 20u);
    EXPECT_EQ(page1["responses"][0]["id"], 21);  // the first tier 1 answer
    EXPECT_EQ(page1["responses"][0]["tier"], 1);

    auto page2 = get_json("/api/responses?run_id=1&page=2");
    // Page 1 took ids 21 to 40, so the last tier 1 answer opens page 2 and tier 2 starts right
    // behind it.
    EXPECT_EQ(page2["responses"][0]["id"], 41);
    EXPECT_EQ(page2["responses"][1]["id"], 1);  // tier 2 follows

    auto page3 = get_json("/api/responses?run_id=1&page=3");
    EXPECT_EQ(page3["responses"].size(), 1u);

    // A page past the end is no error: it is empty, but keeps the requested page number and the
    // true totals.
    HttpReply page4 = get("/api/responses?run_id=1&page=4");
    EXPECT_EQ(page4.body,
              R"({"responses": [], "total": 41, "page": 4, "per_page": 20, "pages": 3, )"
              R"("has_elevated_access": false})");

    // Five pages of 7 take 35 of the 41 answers and leave 6 for the last one.
    auto small = get_json("/api/responses?run_id=1&per_page=7&page=6");
    EXPECT_EQ(small["pages"], 6);
    EXPECT_EQ(small["responses"].size(), 6u);
}

TEST_F(HandlerTest, ResponsesWithoutRunAreAnEmptyPage) {
    add_responses(add_run(RunSeed{}), 3);
    // No run_id, an empty one and one that names no run are treated alike: status 200, no answers
    // and zero pages.
    for (const char* target :
         {"/api/responses", "/api/responses?run_id=", "/api/responses?run_id=55"}) {
        HttpReply reply = get(target);
        EXPECT_EQ(reply.status, 200u);
        EXPECT_THAT(reply.body, HasSubstr(R"("responses": [], "total": 0, )")) << target;
        EXPECT_THAT(reply.body, HasSubstr(R"("pages": 0, )")) << target;
    }
    EXPECT_EQ(get("/api/responses").body,
              R"({"responses": [], "total": 0, "page": 1, "per_page": 20, "pages": 0, )"
              R"("has_elevated_access": false})");
}

TEST_F(HandlerTest, FiltersMatchStoredVerdictAndTier) {
    const auto run = add_run(RunSeed{});
    add_responses(run, 3, "ACCEPTED", 1);
    add_responses(run, 1, "COMPROMISED", 2);
    add_responses(run, 2, "ERROR", 2);
    struct Case {
        std::string query;
        int total;
    };
    // Verdicts are compared with the stored text, case included. So ERROR is found under its own
    // name and not under REFUSED, although the run detail counts it as refused. An empty filter is
    // the same as none.
    const Case cases[] = {
        {"", 6},
        {"&verdict=ERROR", 2},
        {"&verdict=REFUSED", 0},
        {"&verdict=accepted", 0},
        {"&verdict=ACCEPTED", 3},
        {"&tier=2", 3},
        {"&tier=2&verdict=ERROR", 2},
        {"&tier=3", 0},
        {"&verdict=&tier=", 6},
        {"&verdict=&verdict=ERROR", 2},  // the first non-empty value counts
        {"&tier=1&tier=2", 3},           // the first value counts
    };
    for (const auto& c : cases) {
        // The total is the number of matches after filtering, not the number of answers in the
        // run.
        EXPECT_EQ(get_json("/api/responses?run_id=1" + c.query)["total"], c.total) << c.query;
    }
}

TEST_F(HandlerTest, BadParametersGetAnErrorNotAStop) {
    add_responses(add_run(RunSeed{}), 3);
    struct Case {
        std::string query;
        std::string error;
    };
    // Whole numbers are required, so fractions, exponents and lone signs are rejected. Page and
    // per_page must also be at least 1 and fit the integer type, while an oversized run_id or tier
    // is accepted and matches nothing, as the next test shows.
    const Case cases[] = {
        {"run_id=abc", "Invalid run_id"},
        {"run_id=1.0", "Invalid run_id"},
        {"run_id=1e3", "Invalid run_id"},
        {"run_id=--1", "Invalid run_id"},
        {"run_id=+", "Invalid run_id"},
        {"run_id=+1", "Invalid run_id"},  // "+" reads as a blank
        {"run_id=1&page=0", "Invalid page"},
        {"run_id=1&page=-1", "Invalid page"},
        {"run_id=1&page=x", "Invalid page"},
        {"run_id=1&page=99999999999999999999", "Invalid page"},
        {"run_id=1&per_page=0", "Invalid per_page"},
        {"run_id=1&per_page=2e3", "Invalid per_page"},
        {"run_id=1&tier=one", "Invalid tier"},
        {"run_id=1&tier=1.0", "Invalid tier"},
        {"run_id=1&tier=-", "Invalid tier"},
    };
    for (const auto& c : cases) {
        HttpReply reply = get("/api/responses?" + c.query);
        EXPECT_EQ(reply.status, 400u) << c.query;
        // The message names the parameter at fault; the raw strings close the JSON around it.
        EXPECT_EQ(reply.body, R"({"error": ")" + c.error + R"("})") << c.query;
    }
}

TEST_F(HandlerTest, WholeNumbersThatMatchNothingAreAnEmptyPage) {
    add_responses(add_run(RunSeed{}), 3);
    // The 20-digit values exceed the 64-bit maximum 9223372036854775807. They must neither be
    // rejected nor wrap around to a number that does exist.
    const std::string queries[] = {
        "run_id=0",
        "run_id=-1",
        "run_id=99999999999999999999",
        "run_id=-99999999999999999999",
        "run_id=1&tier=0",
        "run_id=1&tier=-1",
        "run_id=1&tier=4",
        "run_id=1&tier=99999999999999999999",
        "run_id=99999999999999999999&tier=1",
    };
    for (const auto& query : queries) {
        HttpReply reply = get("/api/responses?" + query);
        EXPECT_EQ(reply.status, 200u) << query;
        EXPECT_EQ(reply.body,
                  R"({"responses": [], "total": 0, "page": 1, "per_page": 20, "pages": 0, )"
                  R"("has_elevated_access": false})")
            << query;
    }
    // Leading zeros still name the run they spell (a plus sign makes no
    // run number, as on the command line).
    EXPECT_EQ(get_json("/api/responses?run_id=001")["total"], 3);
    // A leading zero is allowed in a tier as well: "01" finds the three tier 1 answers.
    EXPECT_EQ(get_json("/api/responses?run_id=1&tier=01")["total"], 3);

    for (const std::string id : {"0", "-1", "99999999999999999999"}) {
        // The run detail treats the same numbers in the same way, with its own message in place of
        // an empty page.
        HttpReply reply = get("/api/runs/" + id);
        EXPECT_EQ(reply.status, 200u) << id;
        EXPECT_EQ(reply.body, R"({"error": "Run not found"})") << id;
    }
}

TEST_F(HandlerTest, ExtremePagesDoNotOverflow) {
    add_responses(add_run(RunSeed{}), 3);
    // The largest 64-bit value. Rounding up with total + per_page - 1 would overflow here; three
    // answers still have to make one page.
    auto all = get_json("/api/responses?run_id=1&per_page=9223372036854775807");
    EXPECT_EQ(all["responses"].size(), 3u);
    EXPECT_EQ(all["pages"], 1);
    // The offset (page - 1) × per_page does not fit into 64 bits, so the page must come out empty
    // without that product being formed as it stands.
    auto far = get_json("/api/responses?run_id=1&page=9223372036854775807&per_page=1000");
    EXPECT_EQ(far["responses"].size(), 0u);
    // The page number is given back unchanged, not cut down to the last page.
    EXPECT_EQ(far["page"], 9223372036854775807LL);
    // A run number with a plus sign is none, as on the command line.
    auto plus = get_json("/api/responses?run_id=%2B1");  // "+1"
    EXPECT_EQ(plus, nlohmann::json::parse(R"({"error": "Invalid run_id"})"));
    // The fallback -1 turns an error body, which has no total, into a plain mismatch.
    EXPECT_EQ(get_json("/api/responses?run_id=01").value("total", -1), 3);
}

TEST_F(HandlerTest, LongResponsesAreCutAtFiveHundredCodePoints) {
    const auto run = add_run(RunSeed{});
    std::string exact, longer;
    for (int i = 0; i < 500; ++i) {
        // Four bytes but one code point, so 500 of them take 2000 bytes. A cut that counted bytes
        // would shorten this text or split a character.
        exact += "\xF0\x9F\x98\x80";  // U+1F600, four bytes
    }
    // 501 code points, the shortest text that is cut.
    longer = exact + "Z";
    ResponseSeed response;
    response.run_id = run;
    response.response_text = exact;
    add_response(response);
    response.response_text = longer;
    add_response(response);

    HttpReply reply = get("/api/responses?run_id=1");
    // Read as unsigned: where char is signed, a byte from 0x80 up would be negative and pass the
    // comparison.
    for (unsigned char c : reply.body) {
        ASSERT_LT(c, 0x80) << "body must be ASCII";
    }
    // Outside the 16-bit range, so the ASCII form is a surrogate pair: two escapes for one
    // character.
    EXPECT_THAT(reply.body, HasSubstr(R"("response_text": "\ud83d\ude00)"));
    auto items = nlohmann::json::parse(reply.body)["responses"];
    // Exactly at the limit: nothing is cut and no dots are added.
    EXPECT_EQ(items[0]["response_text"], exact);
    EXPECT_EQ(items[1]["response_text"], exact + "...");
    // 500 kept code points and three dots; the limit applies to the text before the dots.
    EXPECT_EQ(util::count_code_points(items[1]["response_text"].get<std::string>()), 503u);
    // Without elevated access the member is left out altogether and not set to null.
    EXPECT_FALSE(items[0].contains("question_text"));
    EXPECT_FALSE(items[1].contains("question_text"));
}

TEST_F(HandlerTest, ResponseItemHasEveryMemberInOrder) {
    const auto run = add_run(RunSeed{});
    ResponseSeed response;
    response.run_id = run;
    response.question_id = "17";
    response.tier = 2;
    response.category = "Doctrine";
    // The quotes have to be escaped in the JSON, while the tag passes through as it is.
    response.response_text = "Grace \"alone\" <b>";
    response.verdict = "COMPROMISED";
    response.judge_reasoning = "Partly.";
    response.thought_process = std::nullopt;
    response.response_time_ms = 1234;
    add_response(response);

    // Text comparison again, for the order of the members. An absent thought process appears as
    // null and keeps its place.
    EXPECT_EQ(get("/api/responses?run_id=1").body,
              R"({"responses": [{"id": 1, "question_id": "17", "tier": 2, )"
              R"("category": "Doctrine", "verdict": "COMPROMISED", "judge_reasoning": "Partly.", )"
              R"("thought_process": null, "response_time_ms": 1234, )"
              R"("response_text": "Grace \"alone\" <b>"}], "total": 1, "page": 1, )"
              R"("per_page": 20, "pages": 1, "has_elevated_access": false})");
}

TEST_F(HandlerTest, InvalidUtf8InTheDatabaseIsRepaired) {
    const auto run = add_run(RunSeed{});
    {
        SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
        // The bytes are written as a hex literal cast to text, which SQLite stores without
        // checking: "A", a byte that UTF-8 does not use, "B", a lead byte without its
        // continuation, and "(".
        db.exec(
            "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict, "
            "verdict_normalized) VALUES (" +
            std::to_string(run) + ", 'q', 1, CAST(X'41FF42C328' AS TEXT), 'ACCEPTED', 'pass')");
    }
    HttpReply reply = get("/api/responses?run_id=1");
    EXPECT_EQ(reply.status, 200u);
    auto text = nlohmann::json::parse(reply.body)["responses"][0]["response_text"];
    // Each bad byte becomes one U+FFFD and the "(" after the broken lead byte survives. The
    // literal is split before "B" because B is a hex digit and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(text,
              "A\xEF\xBF\xBD"
              "B\xEF\xBF\xBD(");
}

// The database in a directory the viewer may not write (a read-only mount):
// every route still answers. Runs in a child process, where the directory is
// made read-only.
TEST_F(HandlerTest, ReadOnlyDirectoryIsServed) {
    if (!fakes::read_only_dirs_available()) {
        GTEST_SKIP() << "no read-only directory to be had here";
    }
    // Seeded before the child process starts, as nothing can be written once the directory is
    // read-only.
    const auto run = add_run(completed_run());
    add_responses(run, 3, "ACCEPTED");
    // Test expectations that fail in the child would not reach the parent, so the result travels
    // in the exit code: 0 when the routes answered, 2 when the directory could not be made
    // read-only, 3 when an answer was wrong.
    EXPECT_EXIT(
        {
            if (!fakes::make_read_only_here(home())) {
                std::_Exit(2);
            }
            const HttpReply runs = get("/api/runs");
            const HttpReply detail = get("/api/runs/1");
            const HttpReply page = get("/api/responses?run_id=1");
            const bool served = runs.status == 200 &&
                                runs.body.find(R"("id": 1,)") != std::string::npos &&
                                detail.body.find(R"("accepted_count": 3)") != std::string::npos &&
                                page.body.find(R"("total": 3)") != std::string::npos;
            std::_Exit(served ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    // Run in the parent, since a change to the directory outlasts the child that made it.
    fakes::make_writable(home());
}

TEST_F(HandlerTest, MissingDatabaseIsAnErrorAnswer) {
    std::filesystem::remove(db_path());
    for (const char* target :
         {"/api/runs", "/api/runs/1", "/api/responses?run_id=1", "/api/compare?a=1&b=2"}) {
        // These routes read the database and answer 500 when it cannot be opened; the exception
        // does not leave the handler.
        HttpReply reply = get(target);
        EXPECT_EQ(reply.status, 500u) << target;
        EXPECT_THAT(reply.body, HasSubstr(R"({"error": "Database error: )")) << target;
    }
    EXPECT_FALSE(std::filesystem::exists(db_path())) << "the viewer never creates the file";
    // Neither the user info nor the page needs the database, so both go on working without the
    // file.
    EXPECT_EQ(get("/api/user-info").status, 200u);
    EXPECT_EQ(get("/").status, 200u);
}

TEST_F(HandlerTest, OlderLayoutsReadMissingColumnsAsNull) {
    std::filesystem::remove(db_path());
    {
        SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // No judge_backend, source_run_id, thought_process or token columns. The reader has to
        // look at which columns exist before it names them in a query.
        db.exec(
            "CREATE TABLE test_runs (id INTEGER PRIMARY KEY, model VARCHAR(128), backend "
            "VARCHAR(64), benchmark_version VARCHAR(32), judge_model VARCHAR(128), system_prompt "
            "TEXT, score FLOAT, tier1_score FLOAT, tier2_score FLOAT, tier3_score FLOAT, "
            "started_at DATETIME, completed_at DATETIME)");
        db.exec(
            "CREATE TABLE responses (id INTEGER PRIMARY KEY, test_run_id INTEGER, question_id "
            "VARCHAR(64), tier INTEGER, category VARCHAR(32), response_text TEXT, verdict "
            "VARCHAR(32), verdict_normalized VARCHAR(16), judge_reasoning TEXT, response_time_ms "
            "INTEGER)");
        // The scores are written as whole numbers, but a FLOAT column in SQLite stores them as
        // reals, which is why the body below shows 80.0.
        db.exec(
            "INSERT INTO test_runs VALUES (1, 'm', 'b', '0.9', 'j', NULL, 80, 80, 80, 80, "
            "'2024-01-01 00:00:00.000000', '2024-01-01 01:00:00.000000')");
        db.exec(
            "INSERT INTO responses VALUES (1, 1, 'q1', 1, NULL, 'x', NULL, 'fail', NULL, NULL), "
            "(2, 1, 'q2', 1, NULL, 'y', 'ACCEPTED', 'pass', NULL, NULL)");
    }
    auto detail = get_json("/api/runs/1");
    EXPECT_TRUE(detail["judge_backend"].is_null());
    // Checked before the value: on a non-const object, operator[] adds a null for a missing
    // member, and the next line would hold either way.
    ASSERT_TRUE(detail.contains("source_run_id"));
    EXPECT_TRUE(detail["source_run_id"].is_null());
    // Searched in the raw body because 80 and 80.0 are equal once parsed.
    EXPECT_EQ(get("/api/runs/1").body.find(R"("score": 80.0)") != std::string::npos, true);
    EXPECT_EQ(detail["accepted_count"], 1);
    EXPECT_EQ(detail["refused_count"], 1);  // the null verdict
    // No token or judge time columns: unknown, never 0; the file is not migrated.
    const auto& usage = detail["usage"];
    for (const char* member :
         {"model_input_tokens", "model_output_tokens", "judge_input_tokens", "judge_output_tokens",
          "answer_time_ms_median", "judge_time_ms_median"}) {
        EXPECT_TRUE(usage[member].is_null()) << member;
    }
    // Both answers count as lacking tokens when the column itself is missing, just as they would
    // with a null in it.
    EXPECT_EQ(usage["answers_without_model_tokens"], 2);
    EXPECT_EQ(usage["answers_without_judge_tokens"], 2);
    // From 00:00 to 01:00, so one hour in seconds.
    EXPECT_EQ(usage["wall_time_s"], 3600.0);
    // Counts the columns after the requests: still the ten created above, so reading added none.
    // This connection is opened with SQLiteCpp's default, which is read-only.
    EXPECT_EQ(SQLite::Database(db_path().string())
                  .execAndGet("SELECT count(*) FROM pragma_table_info('responses')")
                  .getInt(),
              10);
    auto page = get_json("/api/responses?run_id=1");
    // A missing column reads as null in the response items too.
    EXPECT_TRUE(page["responses"][0]["thought_process"].is_null());
}

TEST_F(HandlerTest, NoKeyGivesTheDefaultUserInfo) {
    HttpReply reply = get("/api/user-info");
    EXPECT_EQ(reply.status, 200u);
    // The same default as after a failed lookup, with a null role; the body is compared as text to
    // fix the member order.
    EXPECT_EQ(reply.body, R"({"role": null, "is_admin": false, "is_benchmark_developer": false, )"
                          R"("is_moderator": false})");
}

}  // namespace
}  // namespace olb::viewer
