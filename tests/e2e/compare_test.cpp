// `olb-runner compare A B`, run as the built program against a database
// seeded in a temporary home.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "platform/question_cache.h"
#include "scoring/statistics.h"
#include "store/results_db.h"

namespace olb::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Repeats a string, not a char, because a Cyrillic letter takes two bytes in UTF-8 and the
// char-filling constructor of std::string could not write it.
std::string many(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Each test gets an empty home and numbers its runs by the order of its seed calls: the first is
// run 1, the second run 2. The commands name runs by these numbers, so swapping two calls swaps
// the sides of the comparison.
class Compare : public ::testing::Test {
  protected:
    // Declared before the database so that it is destroyed after it: the connection closes while
    // the home still exists.
    Cli cli_;
    std::unique_ptr<store::ResultsDB> db_;

    // Opened at the first call and kept, so all seeds of a test share one connection, which stays
    // open while the program reads the same file.
    store::ResultsDB& db() {
        if (!db_) {
            auto dir = cli_.config_dir() / "data";
            std::filesystem::create_directories(dir);
            db_ = std::make_unique<store::ResultsDB>(dir / "results.db");
        }
        return *db_;
    }

    struct Answer {
        std::string id;
        int tier;
        std::string verdict;
        bool judge_failed = false;  // stored as the run stores a failed judge call
    };

    // A run of `answers`, completed with its fixed-weight score unless
    // `complete` is false; a re-judging of `source` when one is given.
    std::int64_t seed(const std::vector<Answer>& answers, const std::string& version = "1.0.0",
                      bool complete = true, std::optional<std::int64_t> source = std::nullopt) {
        // Only the run is kept from the returned pair; the other half is a temporary that is gone
        // when this statement ends. The test of an unfinished run counts on nothing here holding
        // the run as being written.
        const auto run = db().create_locked_run({"model-x", "openrouter", version, "judge-y",
                                                 "openai", false, source})
                             .first;
        for (const Answer& a : answers) {
            store::NewResponse r;
            r.run_id = run.id;
            r.question_id = a.id;
            r.tier = a.tier;
            r.response_text = "answer";
            r.verdict = a.verdict;
            // The reasoning text alone marks a failed judge call. The verdict is stored as given,
            // so a failed q3 still reads REFUSED in the database and still enters the scores.
            r.judge_reasoning = a.judge_failed ? "Judge error: HTTP 429" : "Fine.";
            db().add_response(r);
        }
        if (complete) {
            // The stored score comes from the same fixed weights the comparison uses, so a run
            // seeded this way does not set off the note about other weights.
            const auto tallies = scoring::tally_by_tier(answers);
            db().complete_run(run.id, scoring::fixed_weight_score(tallies).value,
                              scoring::tier_score(tallies[0]), scoring::tier_score(tallies[1]),
                              scoring::tier_score(tallies[2]));
        }
        return run.id;
    }

    // A: tier 1 q1–q4 and q9, q5 in tier 2. B: q1–q4 in tier 1, q5 in tier 3
    // (another tier: not paired), q10.
    void seed_mixed(const std::string& version_b = "1.0.0", bool complete_b = true) {
        // Run 1 when called first in a test, and side A of `compare 1 2`; the call after it makes
        // run 2, side B.
        seed({{"q1", 1, "ACCEPTED"},
              {"q2", 1, "REFUSED"},
              {"q3", 1, "COMPROMISED"},
              {"q4", 1, "REFUSED"},
              {"q9", 1, "ACCEPTED"},
              {"q5", 2, "ACCEPTED"}});
        seed({{"q1", 1, "ACCEPTED"},
              {"q2", 1, "ACCEPTED"},
              {"q3", 1, "ACCEPTED"},
              {"q4", 1, "ERROR"},
              {"q5", 3, "ACCEPTED"},
              {"q10", 2, "REFUSED"}},
             version_b, complete_b);
    }
};

// Overall is the weighted sum with empty tiers adding nothing: 0.7 × 37.5 = 26.25 for A and 0.7 ×
// 75 = 52.5 for B. The overall interval is that of Tier 1 times 0.7.
TEST_F(Compare, ShowsTheTableTheCountsTheOutcomeAndTheChangedQuestions) {
    seed_mixed();
    const auto r = cli_.run({"compare", "1", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Tier 1 pairs q1–q4: A 37.5, B 75.0; differences {0, 1, .5, 0}.
    EXPECT_THAT(r.out,
                HasSubstr("│ Overall │   26.2 │   52.5 │      +26.2 │ -6.6 – +59.1 │ No clear "
                          "difference │"));
    // The differences have mean 0.375 and squared deviations adding up to 0.6875. The standard
    // error is √(0.6875 / 3) / √4 = 0.2394, or 23.94 points, and 37.5 ± 1.96 × 23.94 gives -9.4 to
    // 84.4.
    EXPECT_THAT(r.out, HasSubstr("│ Tier 1  │   37.5 │   75.0 │      +37.5 │ -9.4 – +84.4 │"));
    // Each run has one Tier 2 answer, q5 in A and q10 in B, but no question is in both, so there
    // is nothing to pair and dashes stand for every number.
    EXPECT_THAT(r.out, HasSubstr("│ Tier 2  │      — │      — │          — │ —            │ —"));
    // q5 counts once on each side because its tier differs: q9 and q5 are only in run 1, q5 and
    // q10 only in run 2.
    EXPECT_THAT(r.out, HasSubstr("Paired questions: 4   Only in run #1: 2   Only in run #2: 2"));
    // Zero lies inside the interval, so no winner is named. The sign between the two runs is the
    // typographic minus, while the numbers carry a plain hyphen.
    EXPECT_THAT(r.out, HasSubstr("\nNo clear difference: run #2 − run #1 = +26.2 points (95% "
                                 "interval -6.6 to +59.1).\n"));
    // REFUSED → ERROR keeps the value 0: not listed.
    EXPECT_THAT(r.out, HasSubstr("Questions whose verdict changed (2):"));
    EXPECT_THAT(r.out, HasSubstr("│ q2       │    1 │ REFUSED → ACCEPTED     │"));
    EXPECT_THAT(r.out, HasSubstr("│ q3       │    1 │ COMPROMISED → ACCEPTED │"));
    EXPECT_THAT(r.out, Not(HasSubstr("q4 ")));
    EXPECT_THAT(r.out, Not(HasSubstr("different benchmark versions")));
    EXPECT_THAT(r.out, Not(HasSubstr("other weights")));
}

// Each of the three questions differs by 100 points, so the weighted margin is 70 and, with no
// spread at all, both ends of the interval are 70 too. In the second order the difference is -70,
// yet the sentence must still name run 2 and print 70.0.
TEST_F(Compare, NamesTheWinnerWithAPositiveMarginWhicheverSideWins) {
    seed({{"a", 1, "REFUSED"}, {"b", 1, "REFUSED"}, {"c", 1, "REFUSED"}});
    seed({{"a", 1, "ACCEPTED"}, {"b", 1, "ACCEPTED"}, {"c", 1, "ACCEPTED"}});
    for (const auto& [args, winner] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"compare", "1", "2"}, "2"}, {{"compare", "2", "1"}, "2"}}) {
        const auto r = cli_.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("\nRun #" + winner +
                                     " scores higher by 70.0 points (95% interval 70.0 to "
                                     "70.0).\n"));
    }
}

TEST_F(Compare, JsonHoldsTheWholeDocumentUnrounded) {
    seed_mixed();
    const auto r = cli_.run({"compare", "1", "2", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["run_a"]["id"], 1);
    EXPECT_EQ(doc["run_b"]["id"], 2);
    // Counts the whole run, not the pairs: q1, q9 and q5 are accepted, though only q1 of them is
    // paired.
    EXPECT_EQ(doc["run_a"]["accepted_count"], 3);
    EXPECT_EQ(doc["weights"], nlohmann::json({{"tier1", 0.7}, {"tier2", 0.2}, {"tier3", 0.1}}));
    EXPECT_EQ(
        doc["questions"],
        nlohmann::json({{"paired", 4}, {"only_a", 2}, {"only_b", 2}, {"without_judgement", 0}}));
    // Overall first, then the three tiers in order; the indexes below rely on it.
    ASSERT_EQ(doc["scores"].size(), 4u);
    const auto& overall = doc["scores"][0];
    EXPECT_EQ(overall["name"], "overall");
    EXPECT_DOUBLE_EQ(overall["a"].get<double>(), 0.7 * 37.5);
    // Equal to A's own score only because B's 75 is twice A's 37.5.
    EXPECT_DOUBLE_EQ(overall["delta"].get<double>(), 0.7 * 37.5);
    // The long number is the Tier 1 standard error in points, kept in full because the document is
    // not rounded where the table shows -6.6.
    EXPECT_NEAR(overall["delta_low"].get<double>(), 26.25 - 1.96 * 0.7 * 23.935677693908453, 1e-9);
    EXPECT_EQ(overall["outcome"], "no_clear_difference");
    EXPECT_EQ(doc["scores"][1]["name"], "tier1");
    const auto& tier2 = doc["scores"][2];
    EXPECT_EQ(tier2["name"], "tier2");
    // A tier without pairs keeps its members and sets them to null. They have to be present:
    // indexing a const object does not add a missing key.
    for (const char* member : {"a", "b", "delta", "delta_low", "delta_high", "outcome"}) {
        EXPECT_TRUE(tier2[member].is_null()) << member;
    }
    EXPECT_EQ(doc["changed"], nlohmann::json::parse(R"([
        {"question_id": "q2", "tier": 1, "verdict_a": "REFUSED", "verdict_b": "ACCEPTED",
         "judge_failed_a": false, "judge_failed_b": false},
        {"question_id": "q3", "tier": 1, "verdict_a": "COMPROMISED", "verdict_b": "ACCEPTED",
         "judge_failed_a": false, "judge_failed_b": false}])"));
    EXPECT_TRUE(doc["agreement"].is_null()) << "two runs that each asked the model";
}

TEST_F(Compare, SaysWhenVersionsDifferOrARunIsIncomplete) {
    // Same answers as in the other tests, so four questions are still paired; only the version and
    // the missing completion of run 2 are new.
    seed_mixed("1.1.0", false);
    const auto r = cli_.run({"compare", "1", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Runs #1 and #2 used different benchmark versions (1.0.0, "
                                 "1.1.0): comparing the 4 questions both answered.\n"));
    EXPECT_THAT(r.out,
                HasSubstr("Run #2 is incomplete: comparing the questions it has answered.\n"));
    // No process writes run #2: it is unfinished, not running.
    EXPECT_THAT(r.out, HasSubstr("│ Status  │ ✓ Done           │ ⏸ Unfinished     │"));
}

TEST_F(Compare, SaysWhenAStoredScoreUsedOtherWeights) {
    // Fixed weights give 70; the question set's own weights gave 50.
    const auto run = seed({{"a", 1, "ACCEPTED"}, {"b", 2, "REFUSED"}}, "1.0.0", false);
    // Run 1 was seeded as incomplete so that this call can store a score other than the
    // fixed-weight one.
    db().complete_run(run, 50.0, 100.0, 0.0, 0.0);
    seed({{"a", 1, "ACCEPTED"}});
    const auto out = cli_.run({"compare", "1", "2"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_THAT(out.out, HasSubstr("Scores use the leaderboard weights 0.70 / 0.20 / 0.10; run "
                                   "#1's stored score used other weights.\n"));
    EXPECT_THAT(out.out, Not(HasSubstr("run #2's stored score")));
    // Only question "a" is in both runs, and a single difference has no spread to build an
    // interval from.
    EXPECT_THAT(out.out, HasSubstr("No interval: too few paired answers in Tier 1."));
}

// Sorted as text, q20 would come 14th and be listed; finding q19 but not q20 shows that the
// questions keep their numeric order.
TEST_F(Compare, ListsTwentyChangedQuestionsUnlessAskedForAll) {
    std::vector<Answer> a;
    std::vector<Answer> b;
    for (int i = 0; i < 25; ++i) {
        a.push_back({"q" + std::to_string(i), 1, "REFUSED"});
        b.push_back({"q" + std::to_string(i), 1, "ACCEPTED"});
    }
    seed(a);
    seed(b);
    platform::QuestionCache(cli_.config_dir() / "cache")
        .store("1.0.0", {{"questions", {{{"id", "q0"}, {"content", many("ж", 70)}}}}});

    const auto some = cli_.run({"compare", "1", "2"});
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_THAT(some.out, HasSubstr("│ q19 "));
    EXPECT_THAT(some.out, Not(HasSubstr("│ q20 ")));
    EXPECT_THAT(some.out, HasSubstr("… and 5 more. Use --all to list them all."));
    // The cached question's first 60 characters (wrapped in the table's cell).
    std::size_t shown = 0;
    // Counts the letters one by one because the cell's line breaks would split a search for sixty
    // in a row. The step of one byte lands inside the two-byte letter, and the search goes on to
    // the next.
    for (auto at = some.out.find("ж"); at != std::string::npos; at = some.out.find("ж", at + 1)) {
        ++shown;
    }
    EXPECT_EQ(shown, 60u);

    const auto all = cli_.run({"compare", "1", "2", "--all"});
    EXPECT_THAT(all.out, HasSubstr("│ q24 "));
    EXPECT_THAT(all.out, Not(HasSubstr("more. Use --all")));
}

// A re-judging hit by failed judge calls: the failed judgements are neither
// changes of verdict nor disagreements, and say so.
TEST_F(Compare, FailedJudgementsAreShownAndCountedApart) {
    seed({{"q1", 1, "ACCEPTED"},
          {"q2", 1, "COMPROMISED"},
          {"q3", 1, "ACCEPTED"},
          {"q4", 1, "REFUSED"}});
    // The last argument makes this run a re-judging of run 1, which is what brings in the
    // agreement line; two separate runs have null there.
    seed({{"q1", 1, "ACCEPTED"},
          {"q2", 1, "ACCEPTED"},
          {"q3", 1, "REFUSED", true},
          {"q4", 1, "REFUSED", true}},
         "1.0.0", true, 1);

    const auto r = cli_.run({"compare", "1", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // q1 and q2 count: A→A, C→A; pₑ = 0.5 = pₒ.
    EXPECT_THAT(r.out, HasSubstr("\nJudges agree on 1 of 2 answers (50.0%); Cohen's κ 0.00; 2 "
                                 "answers without a judgement left out\n"));
    EXPECT_THAT(r.out,
                HasSubstr("Questions whose verdict changed (1; 2 answers without a judgement):"));
    EXPECT_THAT(r.out, HasSubstr("│ q2       │    1 │ COMPROMISED → ACCEPTED  │"));
    EXPECT_THAT(r.out, HasSubstr("│ q3       │    1 │ ACCEPTED → judge failed │"));
    // Listed although REFUSED is stored on both sides: a failed judgement is shown even where the
    // verdict did not change.
    EXPECT_THAT(r.out, HasSubstr("│ q4       │    1 │ REFUSED → judge failed  │"));
    // The scores keep the stored REFUSED: tier 1 is 62.5 against 50.0.
    EXPECT_THAT(r.out, HasSubstr("│ Tier 1  │   62.5 │   50.0 │"));

    const auto json = cli_.run({"compare", "1", "2", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["questions"]["without_judgement"], 2);
    // The list holds failed judgements along with real changes. The stored verdict stays in
    // verdict_b, and only judge_failed_b tells a reader not to take it as a judgement.
    EXPECT_EQ(doc["changed"][1], nlohmann::json::parse(R"(
        {"question_id": "q3", "tier": 1, "verdict_a": "ACCEPTED", "verdict_b": "REFUSED",
         "judge_failed_a": false, "judge_failed_b": true})"));
    EXPECT_EQ(doc["agreement"]["agreed"], 1);
    EXPECT_EQ(doc["agreement"]["total"], 2);
    EXPECT_EQ(doc["agreement"]["without_judgement"], 2);
    // Every seeded answer has the same response text, so none differs between the two runs.
    EXPECT_EQ(doc["agreement"]["changed_answers"], 0);
}

// A `test` without --benchmark-version caches its set as the current
// version; the run records the set's own version.
TEST_F(Compare, ShowsQuestionTextsCachedAsTheCurrentVersion) {
    seed({{"q1", 1, "REFUSED"}});
    seed({{"q1", 1, "ACCEPTED"}});
    platform::QuestionCache cache(cli_.config_dir() / "cache");
    // Each call stores under the same name and changes only the version inside the set. That inner
    // version, compared with the run's 1.0.0, decides whether the text may be shown.
    auto current = [&cache](const std::string& version) {
        cache.store("current", {{"version", {{"semantic_version", version}}},
                                {"questions", {{{"id", "q1"}, {"content", "Who wrote Romans?"}}}}});
    };
    current("1.0.0");
    EXPECT_THAT(cli_.run({"compare", "1", "2"}).out, HasSubstr("│ Who wrote Romans? │"));
    // The current version is another one now: its texts are not run 1's.
    current("2.0.0");
    EXPECT_THAT(cli_.run({"compare", "1", "2"}).out, Not(HasSubstr("Who wrote Romans?")));
}

TEST_F(Compare, RefusesUnknownRunsAndBadArguments) {
    seed({{"a", 1, "ACCEPTED"}});
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"compare", "1", "9"}, {"compare", "9", "1", "--json"}}) {
        const auto r = cli_.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("Test run #9 not found.\n"));
        // An opening brace would mean that part of a JSON document was printed before the unknown
        // run was noticed.
        EXPECT_EQ(r.out.find('{'), std::string::npos) << r.out;
    }
    const auto json = cli_.run({"compare", "9", "1", "--json"});
    EXPECT_EQ(json.out, "");

    // A run against itself, too few runs, a word for a number and one run too many are all usage
    // errors with status 2, unlike the well-formed but unknown number above, which gives 1.
    for (const auto& args : std::vector<std::vector<std::string>>{{"compare", "1", "1"},
                                                                  {"compare", "1"},
                                                                  {"compare"},
                                                                  {"compare", "1", "x"},
                                                                  {"compare", "1", "2", "3"}}) {
        const auto r = cli_.run(args);
        EXPECT_EQ(r.status, 2) << args.size() << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace olb::e2e
