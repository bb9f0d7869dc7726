// A run's usage figures computed from its stored answers.
#include "store/run_usage.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fakes/process.h"
#include "store/results_db.h"

namespace olb::store {
namespace {

using Count = std::optional<std::int64_t>;
constexpr Count NONE = std::nullopt;

// What one stored answer holds of the usage columns.
struct Answer {
    // Order matters, as the cases fill these by position. An empty one is stored as NULL, which is
    // not the same as a count of 0.
    Count model_in, model_out, judge_in, judge_out, time_ms, judge_time_ms;
};

// `complete` decides whether the stored run gets a completion time, and so whether a wall time is
// expected.
struct Case {
    const char* name;
    std::vector<Answer> answers;
    bool complete;
    RunUsage expected;
};

// Times 10, 20, ..., 10·n ms (given in reverse, so the reader must sort).
std::vector<Answer> timed_answers(int n) {
    std::vector<Answer> answers;
    for (int i = n; i >= 1; --i) {
        // Token counts are the same in each answer, so n answers sum to n, 2n, 3n and 4n. Judge
        // times are ten times the answer times, so mixing up the two columns shows.
        answers.push_back({1, 2, 3, 4, i * 10, i * 100});
    }
    return answers;
}

// Takes the figures in the order the braces below hand them to RunUsage. Neighbouring arguments
// share a type, so the compiler does not notice two that are swapped.
RunUsage usage(Count model_in, Count model_out, Count judge_in, Count judge_out,
               std::int64_t without_model, std::int64_t without_judge, Count median, Count p95,
               Count judge_median, std::optional<double> wall) {
    return {model_in,      model_out, judge_in, judge_out,    without_model,
            without_judge, median,    p95,      judge_median, wall};
}

// 2024-01-02 03:04:05 to 03:06:08.26: 123.26 s, shown to the tenth.
constexpr const char* STARTED = "2024-01-02 03:04:05.000000";
constexpr const char* COMPLETED = "2024-01-02 03:06:08.260000";
constexpr double WALL = 123.3;
// 2^62 fits in 64 bits, but two of them make 2^63, one more than the largest signed value.
constexpr std::int64_t HUGE_COUNT = std::int64_t{1} << 62;

// In the first case the model input sum is 10 + 20 = 30. The second answer lacks its input count
// and the third lacks both, so two answers count as without model tokens. Times 300, 100, 200 sort
// to 100, 200, 300: the median is rank 2 (200) and p95 is rank 3 (300). Only two judge times
// exist, 40 and 60, so their median is rank 1, 40.
const Case CASES[] = {
    {"sums skip the answers without a count; either column missing counts the answer",
     {{10, 5, 100, 7, 300, 40}, {NONE, 8, 200, NONE, 100, NONE}, {20, NONE, NONE, NONE, 200, 60}},
     true,
     usage(30, 13, 300, 7, 2, 2, 200, 300, 40, WALL)},
    {"no answer holds a count: null, not 0",
     {{NONE, NONE, NONE, NONE, NONE, NONE}, {NONE, NONE, NONE, NONE, NONE, NONE}},
     true,
     usage(NONE, NONE, NONE, NONE, 2, 2, NONE, NONE, NONE, WALL)},
    {"odd count: median is the middle rank, p95 the last",
     {{1, 1, 1, 1, 500, 5},
      {1, 1, 1, 1, 100, 1},
      {1, 1, 1, 1, 300, 3},
      {1, 1, 1, 1, 200, 2},
      {1, 1, 1, 1, 400, 4}},
     true,
     usage(5, 5, 5, 5, 0, 0, 300, 500, 3, WALL)},
    {"even count: the lower middle by nearest rank, p95 at rank 19 of 20", timed_answers(20), true,
     usage(20, 40, 60, 80, 0, 0, 100, 190, 1000, WALL)},
    {"four answers: median rank 2, p95 rank 4", timed_answers(4), true,
     usage(4, 8, 12, 16, 0, 0, 20, 40, 200, WALL)},
    {"one answer is its own median and p95",
     {{7, 8, 9, 10, 1234, 56}},
     true,
     usage(7, 8, 9, 10, 0, 0, 1234, 1234, 56, WALL)},
    {"no answers", {}, true, usage(NONE, NONE, NONE, NONE, 0, 0, NONE, NONE, NONE, WALL)},
    {"incomplete: no wall time",
     {{1, 2, 3, 4, 5, 6}},
     false,
     usage(1, 2, 3, 4, 0, 0, 5, 5, 6, std::nullopt)},
    {"a sum past the largest integer stays the largest integer",
     {{HUGE_COUNT, 1, 1, 1, 1, 1}, {HUGE_COUNT, 1, 1, 1, 1, 1}},
     true,
     usage(std::numeric_limits<std::int64_t>::max(), 2, 2, 2, 0, 0, 1, 1, 1, WALL)},
};

class RunUsageTest : public ::testing::TestWithParam<Case> {
  protected:
    // Declared before path_, whose initializer reads it. Each case gets its own fixture and so its
    // own database file.
    fakes::TempDir dir_;
    std::filesystem::path path_ = dir_.path() / "results.db";

    // A run holding `answers`, with an answer of another run beside it.
    TestRun store_run(const std::vector<Answer>& answers, bool complete) {
        ResultsDB db(path_);
        const TestRun run = db.create_run("m", "openai", "1.0.0", "judge");
        // Both runs live in the same database file, so the reader has to select by run id.
        const TestRun other = db.create_run("m", "openai", "1.0.0", "judge");
        int question = 0;
        for (const Answer& answer : answers) {
            NewResponse response;
            response.run_id = run.id;
            // Questions are numbered from "1", so the first answer shares its question id and tier
            // with the stray one below; just the run id tells them apart.
            response.question_id = std::to_string(++question);
            response.tier = 1;
            response.response_text = "answer";
            response.verdict = "ACCEPTED";
            response.response_time_ms = answer.time_ms;
            response.model_input_tokens = answer.model_in;
            response.model_output_tokens = answer.model_out;
            response.judge_input_tokens = answer.judge_in;
            response.judge_output_tokens = answer.judge_out;
            response.judge_time_ms = answer.judge_time_ms;
            db.add_response(response);
        }
        // Its values are far larger than those of most cases, so an answer leaking in from the
        // other run changes the sums and the times. With no answers it would turn an expected null
        // into a number.
        NewResponse stray;
        stray.run_id = other.id;
        stray.question_id = "1";
        stray.tier = 1;
        stray.response_text = "answer";
        stray.verdict = "ACCEPTED";
        stray.response_time_ms = 999'999;
        stray.model_input_tokens = 1'000'000;
        stray.judge_time_ms = 999'999;
        db.add_response(stray);
        // A second connection to the same file sets both times to fixed values, as the wall time
        // must come out the same on each test run.
        SQLite::Database raw(path_, SQLite::OPEN_READWRITE);
        SQLite::Statement times(
            raw, "UPDATE test_runs SET started_at = ?, completed_at = ? WHERE id = ?");
        times.bind(1, STARTED);
        // Without this bind, SQLite takes the parameter as NULL, which leaves the run without a
        // completion time.
        if (complete) {
            times.bind(2, COMPLETED);
        }
        times.bind(3, run.id);
        times.exec();
        // Read again after the update, since `run` was filled before the times were changed.
        return *db.get_run(run.id);
    }
};

TEST_P(RunUsageTest, FiguresFromTheStoredAnswers) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.name);
    // The argument is evaluated first, so the answers are written and both connections closed
    // before the figures are read.
    const RunUsage got = read_run_usage(path_, store_run(c.answers, c.complete));
    const RunUsage& want = c.expected;
    EXPECT_EQ(got.model_input_tokens, want.model_input_tokens);
    EXPECT_EQ(got.model_output_tokens, want.model_output_tokens);
    EXPECT_EQ(got.judge_input_tokens, want.judge_input_tokens);
    EXPECT_EQ(got.judge_output_tokens, want.judge_output_tokens);
    EXPECT_EQ(got.answers_without_model_tokens, want.answers_without_model_tokens);
    EXPECT_EQ(got.answers_without_judge_tokens, want.answers_without_judge_tokens);
    EXPECT_EQ(got.answer_time_ms_median, want.answer_time_ms_median);
    EXPECT_EQ(got.answer_time_ms_p95, want.answer_time_ms_p95);
    EXPECT_EQ(got.judge_time_ms_median, want.judge_time_ms_median);
    // Stops here when just one side has a wall time, as the comparison below dereferences both.
    ASSERT_EQ(got.wall_time_s.has_value(), want.wall_time_s.has_value());
    if (want.wall_time_s) {
        EXPECT_DOUBLE_EQ(*got.wall_time_s, *want.wall_time_s);
    }
}

// GoogleTest allows only letters, digits and underscores in these names, so the index stands in
// for the sentence in Case::name, which the trace prints on failure.
INSTANTIATE_TEST_SUITE_P(Cases, RunUsageTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST(NearestRank, RankIsTheCeilingOfTheShareOfTheCount) {
    // Each value equals its rank, so the result shows which rank was picked: 50% of 10 is rank 5,
    // 95% is 9.5 and rounds up to 10, 1% is 0.1 and rounds up to 1. An empty list has no rank and
    // gives null.
    const std::vector<std::int64_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(nearest_rank(ten, 50), 5);
    EXPECT_EQ(nearest_rank(ten, 95), 10);
    EXPECT_EQ(nearest_rank(ten, 1), 1);
    EXPECT_EQ(nearest_rank(ten, 100), 10);
    EXPECT_EQ(nearest_rank({}, 50), std::nullopt);
}

}  // namespace
}  // namespace olb::store
