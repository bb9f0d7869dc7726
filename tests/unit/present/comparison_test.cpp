// Whether two runs hold the same answers by descent, over a table of runs
// and their source runs.
#include "present/comparison.h"

#include <gtest/gtest.h>

#include <map>

namespace olb::present {
namespace {

store::TestRun run_of(std::int64_t id, std::optional<std::int64_t> source) {
    store::TestRun run;
    run.id = id;
    run.source_run_id = source;
    return run;
}

TEST(AnswersByDescent, FollowsSourceRunsToTheRunThatAskedItsModel) {
    // 1 and 5 asked their model; 2 re-judged 1, 3 re-judged 2, 4 re-judged 1;
    // 6 re-judged a run no longer stored (9); 7 and 8 name each other (the
    // chain ends at the last run before it comes back).
    const std::map<std::int64_t, store::TestRun> runs = {
        {1, run_of(1, std::nullopt)}, {2, run_of(2, 1)}, {3, run_of(3, 2)}, {4, run_of(4, 1)},
        {5, run_of(5, std::nullopt)}, {6, run_of(6, 9)}, {7, run_of(7, 8)}, {8, run_of(8, 7)},
    };
    const FindRun find = [&runs](std::int64_t id) -> std::optional<store::TestRun> {
        const auto found = runs.find(id);
        return found == runs.end() ? std::nullopt : std::optional(found->second);
    };
    struct Case {
        std::int64_t run;
        std::int64_t origin;
    };
    for (const Case& c : {Case{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 5}, {6, 9}, {7, 8}, {8, 7}}) {
        EXPECT_EQ(answers_origin(runs.at(c.run), find), c.origin) << c.run;
    }
    struct Pair {
        std::int64_t a;
        std::int64_t b;
        bool same;
    };
    for (const Pair& p : {Pair{1, 3, true},
                          {3, 4, true},
                          {2, 2, true},
                          {1, 5, false},
                          {4, 5, false},
                          {6, 1, false}}) {
        EXPECT_EQ(same_answers_by_descent(runs.at(p.a), runs.at(p.b), find), p.same)
            << p.a << " " << p.b;
    }
}

}  // namespace
}  // namespace olb::present
