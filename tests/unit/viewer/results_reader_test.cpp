// The viewer's reader and the store list the same runs in the same order.
#include "viewer/results_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

using ::testing::ElementsAre;

// Seeds a database file, opens a ResultsReader on it and checks what comes back. One test compares
// the reader's run order with that of store::ResultsDB on the same file. The other puts a file
// with hand-made, narrower tables in its place and checks that the usage summary treats absent
// columns as unknown.
class ResultsReaderTest : public testing::ViewerTest {};

// Reduces runs to their ids, so that a comparison shows order and membership and nothing else.
std::vector<std::int64_t> ids(const std::vector<store::TestRun>& runs) {
    std::vector<std::int64_t> out;
    for (const auto& run : runs) {
        out.push_back(run.id);
    }
    return out;
}

TEST_F(ResultsReaderTest, RunsThatStartedTogetherComeLaterRowFirstAsInTheStore) {
    testing::RunSeed seed;
    seed.started_at = "2025-03-14 10:00:00.000000";
    const std::int64_t first = add_run(seed);
    // Same start time as the first run, so the row id has to break the tie: the later row comes
    // first.
    const std::int64_t second = add_run(seed);
    seed.started_at = "2025-03-14 11:00:00.000000";
    const std::int64_t newest = add_run(seed);

    ResultsReader reader(db_path());
    EXPECT_THAT(ids(reader.list_runs(10)), ElementsAre(newest, second, first));
    store::ResultsDB db(db_path());
    EXPECT_EQ(ids(db.list_runs(10)), ids(reader.list_runs(10)));
}

TEST_F(ResultsReaderTest, AFileWithoutTheUsageColumnsReadsThemAsUnknown) {
    // The tables below are created without IF NOT EXISTS, which would fail on tables already
    // there.
    std::filesystem::remove(db_path());
    {
        SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE test_runs (id INTEGER PRIMARY KEY, model VARCHAR(128), backend "
            "VARCHAR(64), benchmark_version VARCHAR(32), judge_model VARCHAR(128), "
            "started_at DATETIME, completed_at DATETIME)");
        db.exec(
            "CREATE TABLE responses (id INTEGER PRIMARY KEY, test_run_id INTEGER, question_id "
            "VARCHAR(64), tier INTEGER, response_text TEXT, verdict VARCHAR(32), "
            "response_time_ms INTEGER)");
        db.exec(
            "INSERT INTO test_runs VALUES (1, 'm', 'b', '0.9', 'j', "
            "'2024-01-01 00:00:00.000000', NULL)");
        // The times are stored out of order: sorted they are 100, 200, 300, which gives the median
        // 200 and the 95th percentile 300.
        db.exec(
            "INSERT INTO responses VALUES (1, 1, 'q1', 1, 'x', 'ACCEPTED', 300), "
            "(2, 1, 'q2', 1, 'y', 'ACCEPTED', 100), (3, 1, 'q3', 1, 'z', 'ACCEPTED', 200)");
    }
    ResultsReader reader(db_path());
    const store::RunUsage usage = reader.run_usage(*reader.get_run(1));
    EXPECT_FALSE(usage.model_input_tokens);
    EXPECT_FALSE(usage.model_output_tokens);
    EXPECT_FALSE(usage.judge_input_tokens);
    EXPECT_FALSE(usage.judge_output_tokens);
    // Without a token column all three answers count as lacking tokens.
    EXPECT_EQ(usage.answers_without_model_tokens, 3);
    EXPECT_EQ(usage.answers_without_judge_tokens, 3);
    EXPECT_EQ(usage.answer_time_ms_median, 200);  // the column it has still counts
    EXPECT_EQ(usage.answer_time_ms_p95, 300);
    EXPECT_FALSE(usage.judge_time_ms_median);
    EXPECT_FALSE(usage.wall_time_s);  // incomplete
}

}  // namespace
}  // namespace olb::viewer
