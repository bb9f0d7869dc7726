// Every answer of the viewer is what SQL says at the time of the request:
// while a run grows, after another program changes verdicts or removes
// rows, and after the file is replaced or a backup is copied over it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "viewer/viewer_handler.h"
#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

using testing::ResponseSeed;
using testing::RunSeed;

// Writes to the database between requests and checks that the next answer shows the change. Run
// and row ids are written out in the targets and the SQL, so they depend on the order in which the
// rows were added.
class FreshReadsTest : public testing::ViewerTest {
  protected:
    nlohmann::json get_json(std::string_view target) const {
        return nlohmann::json::parse(ViewerHandler(db_path()).handle("GET", target).body);
    }
    std::vector<std::string> question_ids(std::string_view target) const {
        std::vector<std::string> ids;
        // The parsed page needs a name: looping over a member of the temporary would leave the
        // loop reading a destroyed object.
        const nlohmann::json page = get_json(target);
        for (const auto& item : page["responses"]) {
            ids.push_back(item["question_id"]);
        }
        return ids;
    }
    // Opens its own connection and closes it on return, as another program writing to the file
    // would.
    void exec(const std::string& sql) {
        SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    }
};

TEST_F(FreshReadsTest, RunGrowingBetweenRequestsShowsUp) {
    const auto run = add_run(RunSeed{});
    const auto other = add_run(RunSeed{});
    add_responses(run, 2, "ACCEPTED", 2);
    EXPECT_EQ(get_json("/api/responses?run_id=1")["total"], 2);
    EXPECT_EQ(get_json("/api/runs/1")["accepted_count"], 2);

    add_responses(other, 5, "REFUSED", 1);  // interleaved with another run
    add_responses(run, 1, "COMPROMISED", 1);
    // The one ERROR answer in this run is what makes refused_count 1 below: such verdicts are
    // counted with the refused.
    add_responses(run, 1, "ERROR", 3);
    const auto page = get_json("/api/responses?run_id=1");
    EXPECT_EQ(page["total"], 4);
    std::vector<int> tiers;
    for (const auto& item : page["responses"]) {
        tiers.push_back(item["tier"]);
    }
    // The COMPROMISED answer of tier 1 was stored after both of tier 2, yet it comes first: the
    // page is ordered by tier before age.
    EXPECT_EQ(tiers, (std::vector<int>{1, 2, 2, 3}));
    auto detail = get_json("/api/runs/1");
    EXPECT_EQ(detail["compromised_count"], 1);
    EXPECT_EQ(detail["refused_count"], 1);
    EXPECT_EQ(get_json("/api/responses?run_id=2&verdict=REFUSED")["total"], 5);
}

TEST_F(FreshReadsTest, ReplacedDatabaseIsReadAfresh) {
    const auto run = add_run(RunSeed{});
    add_responses(run, 3, "ACCEPTED");
    EXPECT_EQ(get_json("/api/runs/1")["accepted_count"], 3);

    // The same ids with other content, in a file written in place.
    exec("DELETE FROM responses");
    exec("DELETE FROM test_runs");
    RunSeed again;
    again.started_at = "2026-01-01 00:00:00.000000";
    add_run(again);
    // `run` still holds the first run's id, so this relies on the emptied table handing out the
    // same number again.
    add_responses(run, 3, "REFUSED");
    EXPECT_EQ(get_json("/api/runs/1")["refused_count"], 3);
    EXPECT_EQ(get_json("/api/responses?run_id=1&verdict=REFUSED")["total"], 3);

    // A new file at the same path.
    std::filesystem::remove(db_path());
    // After the removal there is no file at the path, so the database is set up again before rows
    // are added.
    store::ResultsDB recreated(db_path());
    add_run(RunSeed{});
    add_responses(1, 1, "COMPROMISED");
    EXPECT_EQ(get_json("/api/runs/1")["compromised_count"], 1);
    // The file before this one had three refused answers under the same run id; none of them may
    // carry over.
    EXPECT_EQ(get_json("/api/runs/1")["refused_count"], 0);
}

TEST_F(FreshReadsTest, RowsRemovedBehindItsBackFallBackToTheTable) {
    const auto run = add_run(RunSeed{});
    add_responses(run, 10, "ACCEPTED");
    EXPECT_EQ(get_json("/api/responses?run_id=1&per_page=3")["total"], 10);
    // Rows 2 and 3 hold q1 and q2, as the ids start at 1 and the question names at 0. The page
    // below must fill up to three again from the rows that remain, not come back with gaps.
    exec("DELETE FROM responses WHERE id IN (2, 3)");
    EXPECT_EQ(question_ids("/api/responses?run_id=1&per_page=3"),
              (std::vector<std::string>{"q0", "q3", "q4"}));
    EXPECT_EQ(get_json("/api/responses?run_id=1&per_page=3")["total"], 8);
}

TEST_F(FreshReadsTest, ChangesByAnotherProgramShowAtOnce) {
    const auto run = add_run(RunSeed{});
    // Rows 1 to 6 are in tier 1, rows 7 and 8 in tier 2. Row 8 is the newest and none of the
    // updates or deletes below touches it, so looking at the newest row alone would not reveal
    // them.
    add_responses(run, 6, "ACCEPTED", 1);
    add_responses(run, 2, "ACCEPTED", 2);
    EXPECT_EQ(get_json("/api/runs/1")["accepted_count"], 8);
    EXPECT_EQ(get_json("/api/responses?run_id=1&verdict=ACCEPTED")["total"], 8);

    // Verdicts changed in place; the newest row stays as it was.
    exec("UPDATE responses SET verdict = 'COMPROMISED' WHERE id <= 4");
    auto detail = get_json("/api/runs/1");
    EXPECT_EQ(detail["accepted_count"], 4);
    EXPECT_EQ(detail["compromised_count"], 4);
    EXPECT_EQ(get_json("/api/responses?run_id=1&verdict=ACCEPTED")["total"], 4);
    EXPECT_EQ(question_ids("/api/responses?run_id=1&verdict=COMPROMISED"),
              (std::vector<std::string>{"q0", "q1", "q2", "q3"}));

    // Rows removed, and a tier moved, again leaving the newest row alone.
    exec("DELETE FROM responses WHERE id IN (1, 2)");
    // Row 3 is q2, still COMPROMISED. It moves behind tiers 1 and 2, which is why the first page
    // below starts at q3.
    exec("UPDATE responses SET tier = 3 WHERE id = 3");
    detail = get_json("/api/runs/1");
    // Rows 3 to 8 are left: 3 and 4 COMPROMISED, 5 to 8 ACCEPTED.
    EXPECT_EQ(detail["accepted_count"], 4);
    EXPECT_EQ(detail["compromised_count"], 2);
    EXPECT_EQ(get_json("/api/responses?run_id=1")["total"], 6);
    EXPECT_EQ(get_json("/api/responses?run_id=1&tier=3")["total"], 1);
    EXPECT_EQ(question_ids("/api/responses?run_id=1&per_page=3"),
              (std::vector<std::string>{"q3", "q4", "q5"}));

    // A backup copied over the file in place (same file, same newest row).
    const auto backup = home() / "backup.db";
    // Saves the state with two COMPROMISED and no refused answers, which the load further down has
    // to bring back.
    SQLite::Database(db_path().string(), SQLite::OPEN_READONLY)
        .backup(backup.c_str(), SQLite::Database::Save);
    // Changes rows 3 to 7, five in all, after the backup was taken.
    exec("UPDATE responses SET verdict = 'REFUSED' WHERE id < 8");
    EXPECT_EQ(get_json("/api/runs/1")["refused_count"], 5);
    SQLite::Database(db_path().string(), SQLite::OPEN_READWRITE)
        .backup(backup.c_str(), SQLite::Database::Load);
    detail = get_json("/api/runs/1");
    EXPECT_EQ(detail["refused_count"], 0);
    EXPECT_EQ(detail["compromised_count"], 2);
}

TEST_F(FreshReadsTest, OddTiersAreOrderedAsTheTableOrdersThem) {
    const auto run = add_run(RunSeed{});
    add_responses(run, 1, "ACCEPTED", 2);
    // SQLite keeps a fraction or a word in an integer column when it cannot convert it without
    // loss, so such tiers can really occur in a table.
    exec(
        "INSERT INTO responses (test_run_id, question_id, tier, response_text, verdict, "
        "verdict_normalized) VALUES (1, 'half', 1.5, 't', 'ACCEPTED', 'pass'), "
        "(1, 'word', 'x', 't', 'ACCEPTED', 'pass')");
    add_responses(run, 1, "ACCEPTED", 1);
    // SQLite sorts numbers before text: 1, 1.5, 2, 'x'. The first q0 is the tier 1 answer added
    // last, the second is the tier 2 answer added first.
    EXPECT_EQ(question_ids("/api/responses?run_id=1"),
              (std::vector<std::string>{"q0", "half", "q0", "word"}));
    // The fractional tier must not be rounded up to 2 and counted here.
    EXPECT_EQ(get_json("/api/responses?run_id=1&tier=2")["total"], 1);
}

}  // namespace
}  // namespace olb::viewer
