// The JSON API's answers over the stored fixture (texts that need escaping,
// nulls, odd verdicts and tiers, invalid UTF-8, answers cut for the preview)
// against the bodies kept in tests/data/golden/api_*.json, which were made
// before the pages were written directly: every byte must stay the same, for
// a plain user and for one with elevated access (full texts and questions).
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_platform.h"
#include "fakes/golden.h"
#include "util/files.h"
#include "viewer/viewer_handler.h"
#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

using fakes::golden;

class ApiGoldenTest : public testing::ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
        db.exec(golden("stored_runs.sql"));
        // Answers longer than the preview: 600 code points of one, two and
        // four bytes; a text with invalid bytes; one of exactly 500.
        std::string mixed;
        for (int i = 0; i < 200; ++i) {
            mixed += "a\xC3\xA9\xF0\x9F\x99\x8F";  // a, U+00E9, U+1F64F
        }
        SQLite::Statement insert(db,
                                 "INSERT INTO responses (test_run_id, question_id, tier, "
                                 "response_text, verdict, verdict_normalized, response_time_ms) "
                                 "VALUES (2, ?, 1, ?, 'ACCEPTED', 'pass', 7)");
        for (const auto& [id, text] : {std::pair<std::string, std::string>{"long", mixed},
                                       {"exact", std::string(500, 'z')},
                                       {"cut-quote", std::string(499, 'q') + "\"tail"}}) {
            insert.bind(1, id);
            insert.bind(2, text);
            insert.exec();
            insert.reset();
        }
        db.exec(
            "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict, "
            "verdict_normalized) VALUES (2, 'bad-bytes', 1, CAST(X'41FF42C328' AS TEXT), "
            "'ACCEPTED', 'pass')");
    }

    std::string body(std::string_view target) const {
        const HttpReply reply = ViewerHandler(db_path()).handle("GET", target);
        EXPECT_EQ(reply.status, 200u) << target;
        EXPECT_EQ(reply.content_type, "application/json") << target;
        return reply.body;
    }
};

struct GoldenCase {
    const char* target;
    const char* file;
};

TEST_F(ApiGoldenTest, AnswersAreTheBodiesOfBefore) {
    const GoldenCase cases[] = {
        {"/api/runs", "api_runs.json"},
        {"/api/runs/1", "api_run1.json"},
        {"/api/runs/2", "api_run2.json"},
        {"/api/responses?run_id=1", "api_responses_run1.json"},
        {"/api/responses?run_id=1&page=2&per_page=3", "api_responses_run1_page2.json"},
        {"/api/responses?run_id=1&verdict=REFUSED", "api_responses_run1_refused.json"},
        {"/api/responses?run_id=2&tier=1&per_page=400", "api_responses_run2_tier1.json"},
        {"/api/responses?run_id=99", "api_responses_run99.json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(body(c.target), golden(c.file)) << c.target;
    }
}

TEST_F(ApiGoldenTest, ElevatedAnswersAreTheBodiesOfBefore) {
    fakes::FakePlatformOptions options;
    options.questions = {
        {"version", {{"semantic_version", "1.2.0"}}},
        {"questions",
         {{{"id", 7}, {"content", "Seven \"quoted\"?"}},
          {{"id", "q-3"}, {"content", "Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x99\x8F</script>"}},
          {{"id", "long"}, {"content", ""}},
          {{"id", "exact"}, {"content", "Exact?"}}}}};
    options.role = "admin";
    fakes::FakePlatform platform(options);
    write_config(fakes::FAKE_PLATFORM_KEY, platform.base_url() + "/");

    const GoldenCase cases[] = {
        {"/api/responses?run_id=1", "api_responses_run1_elevated.json"},
        {"/api/responses?run_id=2&per_page=400", "api_responses_run2_elevated.json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(body(c.target), golden(c.file)) << c.target;
    }
}

}  // namespace
}  // namespace olb::viewer
