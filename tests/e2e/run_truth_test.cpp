// `olb-runner test` against services that fail, and what goes to standard
// output and standard error: a run that cannot get answers stops early with
// status 1 and the command that continues it; a run with a few failures
// completes and counts them; errors, notices and progress never mix with
// the results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "fakes/fake_chat.h"
#include "fakes/fake_platform.h"
#include "fakes/recording_server.h"
#include "numbered_questions.h"
#include "posix_only.h"
#include "program.h"
#include "terminal.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* CONTINUE = "Continue the run with: olb-runner continue 1\n";

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

class RunTruth : public ::testing::Test {
  protected:
    // The model and the judge on the fake chat service (or at `chat_url`).
    void configure(const std::string& chat_url, const std::string& judge_model = "fake-judge") {
        const json config = {
            {"backends", {{"lmstudio", {{"api_key", nullptr}, {"base_url", chat_url}}}}},
            {"defaults",
             {{"backend", "lmstudio"},
              {"judge_backend", "lmstudio"},
              {"judge_model", judge_model}}},
            {"platform", {{"url", platform_.base_url()}, {"api_key", fakes::FAKE_PLATFORM_KEY}}}};
        cli_.write_config(config.dump(2));
    }

    fakes::ProcessResult test(const std::string& model, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"test", "--model", model, "--backend", "lmstudio"};
        args.insert(args.end(), more.begin(), more.end());
        return cli_.run(args);
    }

    std::string sql(const std::string& query) {
        auto r = fakes::run_process(SQLITE3,
                                    {(cli_.config_dir() / "data" / "results.db").string(), query});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    fakes::FakePlatform platform_{numbered_question_platform(12)};
    fakes::FakeChatService chat_;
    Cli cli_;
};

TEST_F(RunTruth, AServerThatRefusesEveryConnectionStopsTheRunAfterFive) {
    if (!fs::exists(SQLITE3)) {
        GTEST_SKIP() << "needs the sqlite3 shell";
    }
    std::string refused_url;
    {
        fakes::RecordingServer closed;  // its port is free again once it stops
        refused_url = closed.base_url() + "/v1";
    }
    configure(refused_url);
    auto r = test("fake-model");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(count_of(r.err, "Error getting response for question "), 5u) << r.err;
    EXPECT_THAT(r.err, HasSubstr("\nRun stopped after 5 failed questions in a row."));
    EXPECT_THAT(r.err, HasSubstr(CONTINUE));
    EXPECT_THAT(r.out, Not(HasSubstr("OLB Score")));
    EXPECT_THAT(r.out, Not(HasSubstr("Results saved")));
    EXPECT_EQ(sql("SELECT count(*), count(completed_at) FROM test_runs; "
                  "SELECT count(*) FROM responses"),
              "1|0\n0\n");

    // Fixed, the same run goes on from where it stood and asks everything.
    configure(chat_.base_url() + "/v1");
    r = test("fake-model", {"--benchmark-version", "4.0.0", "--resume"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Resuming test run #1 (0 questions answered)\n"));
    EXPECT_EQ(sql("SELECT count(*), count(completed_at) FROM test_runs; "
                  "SELECT count(*) FROM responses"),
              "1|1\n12\n");
}

struct BrokenCase {
    const char* name;
    const char* model;
    const char* judge;
    const char* error;  // the per-question line
};

class BrokenService : public RunTruth, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenService, IsReportedWithinFiveQuestionsWithStatusOne) {
    const BrokenCase& c = GetParam();
    configure(chat_.base_url() + "/v1", c.judge);
    auto r = test(c.model, {"--max-consecutive-errors", "3"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(count_of(r.err, c.error), 3u) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Run stopped after 3 failed questions in a row."));
    EXPECT_THAT(r.err, HasSubstr("Continue the run with: olb-runner continue 1 "
                                 "--max-consecutive-errors 3\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("OLB Score")));
}

INSTANTIATE_TEST_SUITE_P(Services, BrokenService,
                         ::testing::Values(BrokenCase{"wrong_model_name", "fail-404", "fake-judge",
                                                      "Error getting response for question "},
                                           BrokenCase{"broken_judge", "fake-model", "fail-500",
                                                      "Error judging question "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTruth, AFewFailuresCompleteTheRunAndAreCounted) {
    // The model fails for questions 2 and 3 only.
    fakes::RecordingServer chat;
    chat.set_handler([](const fakes::RecordedRequest& request) {
        const json body = json::parse(request.body);
        const std::string content = body["messages"][0]["content"];
        const std::string model = body["model"];
        if (model == "fake-model" &&
            (content == "Question number 2?" || content == "Question number 3?")) {
            return fakes::Reply::json(503, R"({"error": "overloaded"})");
        }
        return fakes::openai_fake_reply(model, content);
    });
    configure(chat.base_url() + "/v1");
    auto r = test("fake-model");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count_of(r.err, "Error getting response for question "), 2u);
    EXPECT_THAT(r.out, HasSubstr("  OLB Score: "));
    EXPECT_THAT(r.out, HasSubstr("\n2 of 12 answers failed\nThese answers were stored as errors; "
                                 "check the service before you submit.\nRe-ask them with: "
                                 "olb-runner continue 1 --retry-errors\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("Results saved")));
}

// The printed commands name their run: with an older unfinished run of the
// same model and version present, `continue N --retry-errors` asks only run
// N's failed questions, and pasted again (or `continue N` on the complete
// run) asks nothing, not even the platform, and ends with status 0.
TEST_F(RunTruth, ContinueActsOnItsRunOnlyAndAsksNothingOnceDone) {
    if (!fs::exists(SQLITE3)) {
        GTEST_SKIP() << "needs the sqlite3 shell";
    }
    std::atomic<bool> failing{true};
    fakes::RecordingServer chat;
    chat.set_handler([&failing](const fakes::RecordedRequest& request) {
        const json body = json::parse(request.body);
        const std::string content = body["messages"][0]["content"];
        const std::string model = body["model"];
        // Both in tier 3, asked last.
        if (model == "fake-model" && failing &&
            (content == "Question number 2?" || content == "Question number 5?")) {
            return fakes::Reply::json(503, R"({"error": "overloaded"})");
        }
        return fakes::openai_fake_reply(model, content);
    });
    configure(chat.base_url() + "/v1");
    // Run #1, older and unfinished: it stops at its first failure, with the
    // answers of tiers 1 and 2 stored.
    auto r = test("fake-model", {"--max-consecutive-errors", "1"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    // Run #2 completes with two failed answers and names itself.
    r = test("fake-model");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Re-ask them with: olb-runner continue 2 --retry-errors\n"));
    const std::string run_one = sql("SELECT * FROM responses WHERE test_run_id = 1");
    ASSERT_EQ(sql("SELECT count(*) FROM responses WHERE test_run_id = 1"), "8\n");

    failing = false;
    chat.clear_requests();
    platform_.server().clear_requests();
    r = cli_.run({"continue", "2", "--retry-errors"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Resuming test run #2 (12 questions answered)\n"
                                 "Asking again 2 questions whose answer or judgement failed\n"));
    EXPECT_THAT(r.out, HasSubstr("Results saved. Run 'olb-runner export --run 2'"));
    // The two questions, each asked and judged once.
    EXPECT_EQ(chat.request_count(), 4u);
    EXPECT_EQ(sql("SELECT count(*), sum(substr(response_text, 1, 8) = '[ERROR: ') FROM "
                  "responses WHERE test_run_id = 2; SELECT count(*), count(completed_at) FROM "
                  "test_runs"),
              "12|0\n2|1\n");
    // Run #1 is as it was.
    EXPECT_EQ(sql("SELECT * FROM responses WHERE test_run_id = 1"), run_one);

    struct Again {
        std::vector<std::string> args;
        const char* line;
    };
    const Again pasted[] = {
        {{"continue", "2", "--retry-errors"},
         "Run #2 has no failed answers; nothing to ask again.\n"},
        {{"continue", "2"}, "Run #2 is complete; nothing to continue.\n"},
        {{"continue", "2", "--concurrency", "4"}, "Run #2 is complete; nothing to continue.\n"},
    };
    for (const Again& again : pasted) {
        chat.clear_requests();
        platform_.server().clear_requests();
        r = cli_.run(again.args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr(again.line));
        EXPECT_EQ(chat.request_count(), 0u) << again.line;
        EXPECT_EQ(platform_.server().request_count(), 0u) << again.line;
    }
    EXPECT_EQ(sql("SELECT count(*) FROM test_runs"), "2\n");

    // An unknown run: one red line, status 1, nothing sent.
    r = cli_.run({"continue", "9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Test run #9 not found.\n"));
    EXPECT_EQ(chat.request_count(), 0u);

    // The older run is continued by its own number, once.
    r = cli_.run({"continue", "1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Resuming test run #1 (8 questions answered)\n"));
    EXPECT_EQ(chat.request_count(), 8u);
    r = cli_.run({"continue", "1"});
    EXPECT_THAT(r.out, HasSubstr("Run #1 is complete; nothing to continue.\n"));
    EXPECT_EQ(chat.request_count(), 8u);
    EXPECT_EQ(sql("SELECT test_run_id, count(*) FROM responses GROUP BY test_run_id"),
              "1|12\n2|12\n");
}

TEST_F(RunTruth, AServiceThatRateLimitsOneRequestInFiveEndsWithoutErrorsWhenRetried) {
    if (!fs::exists(SQLITE3)) {
        GTEST_SKIP() << "needs the sqlite3 shell";
    }
    fakes::FakeChatService::Options options;
    options.fail_every = 5;
    options.retry_after_ms = 1;
    fakes::FakeChatService limited(options);
    configure(limited.base_url() + "/v1");
    auto r = test("fake-model", {"--concurrency", "4", "--retries", "3"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("(429 Too Many Requests)\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("Error ")));
    EXPECT_THAT(r.out, HasSubstr("Results saved."));
    EXPECT_EQ(sql("SELECT count(*), count(DISTINCT question_id), "
                  "sum(substr(response_text, 1, 8) = '[ERROR: ') FROM responses"),
              "12|12|0\n");
}

TEST_F(RunTruth, ResultsOnStandardOutputEverythingElseOnStandardError) {
    fakes::RecordingServer chat;
    chat.set_handler([](const fakes::RecordedRequest& request) {
        const json body = json::parse(request.body);
        const std::string content = body["messages"][0]["content"];
        const std::string model = body["model"];
        if (model == "fake-model" && content == "Question number 5?") {
            return fakes::Reply::json(500, R"({"error": "boom"})");
        }
        return fakes::openai_fake_reply(model, content);
    });
    configure(chat.base_url() + "/v1");
    auto r = test("fake-model");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Standard output: the header, the run's settings and its summary.
    EXPECT_EQ(r.out.find("╭"), 0u);
    EXPECT_THAT(r.out, HasSubstr("✓ 12 questions loaded\n"));
    EXPECT_THAT(r.out, HasSubstr("RESULTS SUMMARY"));
    EXPECT_THAT(r.out, Not(HasSubstr("Error")));
    EXPECT_THAT(r.out, Not(HasSubstr("Tier 1 - Use Cases (70%)")));
    // Standard error: the error line and a plain line as each tier starts and ends.
    EXPECT_THAT(r.err, HasSubstr("Error getting response for question 5: "));
    EXPECT_THAT(r.err, HasSubstr("Tier 1 - Use Cases (70%) [4 questions] started: 0/4\n"));
    EXPECT_THAT(r.err,
                HasSubstr("Tier 1 - Use Cases (70%) [4 questions] finished: 4/4 (whole run 4/12, "
                          "elapsed 0:00:"));
    EXPECT_THAT(r.err, HasSubstr("Tier 3 - Worldview (10%) [4 questions] finished: 4/4 (whole "
                                 "run 12/12, elapsed "));
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

// The fake model waits on question 12, the last of tier 1 and the fourth
// asked, until the test has seen the progress display, so the screen can be
// read while the run is under way.
class HeldChat {
  public:
    HeldChat() {
        server_.set_handler([this](const fakes::RecordedRequest& request) {
            const json body = json::parse(request.body);
            const std::string content = body["messages"][0]["content"];
            const std::string model = body["model"];
            if (content == "Question number 12?") {
                std::unique_lock lock(mutex_);
                released_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
            }
            return fakes::openai_fake_reply(model, content);
        });
    }
    ~HeldChat() { release(); }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    std::string url() const { return server_.base_url() + "/v1"; }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    fakes::RecordingServer server_;
};

struct TerminalCase {
    const char* name;
    bool no_color;
};

class ProgressInATerminal : public RunTruth, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(ProgressInATerminal, ShowsTheWholeRunWithTimesAndGivesTheCursorBack) {
    POSIX_ONLY_TEST();
    HeldChat chat;
    configure(chat.url());
    std::map<std::string, std::string> env = {{"HOME", cli_.home().string()}};
    if (GetParam().no_color) {
        env["NO_COLOR"] = "1";
    }
    Terminal terminal(program(), cli_.home(), env, 120, 40, {"test", "--model", "fake-model"});
    ASSERT_TRUE(terminal.wait_for("Whole run [12 questions]")) << terminal.screen();
    // Three questions answered before the held one: an estimate is shown.
    ASSERT_TRUE(terminal.wait_for("3/12")) << terminal.screen();
    const std::string screen = terminal.screen();
    EXPECT_THAT(screen, HasSubstr("elapsed 0:00:"));
    EXPECT_THAT(screen, HasSubstr(" left"));
    EXPECT_THAT(screen, HasSubstr("Tier 1 - Use Cases (70%) [4 questions]"));
    chat.release();
    EXPECT_EQ(terminal.wait_for_exit(), 0) << terminal.history();
    EXPECT_EQ(terminal.cursor_visible(), true);
    const std::string history = terminal.history();
    EXPECT_EQ(count_of(history, "Whole run [12 questions]"), 1u) << history;
    EXPECT_THAT(history, HasSubstr("OLB Score"));
}

TEST_F(RunTruth, ProgressFollowsTheTerminalWhenItNarrows) {
    POSIX_ONLY_TEST();
    HeldChat chat;
    configure(chat.url());
    Terminal terminal(program(), cli_.home(), {{"HOME", cli_.home().string()}}, 120, 40,
                      {"test", "--model", "fake-model"});
    ASSERT_TRUE(terminal.wait_for("3/12")) << terminal.screen();
    ASSERT_THAT(terminal.screen(), HasSubstr("Tier 1 - Use Cases (70%) [4 questions]"));
    terminal.resize(40, 40);
    // Redrawn at the new width, the labels are cut to fit; the wide lines
    // drawn before, which the terminal now wraps over three rows each, are gone.
    ASSERT_TRUE(terminal.wait_for_absence("Use Cases (70%)")) << terminal.screen();
    chat.release();
    EXPECT_EQ(terminal.wait_for_exit(), 0) << terminal.history();
    const std::string history = terminal.history();
    EXPECT_THAT(history, Not(HasSubstr("Use Cases (70%)"))) << history;
    EXPECT_EQ(count_of(history, "Whole run"), 1u) << history;
}

INSTANTIATE_TEST_SUITE_P(Colour, ProgressInATerminal,
                         ::testing::Values(TerminalCase{"coloured", false},
                                           TerminalCase{"no_color", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace olb::e2e
