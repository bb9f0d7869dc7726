// The viewer's reader and the store list the same runs in the same order.
#include "viewer/results_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

using ::testing::ElementsAre;

class ResultsReaderTest : public testing::ViewerTest {};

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
    const std::int64_t second = add_run(seed);
    seed.started_at = "2025-03-14 11:00:00.000000";
    const std::int64_t newest = add_run(seed);

    ResultsReader reader(db_path());
    EXPECT_THAT(ids(reader.list_runs(10)), ElementsAre(newest, second, first));
    store::ResultsDB db(db_path());
    EXPECT_EQ(ids(db.list_runs(10)), ids(reader.list_runs(10)));
}

}  // namespace
}  // namespace olb::viewer
