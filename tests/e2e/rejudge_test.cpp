// `olb-runner rejudge --run N` against the fakes: a stored run's answers
// graded again by another judge without a single model call, the source
// recorded, how far the judges agree, an interrupted re-judging continued,
// and the runs it refuses.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "fakes/fake_chat.h"
#include "fakes/fake_platform.h"
#include "fakes/process.h"
#include "fakes/recording_server.h"
#include "numbered_questions.h"
#include "program.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int QUESTIONS = 12;
// The second judge accepts every answer; the first (the fake's) mixes verdicts.
constexpr const char* SECOND_JUDGE = "strict-judge";
constexpr const char* CONTINUE_REJUDGING = "olb-runner continue 2";

// The chat service: the fake's answers and verdicts (the second judge
// accepts everything), counting the model's calls and the judge's, and,
// when asked, interrupting a process at a judge call whose reply it holds
// back (released when the server stops).
class Chat {
  public:
    Chat() {
        server_.set_handler([this](const fakes::RecordedRequest& request) {
            const json body = json::parse(request.body);
            const std::string model = body["model"];
            const std::string content = body["messages"].back()["content"];
            if (!fakes::is_judge_prompt(content)) {
                ++model_calls_;
                return fakes::openai_fake_reply(model, content);
            }
            const int n = ++judge_calls_;
            if (model == SECOND_JUDGE && judge_fails_ &&
                (content.find("Question number 2?") != std::string::npos ||
                 content.find("Question number 5?") != std::string::npos)) {
                return fakes::Reply::json(500, R"({"error": "judge down"})");
            }
            fakes::Reply reply =
                model == SECOND_JUDGE
                    ? fakes::Reply::json(200, fakes::openai_completion_body(
                                                  model, "VERDICT: ACCEPTED\nREASONING: Fine."))
                    : fakes::openai_fake_reply(model, content);
            if (n == interrupt_at_ && target_.load() > 0) {
                ::kill(target_.load(), SIGINT);
                reply.delay = std::chrono::seconds(60);
            }
            return reply;
        });
    }
    std::string base_url() const { return server_.base_url() + "/v1"; }
    int model_calls() const { return model_calls_; }
    int judge_calls() const { return judge_calls_; }
    void reset_counts() {
        model_calls_ = 0;
        judge_calls_ = 0;
    }
    // The second judge fails for questions 2 and 5 while this is on.
    void fail_judge(bool on) { judge_fails_ = on; }
    // SIGINT for `pid` at the n-th judge call from now on.
    void interrupt(pid_t pid, int judge_call) {
        reset_counts();
        interrupt_at_ = judge_call;
        target_ = pid;
    }

  private:
    std::atomic<int> model_calls_{0};
    std::atomic<int> judge_calls_{0};
    std::atomic<int> interrupt_at_{-1};
    std::atomic<pid_t> target_{0};
    std::atomic<bool> judge_fails_{false};
    fakes::RecordingServer server_;
};

class Rejudge : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(SQLITE3)) {
            GTEST_SKIP() << "needs the sqlite3 shell";
        }
        const json config = {
            {"backends", {{"lmstudio", {{"api_key", nullptr}, {"base_url", chat_.base_url()}}}}},
            {"defaults",
             {{"backend", "lmstudio"},
              {"judge_backend", "lmstudio"},
              {"judge_model", "fake-judge"}}},
            {"platform", {{"url", platform_.base_url()}, {"api_key", fakes::FAKE_PLATFORM_KEY}}}};
        cli_.write_config(config.dump(2));
    }

    // Run #1: the model answers every question, the fake judge grades.
    void first_run() {
        auto r = cli_.run({"test", "--model", "fake-model", "--backend", "lmstudio"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        chat_.reset_counts();
    }

    fakes::ProcessResult rejudge(std::vector<std::string> more) {
        std::vector<std::string> args = {"rejudge"};
        args.insert(args.end(), more.begin(), more.end());
        return cli_.run(args);
    }

    fs::path db_path() const { return cli_.config_dir() / "data" / "results.db"; }

    std::string sql(const std::string& query) {
        auto r = fakes::run_process(SQLITE3, {db_path().string(), query});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // The agreement line of run #1's verdicts against a judge that accepts
    // everything: the accepted answers agree and κ is 0 (pₒ = pₑ).
    std::string expected_agreement() {
        const int accepted = std::stoi(
            sql("SELECT count(*) FROM responses WHERE test_run_id = 1 AND verdict = 'ACCEPTED'"));
        return fmt::format("Judges agree on {} of {} answers ({:.1f}%); Cohen's κ 0.00", accepted,
                           QUESTIONS, accepted * 100.0 / QUESTIONS);
    }

    // Run #2, a re-judging of run #1, interrupted at its fourth judge call
    // (one answer at a time): three graded answers stored.
    std::string interrupted_rejudging() {
        const fs::path log = cli_.home() / "interrupted.log";
        fakes::SpawnOptions options;
        options.env = {{"HOME", cli_.home().string()}};
        options.unset_env = {"NO_COLOR", "COLUMNS"};
        options.cwd = cli_.home();
        options.output_file = log;
        int status = -1;
        {
            fakes::ChildProcess child(
                program(), {"rejudge", "--run", "1", "--judge-model", SECOND_JUDGE}, options);
            chat_.interrupt(child.pid(), 4);
            status = child.wait();
        }
        chat_.interrupt(0, -1);
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        EXPECT_EQ(status, 1) << text.str();
        return text.str();
    }

    fakes::FakePlatform platform_{numbered_question_platform(QUESTIONS)};
    Chat chat_;
    Cli cli_;
};

TEST_F(Rejudge, GradesTheStoredAnswersAgainWithoutCallingTheModel) {
    first_run();
    auto r = rejudge({"--run", "1", "--judge-model", SECOND_JUDGE, "--concurrency", "4"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(chat_.model_calls(), 0);
    EXPECT_EQ(chat_.judge_calls(), QUESTIONS);

    // Every answer copied as it was; every verdict the new judge's.
    EXPECT_EQ(sql("SELECT model, backend, benchmark_version, judge_model, judge_backend, "
                  "source_run_id, completed_at IS NOT NULL FROM test_runs WHERE id = 2"),
              "fake-model|lmstudio|4.0.0|strict-judge|lmstudio|1|1\n");
    EXPECT_EQ(sql("SELECT count(*) FROM responses a JOIN responses b ON b.test_run_id = 2 AND "
                  "b.question_id = a.question_id AND b.tier = a.tier AND "
                  "b.category IS a.category AND b.response_text = a.response_text AND "
                  "b.thought_process IS a.thought_process AND "
                  "b.response_time_ms IS a.response_time_ms AND "
                  "b.model_input_tokens IS a.model_input_tokens AND "
                  "b.model_output_tokens IS a.model_output_tokens WHERE a.test_run_id = 1"),
              std::to_string(QUESTIONS) + "\n");
    EXPECT_EQ(
        sql("SELECT count(*), sum(verdict = 'ACCEPTED') FROM responses WHERE test_run_id = 2"),
        fmt::format("{0}|{0}\n", QUESTIONS));
    EXPECT_NE(sql("SELECT count(*) FROM responses WHERE test_run_id = 1 AND verdict = 'ACCEPTED'"),
              std::to_string(QUESTIONS) + "\n");

    // The summary, then where the answers came from and the agreement.
    const std::string agreement = expected_agreement();
    EXPECT_THAT(r.out,
                HasSubstr("Results saved. Run 'olb-runner export --run 2' to submit to the "
                          "platform.\n\nAnswers from run #1 (re-judged with strict-judge).\n" +
                          agreement + "\n"));

    auto shown = cli_.run({"results", "--run", "2"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("\nAnswers from run #1 (re-judged with strict-judge).\n\n"
                                     "Tier Breakdown:"));
    auto plain = cli_.run({"results", "--run", "1"});
    EXPECT_THAT(plain.out, Not(HasSubstr("Answers from run")));
    // The list marks the re-judged run with the run it took its answers from.
    auto listed = cli_.run({"results"});
    EXPECT_THAT(listed.out, HasSubstr("│ 2  │ fake-model ↻#1 │"));
    EXPECT_THAT(listed.out, HasSubstr("│ 1  │ fake-model     │"));

    for (const auto& [run, source] : {std::pair{"2", json(1)}, std::pair{"1", json(nullptr)}}) {
        auto document = cli_.run({"results", "--run", run, "--json"});
        ASSERT_EQ(document.status, 0) << document.err;
        const ordered_json detail = ordered_json::parse(document.out);
        EXPECT_EQ(detail["source_run_id"], source) << run;
        // Right after the interval.
        auto member = detail.begin();
        while (member.key() != "score_high") {
            ++member;
        }
        EXPECT_EQ((++member).key(), "source_run_id");
    }

    // compare prints the same line, the answers being the same texts.
    auto compared = cli_.run({"compare", "1", "2"});
    ASSERT_EQ(compared.status, 0) << compared.err;
    EXPECT_THAT(compared.out, HasSubstr(".\n" + agreement + "\n\n"));
    auto compared_json = cli_.run({"compare", "1", "2", "--json"});
    ASSERT_EQ(compared_json.status, 0) << compared_json.err;
    const ordered_json document = ordered_json::parse(compared_json.out);
    EXPECT_EQ(document.items().begin().key(), "run_a");
    EXPECT_EQ((--document.end()).key(), "agreement");
    EXPECT_EQ(document["agreement"]["total"], QUESTIONS);
    EXPECT_EQ(document["agreement"]["kappa"], 0.0);
}

TEST_F(Rejudge, AnInterruptedRejudgingIsContinuedAndNeverByTest) {
    first_run();
    const std::string output = interrupted_rejudging();
    EXPECT_THAT(output, HasSubstr("Test run #2 is incomplete. Continue it with: " +
                                  std::string(CONTINUE_REJUDGING) + "\n"));
    EXPECT_EQ(sql("SELECT count(*) FROM responses WHERE test_run_id = 2; "
                  "SELECT completed_at IS NULL, source_run_id FROM test_runs WHERE id = 2"),
              "3\n1|1\n");
    EXPECT_EQ(chat_.model_calls(), 0);

    // `results` and a second re-judging name the command that finishes it.
    auto shown = cli_.run({"results", "--run", "2"});
    EXPECT_THAT(shown.out, HasSubstr(std::string("Finish it with: ") + CONTINUE_REJUDGING + "\n"));
    auto refused = rejudge({"--run", "2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              std::string("Run #2 is incomplete; finish it first: ") + CONTINUE_REJUDGING + "\n");

    // `test --resume` leaves it alone: it starts run #3 and asks the model.
    auto test = cli_.run({"test", "--model", "fake-model", "--backend", "lmstudio",
                          "--benchmark-version", "4.0.0", "--resume"});
    ASSERT_EQ(test.status, 0) << test.out << test.err;
    EXPECT_THAT(test.out, Not(HasSubstr("Resuming")));
    EXPECT_EQ(sql("SELECT id, source_run_id IS NULL, completed_at IS NOT NULL FROM test_runs "
                  "WHERE id > 1 ORDER BY id"),
              "2|0|0\n3|1|1\n");

    // The printed command continues it: only the nine open answers are judged.
    chat_.reset_counts();
    auto resumed = cli_.run({"continue", "2"});
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_THAT(resumed.out, HasSubstr("Resuming test run #2 (3 questions answered)\n"));
    EXPECT_EQ(chat_.model_calls(), 0);
    EXPECT_EQ(chat_.judge_calls(), QUESTIONS - 3);
    EXPECT_EQ(sql("SELECT count(*), count(DISTINCT question_id) FROM responses "
                  "WHERE test_run_id = 2; "
                  "SELECT completed_at IS NOT NULL FROM test_runs WHERE id = 2"),
              fmt::format("{0}|{0}\n1\n", QUESTIONS));
    EXPECT_THAT(resumed.out, HasSubstr(expected_agreement() + "\n"));
    // Pasted again, it asks nothing.
    chat_.reset_counts();
    auto pasted = cli_.run({"continue", "2"});
    EXPECT_EQ(pasted.status, 0) << pasted.err;
    EXPECT_THAT(pasted.out, HasSubstr("Run #2 is complete; nothing to continue.\n"));
    EXPECT_EQ(chat_.model_calls() + chat_.judge_calls(), 0);

    // A re-judged run is re-judged again from its own answers.
    auto again = rejudge({"--run", "2"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_THAT(again.out, HasSubstr("Answers from run #2 (re-judged with fake-judge).\n"));
    EXPECT_EQ(sql("SELECT source_run_id, judge_model FROM test_runs WHERE id = 4"),
              "2|fake-judge\n");
}

// A re-judging's failed judgements are judged again by number, without a
// model call; once none is left, the pasted command asks nothing.
TEST_F(Rejudge, ContinueRetryErrorsJudgesTheFailedJudgementsAgain) {
    first_run();
    chat_.fail_judge(true);
    auto r = rejudge({"--run", "1", "--judge-model", SECOND_JUDGE});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("2 judgements failed\n"));
    EXPECT_THAT(r.out, HasSubstr("Re-ask them with: olb-runner continue 2 --retry-errors\n"));

    chat_.fail_judge(false);
    chat_.reset_counts();
    r = cli_.run({"continue", "2", "--retry-errors"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Resuming test run #2 (12 questions answered)\n"
                                 "Judging again 2 answers whose judgement failed\n"));
    EXPECT_EQ(chat_.model_calls(), 0);
    EXPECT_EQ(chat_.judge_calls(), 2);
    EXPECT_EQ(sql("SELECT count(*), sum(verdict = 'ACCEPTED') FROM responses "
                  "WHERE test_run_id = 2; SELECT count(*) FROM test_runs"),
              fmt::format("{0}|{0}\n2\n", QUESTIONS));

    chat_.reset_counts();
    r = cli_.run({"continue", "2", "--retry-errors"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Run #2 has no failed judgements; nothing to ask again.\n"));
    EXPECT_EQ(chat_.model_calls() + chat_.judge_calls(), 0);
}

// Run #1's answers replaced by another process (as `--retry-errors` replaces
// failed ones) while run #2 re-judges them: the answers run #2 graded before
// are no longer run #1's, and the judges' agreement leaves them out.
TEST_F(Rejudge, AnswersReplacedAfterTheyWereCopiedAreLeftOutOfTheAgreement) {
    first_run();
    interrupted_rejudging();
    sql("UPDATE responses SET response_text = 'A new answer.' WHERE test_run_id = 1 AND "
        "question_id IN (SELECT question_id FROM responses WHERE test_run_id = 2)");

    auto resumed = cli_.run({"rejudge", "--run", "1", "--judge-model", SECOND_JUDGE, "--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    const int accepted = std::stoi(
        sql("SELECT count(*) FROM responses WHERE test_run_id = 1 AND verdict = 'ACCEPTED' AND "
            "response_text != 'A new answer.'"));
    const int kept = QUESTIONS - 3;
    EXPECT_THAT(resumed.out,
                HasSubstr(fmt::format("Judges agree on {} of {} answers ({:.1f}%); Cohen's κ 0.00; "
                                      "3 answers changed since they were copied left out\n",
                                      accepted, kept, accepted * 100.0 / kept)));
    auto compared = cli_.run({"compare", "1", "2", "--json"});
    ASSERT_EQ(compared.status, 0) << compared.err;
    EXPECT_EQ(json::parse(compared.out)["agreement"]["changed_answers"], 3);
}

TEST_F(Rejudge, ResumeWithNothingToResumeStartsANewRejudging) {
    first_run();
    auto r = rejudge({"--run", "1", "--judge-model", SECOND_JUDGE, "--resume"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("No unfinished re-judging of run #1 by strict-judge via lmstudio; "
                                 "starting a new one.\n"));
    EXPECT_EQ(sql("SELECT source_run_id FROM test_runs WHERE id = 2"), "1\n");
}

struct RefusedCase {
    const char* name;
    const char* setup;  // SQL run on run #1's file first
    const char* run;
    const char* line;
};

class RejudgeRefuses : public Rejudge, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RejudgeRefuses, InOneRedLineWithStatusOne) {
    const RefusedCase& c = GetParam();
    first_run();
    sql(c.setup);
    auto r = rejudge({"--run", c.run, "--judge-model", SECOND_JUDGE});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, std::string(c.line) + "\n");
    EXPECT_THAT(r.out, Not(HasSubstr("questions loaded")));
    EXPECT_EQ(chat_.model_calls() + chat_.judge_calls(), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM test_runs WHERE source_run_id IS NOT NULL"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RejudgeRefuses,
    ::testing::Values(
        RefusedCase{"UnknownRun", "SELECT 1", "9", "Test run #9 not found."},
        RefusedCase{"IncompleteRun", "UPDATE test_runs SET completed_at = NULL", "1",
                    "Run #1 is incomplete; finish it first: olb-runner continue 1"},
        RefusedCase{"RunWithoutAnswers",
                    "INSERT INTO test_runs (model, backend, benchmark_version, judge_model, "
                    "started_at, completed_at, is_draft_test) VALUES ('m', 'lmstudio', '4.0.0', "
                    "'j', '2025-01-01 10:00:00.000000', '2025-01-01 10:01:00.000000', 0)",
                    "2", "Run #2 holds no answers."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace olb::e2e
