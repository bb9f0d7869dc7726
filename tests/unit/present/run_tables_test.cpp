/*
 * Builds the details table of a stored run for different run states and completion styles, then
 * checks its last two rows: the score, followed by the completion row.
 */
#include "present/run_tables.h"

#include <gtest/gtest.h>

#include "term/console.h"

namespace olb::present {
namespace {

using Row = std::vector<std::string>;

// completed_at stays unset here, so a case without a completion time describes an incomplete run.
store::TestRun stored_run() {
    store::TestRun run;
    run.id = 7;
    run.model = "openai/gpt-4o";
    run.backend = "openrouter";
    run.benchmark_version = "1.0.0";
    run.judge_model = "openai/gpt-oss-20b";
    run.score = 43.25;
    run.started_at = "2025-03-14 09:58:00.000000";
    return run;
}

// The command line and the menu end the details with different rows; an
// incomplete run is "In Progress" only while a process writes it.
TEST(RunDetailsTable, EndsWithTheCompletionRowEachFrontEndAsks) {
    using store::RunState;
    struct Case {
        CompletionRow completion;
        std::optional<std::string> completed_at;
        RunState state;
        Row last_row;
    };
    // Time shows the stamp with a "T" separator and drops a fraction of zero: 10:02:11.000000
    // becomes 10:02:11, while .250117 is kept. Text that is not a time is shown as it stands, but
    // escaped, since square brackets are markup in table cells. State shows a word in place of the
    // stamp.
    const Case cases[] = {
        {CompletionRow::Time,
         "2025-03-14 10:02:11.250117",
         RunState::Complete,
         {"Completed", "2025-03-14T10:02:11.250117"}},
        {CompletionRow::Time,
         "2025-03-14 10:02:11.000000",
         RunState::Complete,
         {"Completed", "2025-03-14T10:02:11"}},
        {CompletionRow::Time,
         "not a time [x]",
         RunState::Complete,
         {"Completed", term::escape("not a time [x]")}},
        {CompletionRow::Time, std::nullopt, RunState::Running, {"Completed", "In Progress"}},
        {CompletionRow::Time, std::nullopt, RunState::Unfinished, {"Completed", "Unfinished"}},
        {CompletionRow::State,
         "2025-03-14 10:02:11.250117",
         RunState::Complete,
         {"Status", "Completed"}},
        {CompletionRow::State, std::nullopt, RunState::Running, {"Status", "In Progress"}},
        {CompletionRow::State, std::nullopt, RunState::Unfinished, {"Status", "Unfinished"}},
    };
    for (const Case& c : cases) {
        store::TestRun run = stored_run();
        run.completed_at = c.completed_at;
        const term::Table table = run_details_table(run, c.state, c.completion);
        // Calling back() on an empty vector is undefined, so the test has to stop here if there
        // are no rows.
        ASSERT_FALSE(table.rows.empty());
        EXPECT_EQ(table.rows.back(), c.last_row) << c.completed_at.value_or("(incomplete)");
        // 43.25 is exact in binary and lies halfway between two one-decimal values; the expected
        // 43.2 is the tie rounded to the even digit, not up to 43.3.
        EXPECT_EQ(table.rows[table.rows.size() - 2], (Row{"Score", "[bold green]43.2[/]"}));
    }
}

}  // namespace
}  // namespace olb::present
