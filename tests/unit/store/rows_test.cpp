// Decoding stored rows by column name.
#include "store/rows.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "util/utf8.h"

namespace olb::store {
namespace {

// The in-memory database holds no tables: each test selects literal values, so a row has just the
// columns the SELECT names.
class RowDecoderTest : public ::testing::Test {
  protected:
    SQLite::Database db_{":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
};

TEST_F(RowDecoderTest, ReadsColumnsInAnyOrderAndMissingOnesAsEmpty) {
    SQLite::Statement select(db_,
                             "SELECT 1 AS is_draft_test, 2.5 AS tier1_score, NULL AS score, "
                             "'m' AS model, 7 AS id");
    // Built before the first step: a prepared statement already knows its column names, while the
    // values are read once executeStep() has reached a row.
    const RowDecoder row(select);
    ASSERT_TRUE(select.executeStep());
    const TestRun run = row.run();
    EXPECT_EQ(run.id, 7);
    EXPECT_EQ(run.model, "m");
    EXPECT_EQ(run.tier1_score, 2.5);
    // Selected but NULL, which reads the same as judge_backend below, a column that is not in the
    // row at all.
    EXPECT_FALSE(run.score);
    EXPECT_TRUE(run.is_draft_test);
    // Not selected: a layout without these columns.
    EXPECT_EQ(run.backend, "");
    EXPECT_FALSE(run.judge_backend);
    EXPECT_FALSE(run.completed_at);
}

TEST_F(RowDecoderTest, ReadsAResponseAndRepairsItsTexts) {
    // The blob is 'A', 0xFF, 'B'. The byte 0xFF cannot occur in UTF-8, and the cast makes SQLite
    // return it as text without checking it.
    SQLite::Statement select(db_,
                             "SELECT CAST(x'41FF42' AS TEXT) AS response_text, 3 AS tier, "
                             "'q1' AS question_id, NULL AS response_time_ms, "
                             "NULL AS thought_process, 'REFUSED' AS verdict");
    const RowDecoder row(select);
    ASSERT_TRUE(select.executeStep());
    const Response response = row.response();
    EXPECT_EQ(response.tier, 3);
    EXPECT_EQ(response.question_id, "q1");
    EXPECT_EQ(response.verdict, "REFUSED");
    EXPECT_FALSE(response.response_time_ms);
    EXPECT_FALSE(response.thought_process);
    EXPECT_TRUE(util::is_valid_utf8(response.response_text));
    EXPECT_EQ(response.response_text.front(), 'A');
    EXPECT_EQ(response.response_text.back(), 'B');
}

}  // namespace
}  // namespace olb::store
