// The viewer's comparison of two runs (/api/compare) over a seeded database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "present/comparison.h"
#include "present/run_json.h"
#include "scoring/statistics.h"
#include "store/results_db.h"
#include "store/run_state.h"
#include "viewer/results_reader.h"
#include "viewer/viewer_handler.h"
#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

using testing::ResponseSeed;
using testing::RunSeed;

// Seeds runs through the ViewerTest helpers and reads them back through the request handler. The
// targets name runs by number, counting from 1 in the order they were added, so changing the order
// of seeding changes what a target refers to.
class CompareApiTest : public testing::ViewerTest {
  protected:
    // Builds a new handler for each request, so no answer can depend on what an earlier handler
    // object kept.
    HttpReply get(std::string_view target) const {
        return ViewerHandler(db_path()).handle("GET", target);
    }

    // Adds one run with an answer for each (question, tier, verdict) row and returns the run's id.
    // Fields not named in a row keep the defaults of ResponseSeed.
    std::int64_t add_answers(
        const RunSeed& run, std::initializer_list<std::tuple<const char*, int, const char*>> rows) {
        const std::int64_t id = add_run(run);
        for (const auto& [question, tier, verdict] : rows) {
            ResponseSeed response;
            response.run_id = id;
            response.question_id = question;
            response.tier = tier;
            response.verdict = verdict;
            add_response(response);
        }
        return id;
    }

    // Run 1 (A) and run 2 (B): "q3" and "q5" change, "q4" is in other tiers
    // (unpaired), "a-only" and "b-only" are answered once; run 1 is complete
    // with its fixed-weight score stored, run 2 is incomplete.
    void seed_two_runs() {
        RunSeed a;
        // Three ACCEPTED count 1 each, COMPROMISED counts one half and REFUSED nothing: 3.5 of 5.
        // With weights of 70 and 20 that gives 49 + 20 = 69; tier 3 has no answers and adds
        // nothing.
        a.score = 70.0 * 3.5 / 5 + 20.0;  // tier 1: 3.5 of 5; tier 2: 1 of 1
        a.tier1_score = 70.0;
        a.tier2_score = 100.0;
        a.tier3_score = 0.0;
        a.completed_at = "2025-03-14 10:02:11.250117";
        add_answers(a, {{"q1", 1, "ACCEPTED"},
                        {"q2", 1, "ACCEPTED"},
                        {"q3", 1, "REFUSED"},
                        {"q4", 1, "ACCEPTED"},
                        {"a-only", 1, "COMPROMISED"},
                        {"q5", 2, "ACCEPTED"}});
        // No completed_at is set here, and that leaves this run incomplete.
        RunSeed b;
        b.model = "qwen3:8b";
        b.benchmark_version = "1.1.0";
        b.started_at = "2025-03-15 08:00:00.000000";
        add_answers(b, {{"q1", 1, "ACCEPTED"},
                        {"q2", 1, "ACCEPTED"},
                        {"q3", 1, "ACCEPTED"},
                        {"q4", 3, "ACCEPTED"},
                        {"q5", 2, "ERROR"},
                        {"b-only", 2, "ACCEPTED"}});
    }

    // The document `compare --json` prints for the same runs.
    nlohmann::ordered_json command_document(std::int64_t a, std::int64_t b) const {
        // Reads the database directly, past the request handler, so the tests compare two separate
        // ways to the same document.
        const store::ResultsDB db(db_path());
        return present::comparison_json(present::load_comparison(db, a, b));
    }
};

TEST_F(CompareApiTest, AnswersTheDocumentOfTheCompareCommand) {
    seed_two_runs();
    // Both directions, since swapping the runs must swap sides and signs just as the command does.
    for (const auto& [a, b] : {std::pair{1, 2}, {2, 1}}) {
        const std::string target =
            "/api/compare?a=" + std::to_string(a) + "&b=" + std::to_string(b);
        const HttpReply reply = get(target);
        ASSERT_EQ(reply.status, 200u) << target;
        EXPECT_EQ(reply.content_type, "application/json");
        // Parsing into ordered_json and dumping again evens out whitespace but keeps the order of
        // members, so a different order would still fail.
        EXPECT_EQ(nlohmann::ordered_json::parse(reply.body).dump(), command_document(a, b).dump())
            << target;
    }

    const auto json = nlohmann::json::parse(get("/api/compare?a=1&b=2").body);
    EXPECT_EQ(json["run_a"]["id"], 1);
    EXPECT_EQ(json["run_b"]["id"], 2);
    EXPECT_TRUE(json["run_a"]["score_low"].is_number()) << "complete, fixed-weight score";
    EXPECT_TRUE(json["run_b"]["score_low"].is_null()) << "incomplete";
    // Paired are q1, q2 and q3 in tier 1 and q5 in tier 2. A question pairs within its tier, so q4
    // counts once on each side, next to "a-only" and "b-only".
    EXPECT_EQ(json["questions"],
              nlohmann::json::parse(
                  R"({"paired": 4, "only_a": 2, "only_b": 2, "without_judgement": 0})"));
    // q4 is missing here although both runs answered it: without a pair there is no change to
    // report.
    EXPECT_EQ(json["changed"], nlohmann::json::parse(R"([
        {"question_id": "q3", "tier": 1, "verdict_a": "REFUSED", "verdict_b": "ACCEPTED",
         "judge_failed_a": false, "judge_failed_b": false},
        {"question_id": "q5", "tier": 2, "verdict_a": "ACCEPTED", "verdict_b": "ERROR",
         "judge_failed_a": false, "judge_failed_b": false}])"));
    EXPECT_TRUE(json["agreement"].is_null()) << "two runs that asked their model";
    // The tiers start at index 1; row 0 comes before them.
    const auto& tier1 = json["scores"][1];
    EXPECT_EQ(tier1["name"], "tier1");
    // Computed over the pairs alone: run 1 has ACCEPTED, ACCEPTED, REFUSED on q1 to q3, so 2 of 3,
    // against 3 of 3 in run 2. Run 1's stored tier score of 70 covers unpaired answers too and
    // must not show up here.
    EXPECT_NEAR(tier1["a"].get<double>(), 200.0 / 3, 1e-9);
    EXPECT_NEAR(tier1["b"].get<double>(), 100.0, 1e-9);
    EXPECT_NEAR(tier1["delta"].get<double>(), 100.0 / 3, 1e-9);
    EXPECT_TRUE(json["scores"][2]["delta_low"].is_null()) << "one pair in tier 2";
    EXPECT_TRUE(json["scores"][3]["a"].is_null()) << "no pair in tier 3";
}

// Run 1 asked its model; run 2 re-judged run 1, run 3 re-judged run 2, run 4
// re-judged run 1, and run 5 asked its model and holds the same texts.
// After run 2 copied them, run 1's answer to q4 was replaced ("a4 again"),
// and run 2's judge failed on q5.
TEST_F(CompareApiTest, JudgesAgreeOnlyOverTheSameAnswersAndRealJudgements) {
    struct Answer {
        const char* id;
        const char* text;
        const char* verdict;
        bool judge_failed = false;
    };
    // The two lists differ in the text of q4, in the verdicts on q2 and q5, and in the failed
    // judge on q5. The texts decide whether two verdicts judge the same answer.
    const std::vector<Answer> original = {{"q1", "a1", "ACCEPTED"},
                                          {"q2", "a2", "COMPROMISED"},
                                          {"q3", "[ERROR: timed out]", "REFUSED"},
                                          {"q4", "a4 again", "ACCEPTED"},
                                          {"q5", "a5", "ACCEPTED"}};
    const std::vector<Answer> rejudged = {{"q1", "a1", "ACCEPTED"},
                                          {"q2", "a2", "ACCEPTED"},
                                          {"q3", "[ERROR: timed out]", "REFUSED"},
                                          {"q4", "a4", "ACCEPTED"},
                                          {"q5", "a5", "REFUSED", true}};
    // Stores one run with its answers. A source id marks the run as a re-judging of that run;
    // nullopt marks one that asked its model.
    auto seed = [&](const std::vector<Answer>& answers, std::optional<std::int64_t> source) {
        RunSeed run;
        run.source_run_id = source;
        const std::int64_t id = add_run(run);
        for (const Answer& answer : answers) {
            ResponseSeed response;
            response.run_id = id;
            response.question_id = answer.id;
            response.response_text = answer.text;
            response.verdict = answer.verdict;
            // The reasoning text is what tells a failed judgement apart: the verdict column still
            // says REFUSED, as it would after a real one.
            response.judge_reasoning =
                answer.judge_failed ? "Judge error: HTTP 429" : "VERDICT: " + response.verdict;
            add_response(response);
        }
        return id;
    };
    // The order matters: these calls create runs 1 to 5, and the source ids passed here refer to
    // those numbers.
    seed(original, std::nullopt);
    seed(rejudged, 1);
    seed(rejudged, 2);
    seed(rejudged, 1);
    seed(original, std::nullopt);

    // Pairs q1–q3 count: A→A, C→A, R→R; rows A1 C1 R1, columns A2 C0 R1:
    // pₑ = 3/9, pₒ = 2/3, κ = 0.5.
    const auto json = nlohmann::json::parse(get("/api/compare?a=1&b=2").body);
    nlohmann::json agreement = json["agreement"];
    // κ = (pₒ − pₑ) / (1 − pₑ) = (2/3 − 1/3) / (2/3). It is compared with a tolerance and then
    // erased, so that the remaining whole numbers can be matched exactly as one object.
    EXPECT_NEAR(agreement["kappa"].get<double>(), 0.5, 1e-9);
    agreement.erase("kappa");
    // Of five pairs, q5 drops out for its failed judgement and q4 for its differing text, which
    // leaves q1 to q3; the verdicts on q1 and q3 agree.
    EXPECT_EQ(agreement, nlohmann::json::parse(R"({"agreed": 2, "total": 3,
        "without_judgement": 1, "changed_answers": 1})"));
    EXPECT_EQ(json["questions"]["without_judgement"], 1);
    // q5 stays in this list with its failure flagged, though the agreement leaves it out. q4 does
    // not appear: its text changed but its verdict did not.
    EXPECT_EQ(json["changed"], nlohmann::json::parse(R"([
        {"question_id": "q2", "tier": 1, "verdict_a": "COMPROMISED", "verdict_b": "ACCEPTED",
         "judge_failed_a": false, "judge_failed_b": false},
        {"question_id": "q5", "tier": 1, "verdict_a": "ACCEPTED", "verdict_b": "REFUSED",
         "judge_failed_a": false, "judge_failed_b": true}])"));
    // The scores keep every pair, the failed judgement as its REFUSED.
    EXPECT_NEAR(json["scores"][1]["b"].get<double>(), 100.0 * 3 / 5, 1e-9);
    {
        const store::ResultsDB db(db_path());
        const auto loaded = present::load_comparison(db, 1, 2);
        ASSERT_TRUE(loaded.agreement);
        EXPECT_EQ(scoring::agreement_line(*loaded.agreement),
                  "Judges agree on 2 of 3 answers (66.7%); Cohen's κ 0.50; 1 answer without a "
                  "judgement left out; 1 answer changed since it was copied left out");
    }

    struct Case {
        int a;
        int b;
        bool agreement;
    };
    // Following the source ids, 3 leads to 2 and then to 1, and 2 and 4 lead straight to 1, so any
    // two of runs 1 to 4 share their origin. Run 5 has no source and is its own origin, whatever
    // its texts are.
    const Case cases[] = {
        {1, 3, true},   // a re-judging of a re-judging
        {3, 1, true},   // either way round
        {3, 4, true},   // both re-judge run 1's answers
        {2, 4, true},   // the same, at one depth
        {1, 5, false},  // the same texts, but answers of two model runs
        {4, 5, false},
    };
    for (const Case& c : cases) {
        const std::string target =
            "/api/compare?a=" + std::to_string(c.a) + "&b=" + std::to_string(c.b);
        const auto document = nlohmann::ordered_json::parse(get(target).body);
        EXPECT_EQ(!document["agreement"].is_null(), c.agreement) << target;
        EXPECT_EQ(document.dump(), command_document(c.a, c.b).dump()) << target;
    }
}

TEST_F(CompareApiTest, BadOrUnknownRunsAreErrorAnswers) {
    add_run(RunSeed{});
    add_run(RunSeed{});
    struct Case {
        // For a 200 `body` is a fragment to look for; for an error it is the complete answer.
        std::string query;
        unsigned status;
        std::string body;
    };
    const std::string invalid = R"({"error": "Invalid run ID"})";
    const std::string not_found = R"({"error": "Run not found"})";
    // Values are percent-decoded before they are judged, so "%32" is 2 and names the same run
    // twice. A leading zero is accepted. Negative and oversized numbers are well-formed, so they
    // count as unknown runs (404) and not as malformed ids (400). When a parameter is repeated,
    // the first one counts.
    const Case cases[] = {
        {"", 400, invalid},
        {"a=1", 400, invalid},
        {"b=2", 400, invalid},
        {"a=1&b=", 400, invalid},
        {"a=1&b=two", 400, invalid},
        {"a=1.0&b=2", 400, invalid},
        {"a=1&b=2x", 400, invalid},
        {"a=2&b=2", 400, invalid},
        {"a=2&b=%32", 400, invalid},
        {"a=%2B1&b=2", 400, invalid},  // "+1": no run number, as on the command line
        {"a=01&b=2", 200, R"("run_a": {"id": 1,)"},
        {"a=1&b=3", 404, not_found},
        {"a=3&b=1", 404, not_found},
        {"a=-1&b=1", 404, not_found},
        {"a=1&b=99999999999999999999999", 404, not_found},
        {"a=1&b=2&a=5", 200, R"("run_a": {"id": 1,)"},
        {"b=1&a=2", 200, R"("run_a": {"id": 2,)"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = get("/api/compare?" + c.query);
        EXPECT_EQ(reply.status, c.status) << c.query;
        EXPECT_EQ(reply.content_type, "application/json") << c.query;
        // A successful answer holds the entire comparison, so the check looks just for which run
        // became side A.
        if (c.status == 200) {
            EXPECT_NE(reply.body.find(c.body), std::string::npos) << c.query << ": " << reply.body;
        } else {
            EXPECT_EQ(reply.body, c.body) << c.query;
        }
    }
}

TEST_F(CompareApiTest, RunsWithoutAnswersHaveNullsInEveryRow) {
    add_run(RunSeed{});
    add_run(RunSeed{});
    const auto json = nlohmann::json::parse(get("/api/compare?a=1&b=2").body);
    EXPECT_EQ(json["questions"]["paired"], 0);
    // The rows stay even when there is nothing to compare, so a reader can rely on four of them
    // and find null in place of a number.
    ASSERT_EQ(json["scores"].size(), 4u);
    for (const auto& row : json["scores"]) {
        for (const char* member : {"a", "b", "delta", "delta_low", "delta_high", "outcome"}) {
            EXPECT_TRUE(row[member].is_null()) << row["name"] << " " << member;
        }
    }
    EXPECT_TRUE(json["changed"].empty());
}

}  // namespace
}  // namespace olb::viewer
